/* The standard pad read through SIO0, waiting for each acknowledge
   interrupt: RESULT[2..6] are the five answers, RESULT[7] the number of
   acknowledge interrupts, RESULT[8] the status after the last byte. */
#include "guest.h"

#define SIO_DATA IO8(0x1F801040)
#define SIO_STAT IO16(0x1F801044)
#define SIO_CTRL IO16(0x1F80104A)
#define I_STAT IO32(0x1F801070)

static u32 acks;

/* Sends one byte and waits a while for its acknowledge interrupt. */
static u32 exchange(u32 byte) {
    SIO_DATA = byte;
    for (int i = 0; i < 400; i++) {
        if (I_STAT & 0x80) {
            acks++;
            I_STAT = ~0x80u;
            SIO_CTRL = 0x1012; /* acknowledge the latch, keep port 1 selected */
            break;
        }
    }
    return SIO_DATA;
}

int main(void) {
    volatile u32* r = RESULT;
    I_STAT = 0;
    SIO_CTRL = 0x0040; /* reset */
    SIO_CTRL = 0x1002; /* select port 1, acknowledge interrupt on */
    static const u8 bytes[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    for (int i = 0; i < 5; i++) r[2 + i] = exchange(bytes[i]);
    r[7] = acks;
    r[8] = SIO_STAT;
    SIO_CTRL = 0;
    return 0;
}
