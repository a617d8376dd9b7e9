/* An overlay routine run while interrupts arrive: main copies the routine
   (overlay.S) to 0x80080000 and calls it twice, copying it again in between.
   The routine spins, counting its passes, until the interrupt handler has
   counted enough timer 0 and VBLANK interrupts in RESULT[2].
   Results: [2] interrupts, [3] and [4] passes of the two calls. */
#include "guest.h"

extern u32 routine_image[], routine_image_end[];
extern void irq_handler(void);
typedef u32 (*Routine)(u32 interrupts);

#define OVERLAY 0x80080000u

static void loadOverlay(void) {
    volatile u32* to = (volatile u32*)OVERLAY;
    for (u32* from = routine_image; from != routine_image_end; ++from) *to++ = *from;
}

int main(void) {
    volatile u32* r = RESULT;
    u32 handler = (u32)irq_handler;
    IO32(0x80000080) = 0x08000000 | ((handler >> 2) & 0x03FFFFFF); /* j irq_handler */
    IO32(0x80000084) = 0;
    r[2] = 0;
    IO32(0x1F801108) = 0x8000; /* timer 0 target */
    IO32(0x1F801104) = 0x58;   /* reset at target, interrupt on target, repeat */
    IO32(0x1F801070) = 0;
    IO32(0x1F801074) = 0x11;   /* VBLANK and timer 0 */
    __asm__ volatile("li $t0, 0x401\n\tmtc0 $t0, $12" ::: "t0");
    loadOverlay();
    r[3] = ((Routine)OVERLAY)(20);
    loadOverlay();
    r[4] = ((Routine)OVERLAY)(60);
    __asm__ volatile("mtc0 $zero, $12");
    IO32(0x1F801074) = 0;
    return (int)r[2];
}
