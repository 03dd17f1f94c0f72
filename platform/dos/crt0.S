// Program entry for the tiny model.
//
// The MZ header (see dosmz.cpp) sets CS = SS = the PSP and IP = 0100h, so
// the program sees the .COM layout: code, data and stack in one 64 KB
// segment, addressed from offset 0 of the PSP. DS and ES already equal the
// PSP at entry. Nothing here calls DOS; exit goes through AH=4Ch in C++.
//
// Everything the compiler emits is 32-bit code with operand and address
// size prefixes (-m16): calls push a 32-bit return address, so C++ is
// entered with calll.

    .code16
    .section .startup, "ax"
    .globl _start
_start:
    cld                         // clang assumes a clear direction flag
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $__stack_top, %esp     // the full ESP: 32-bit code uses it
    sti

    // DOS does not clear what is not in the file.
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    calll dos_entry             // builds argc/argv, runs main, never returns
1:  hlt
    jmp 1b

    .section .note.GNU-stack, "", @progbits
