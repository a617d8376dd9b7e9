/* VBLANK interrupts through the kernel's chain: WaitEvent on the VBLANK
   event, a callback event counting VBLANKs, and a register-heavy loop that
   must come out the same however often it is interrupted. */
#include "bios_kernel.h"

static volatile u32 ticks;
/* Read afresh for each call: mix has no side effects, so two calls with a
   constant argument would be folded into one. */
static volatile u32 rounds = 20000;
static void on_vblank(u32 a0) {
    (void)a0;
    ++ticks;
}

/* Keeps many values live in registers, with HI/LO in use. */
static u32 mix(u32 rounds) {
    u32 a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8;
    for (u32 i = 0; i < rounds; ++i) {
        a += b * 31u + i;
        b ^= c + (a >> 3);
        c += d * e;
        d ^= e + (c << 1);
        e += f / (i | 1);
        f ^= g + e;
        g += h % 7u;
        h ^= a + g;
    }
    return a ^ b ^ c ^ d ^ e ^ f ^ g ^ h;
}

int main(void) {
    IO32(I_MASK) = 1;
    u32 ev = OpenEvent(EV_CLASS_VBLANK, EV_SPEC_INTERRUPT, EV_MODE_READY, 0);
    EnableEvent(ev);
    u32 cb = OpenEvent(EV_CLASS_VBLANK, EV_SPEC_INTERRUPT, EV_MODE_CALLBACK, on_vblank);
    EnableEvent(cb);
    ExitCriticalSection();

    RESULT[2] = WaitEvent(ev);
    RESULT[3] = WaitEvent(ev);
    RESULT[4] = ticks;
    RESULT[5] = mix(rounds);
    RESULT[6] = ticks;
    EnterCriticalSection();
    RESULT[7] = mix(rounds); /* uninterrupted reference */
    return 0;
}
