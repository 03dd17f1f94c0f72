// INT 21h and far memory for the DOS backend (tiny model, -m16).
//
// Every pointer the programs hold is a near offset in the one segment that
// CS, DS, ES and SS all name (the PSP's). ES stays equal to DS throughout,
// since the string instructions the compiler emits write through ES; DOS
// services that take ES:xx therefore get a near pointer too. Memory outside
// the segment (the environment) is read through FS, which the compiler
// never uses. The services themselves are named in the files that call
// them; this one only holds the calling conventions.
#ifndef PLATFORM_DOS_INT21_H
#define PLATFORM_DOS_INT21_H

#include <stddef.h>
#include <stdint.h>

namespace dos {

struct regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

// Calls INT 21h with AX, BX, CX and DX; returns 0, or the DOS error code
// (AX) when carry is set. DOS keeps every register it does not return a
// value in.
inline int int21(regs &r)
{
    uint16_t ax = r.ax, bx = r.bx, cx = r.cx, dx = r.dx;
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(carry)
                 :
                 : "memory", "cc");
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return carry ? ax : 0;
}

// The same for the services that take SI or DI (AH=47h, AH=56h) and return
// nothing in BX or CX.
inline int int21_si_di(regs &r)
{
    uint16_t ax = r.ax, dx = r.dx;
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(ax), "+d"(dx), "=@ccc"(carry)
                 : "S"(r.si), "D"(r.di)
                 : "memory", "cc");
    r.ax = ax;
    r.dx = dx;
    return carry ? ax : 0;
}

inline uint16_t near_ptr(const void *p)
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

inline uint16_t code_segment()
{
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// The PSP is at offset 0 of the program's segment; offset 0 is a null
// pointer to the compiler, so PSP fields are read as far memory as well.
inline uint16_t psp()
{
    return code_segment();
}

inline uint8_t peek(uint16_t segment, uint16_t offset)
{
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline uint16_t peek16(uint16_t segment, uint16_t offset)
{
    return static_cast<uint16_t>(peek(segment, offset) |
                                 peek(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// The environment segment from PSP:2Ch, 0 when the program has none.
inline uint16_t environment()
{
    return peek16(psp(), 0x2C);
}

// Offset of the byte after the environment's closing double NUL (where DOS
// 3+ puts a word count and the program's own path), or 0 when the block has
// no proper end within 32 KB (the largest environment DOS builds).
uint16_t environment_end(uint16_t env);

// The command tail at PSP:80h as the program got it, without the CR.
const char *command_tail();

// The size of the kept memory block in paragraphs, from the PSP: code,
// data, .bss and the stack.
uint16_t memory_paragraphs();

}  // namespace dos

// AX=4B00h with DS:DX = program, ES:BX = parameter block; saves and restores
// every register, including SS:ESP, around the call. Returns 0 or the DOS
// error code.
extern "C" int dos_exec(const char *program, const void *parameter_block);

#endif
