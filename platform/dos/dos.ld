/* The tiny model: one segment, addressed from offset 0 of the PSP. The
   file image starts at 0100h (after the PSP), .bss follows it without
   taking room in the file, and the stack sits right after .bss, so the
   memory block shrunk before EXEC (AH=4Ah) holds all of it. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The stack size comes from the link command (--defsym=__stack_size=N;
   add_dos_program passes 8 KB unless told otherwise): ld.lld does not let a
   --defsym override a PROVIDE in the script where "." is computed. */

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    .data : {
        *(.data .data.*)
    }
    __image_end = .;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    _end = .;

    . = ALIGN(16);
    . = . + __stack_size;
    __stack_top = .;

    /* DOS gives the program a segment of 64 KB; the last paragraph is left
       alone so that a stack top of 0FFF0h still addresses inside it. */
    ASSERT(__stack_top <= 0xFFF0, "program does not fit the tiny model (64 KB)")

    /DISCARD/ : {
        *(.comment)
        *(.note*)
        *(.eh_frame*)
        *(.fini_array*)
        *(.dtors*)
    }
}
