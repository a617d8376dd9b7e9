/* Root counters seen by polling: interrupt on target in one-shot and repeat
   mode, the sticky "reached" bits of the mode register, wrap at 0xFFFF and
   counter writes. */
#include "guest.h"

#define I_STAT IO32(0x1F801070)
#define T_COUNT(n) IO32(0x1F801100 + 0x10 * (n))
#define T_MODE(n) IO32(0x1F801104 + 0x10 * (n))
#define T_TARGET(n) IO32(0x1F801108 + 0x10 * (n))

/* Spins about `n` polls of the timer, counting timer-0 interrupts and
   acknowledging each. */
static u32 countTimer0Irqs(u32 n) {
    u32 seen = 0;
    for (u32 i = 0; i < n; i++) {
        (void)T_COUNT(0);
        if (I_STAT & 0x10) {
            seen++;
            I_STAT = ~0x10u;
        }
    }
    return seen;
}

int main(void) {
    volatile u32* r = RESULT;
    I_STAT = 0;

    /* One-shot: reset at target, interrupt on target, no repeat. */
    T_TARGET(0) = 300;
    T_MODE(0) = 0x18;
    r[2] = countTimer0Irqs(3000);
    r[3] = T_MODE(0) & 0x1C00;  /* target reached, line at rest */

    /* Repeat: the same with bit 6. */
    T_MODE(0) = 0x58;
    r[5] = countTimer0Irqs(3000);

    /* Free run from 0xFFF0: wraps, and reports 0xFFFF reached. */
    T_MODE(2) = 0;
    T_TARGET(2) = 0x8000;
    T_COUNT(2) = 0xFFF0;
    for (volatile int i = 0; i < 20; i++) {
    }
    r[6] = T_COUNT(2) < 0xFFF0;
    r[7] = T_MODE(2) & 0x1800;
    r[4] = T_MODE(2) & 0x1800;  /* the reached bits are cleared by the read */

    /* A counter write changes nothing but the count. */
    T_MODE(0) = 0;
    I_STAT = 0;
    T_MODE(1) = 0x10;  /* interrupt on target, one-shot */
    T_TARGET(1) = 0xF000;
    T_COUNT(1) = 0x1234;
    u32 c = T_COUNT(1);
    r[8] = c >= 0x1234 && c < 0x1300;
    r[9] = T_MODE(1);
    r[10] = I_STAT & 0x20;
    return 0;
}
