// dos_exec: INT 21h AX=4B00h (load and execute) and nothing else.
//
// DOS 2.x destroys every register across EXEC, SS:SP included, and later
// versions are not documented to keep them either. The compiler expects the
// full 32-bit registers it uses to survive a call, so all of them, the
// segment registers and the flags are saved on our own stack, and SS:ESP
// itself in memory that is addressed through CS (the only register known to
// be right when EXEC returns).

    .code16
    .text
    .globl dos_exec
dos_exec:
    pushfl
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    // 4 return + 4 flags + 32 pushal + 8 segments
    movl 48(%esp), %edx         // program (DS:DX)
    movl 52(%esp), %ebx         // parameter block (ES:BX)
    movw %ss, %cs:saved_ss
    movl %esp, %cs:saved_esp
    movw $0x4b00, %ax
    int $0x21
    cli
    movw %cs:saved_ss, %ss
    movl %cs:saved_esp, %esp
    sti
    jc 1f
    xorw %ax, %ax
1:  movzwl %ax, %eax
    movl %eax, 36(%esp)         // EAX's slot in the pushal frame
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    popfl
    retl

    .data
    .p2align 2
saved_esp:
    .long 0
saved_ss:
    .word 0

    .section .note.GNU-stack, "", @progbits
