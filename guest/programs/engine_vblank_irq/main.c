/* VBLANK through the CPU's interrupt: a handler at the exception vector
   counts interrupts in RESULT[2] and acknowledges I_STAT; main waits for five
   and records the interrupt status seen by the handler in RESULT[3]. */
#include "guest.h"

extern void irq_handler(void);

int main(void) {
    volatile u32* r = RESULT;
    u32 target = (u32)irq_handler;
    IO32(0x80000080) = 0x08000000 | ((target >> 2) & 0x03FFFFFF); /* j irq_handler */
    IO32(0x80000084) = 0;                                          /* nop */
    r[2] = 0;
    r[3] = 0;
    IO32(0x1F801070) = 0;
    IO32(0x1F801074) = 1; /* VBLANK only */
    __asm__ volatile("li $t0, 0x401\n\tmtc0 $t0, $12" ::: "t0");
    while (r[2] < 5) {
    }
    __asm__ volatile("mtc0 $zero, $12");
    return (int)r[2];
}
