/* Pad 1 read through the SIO0 port, byte by byte: address, read command,
   then the two button bytes (a cleared bit is a pressed button). */
#include "demo.h"

#define JOY_DATA 0x1F801040
#define JOY_STAT 0x1F801044
#define JOY_MODE 0x1F801048
#define JOY_CTRL 0x1F80104A
#define JOY_BAUD 0x1F80104E

/* One byte each way; all but the last byte are acknowledged by the pad. */
static int exchange(u8 out, u8* in, int last) {
    IO8(JOY_DATA) = out;
    int spins = 0;
    while (!(IO16(JOY_STAT) & 0x0002)) {
        if (++spins > 20000) return 0;
    }
    *in = IO8(JOY_DATA);
    if (last) return 1;
    spins = 0;
    while (!(IO16(JOY_STAT) & 0x0080)) {
        if (++spins > 20000) return 0;
    }
    IO16(JOY_CTRL) = IO16(JOY_CTRL) | 0x0010;
    return 1;
}

u32 padRead(void) {
    static const u8 request[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    u8 reply[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    IO16(JOY_MODE) = 0x000D;
    IO16(JOY_BAUD) = 0x0088;
    IO16(JOY_CTRL) = 0x1003; /* TX on, select port 1 */
    for (volatile int i = 0; i < 50; ++i) {
    }
    int count = 0;
    while (count < 5 && exchange(request[count], &reply[count], count == 4)) ++count;
    IO16(JOY_CTRL) = 0;
    IO32(I_STAT) = ~0x80u;
    if (count < 5 || reply[2] != 0x5A) return 0;
    return (u16)~(reply[3] | (reply[4] << 8));
}
