/* Shared definitions for the project's guest programs (MIPS R3000 code run on
   the emulated machine). Programs report through the result block: crt0
   writes "DONE" to word 0 and main's return value to word 1 when main
   returns; words 2 and up are free for the program's own results. */
#ifndef ZEVRIK_GUEST_H
#define ZEVRIK_GUEST_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char s8;
typedef short s16;
typedef int s32;

#define RESULT ((volatile u32*)0x800F0000)
#define RESULT_DONE 0x454E4F44u

#define IO8(a) (*(volatile u8*)(a))
#define IO16(a) (*(volatile u16*)(a))
#define IO32(a) (*(volatile u32*)(a))

/* Kernel call through the A0h/B0h/C0h vectors: function number in t1. */
static inline int kcall(u32 vector, u32 fn, u32 a0, u32 a1, u32 a2, u32 a3) {
    register u32 r_a0 __asm__("$4") = a0;
    register u32 r_a1 __asm__("$5") = a1;
    register u32 r_a2 __asm__("$6") = a2;
    register u32 r_a3 __asm__("$7") = a3;
    register u32 r_t1 __asm__("$9") = fn;
    register u32 r_t2 __asm__("$10") = vector;
    register u32 r_v0 __asm__("$2");
    __asm__ volatile("jalr %[v]\n\tnop"
                     : "=r"(r_v0), "+r"(r_a0), "+r"(r_a1), "+r"(r_a2), "+r"(r_a3), "+r"(r_t1),
                       [v] "+r"(r_t2)
                     :
                     : "$3", "$8", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "$31", "hi", "lo",
                       "memory");
    return (int)r_v0;
}
#define KCALL_A(fn, a0, a1, a2, a3) kcall(0xA0, (fn), (u32)(a0), (u32)(a1), (u32)(a2), (u32)(a3))
#define KCALL_B(fn, a0, a1, a2, a3) kcall(0xB0, (fn), (u32)(a0), (u32)(a1), (u32)(a2), (u32)(a3))
#define KCALL_C(fn, a0, a1, a2, a3) kcall(0xC0, (fn), (u32)(a0), (u32)(a1), (u32)(a2), (u32)(a3))

#endif
