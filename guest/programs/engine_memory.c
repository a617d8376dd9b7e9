/* RAM mirrors, the scratchpad and the access widths of I/O registers.
   Results: RESULT[2..] as listed beside each store. */
#include "guest.h"

int main(void) {
    volatile u32* r = RESULT;
    IO32(0x80001000) = 0x11223344;
    r[2] = IO32(0x00001000);
    r[3] = IO32(0xA0001000);
    r[4] = IO32(0x80201000);  /* 2 MiB mirrors */
    r[5] = IO32(0x00601000);
    r[6] = IO16(0x80001002);  /* little-endian halves and bytes */
    r[7] = IO8(0x80001001);
    r[8] = IO32(0x80801000);  /* bit 23 set: outside RAM, reads 0 */

    IO32(0x1F800010) = 0xCAFEF00D;
    r[9] = IO32(0x9F800010);  /* scratchpad through KSEG0 */
    r[10] = IO16(0x1F800012);
    r[11] = IO32(0x1F800410); /* past the scratchpad: unmapped */
    r[12] = IO32(0x80000010); /* the scratchpad is not RAM */

    IO32(0x1F801074) = 0xFFFF;  /* I_MASK keeps bits 0-10 */
    r[13] = IO32(0x1F801074);
    r[14] = IO8(0x1F801074);
    r[15] = IO16(0x1F801076);  /* only the exact address answers */
    IO32(0x1F801074) = 0;

    IO32(0x1F801108) = 0x12345;  /* timer 0 target: 16 bits */
    r[16] = IO32(0x1F801108);
    IO16(0x1F801118) = 0xBEEF;   /* timer 1 target by halfword */
    r[17] = IO16(0x1F801118);
    r[18] = IO32(0x1F80110C);    /* reserved timer register */

    IO16(0x1F80104E) = 0x1234;      /* SIO0 baud */
    r[19] = IO16(0x1F80104E);
    IO32(0x1F801048) = 0x2002000D;  /* mode, and control from the upper half */
    r[20] = IO16(0x1F801048);
    r[21] = IO16(0x1F80104A);
    IO16(0x1F80104A) = 0x0040;      /* reset, deselect */
    r[22] = IO32(0x1F801044);       /* status: ready, finished */
    r[23] = IO16(0x1F801042);       /* between registers: 0 */

    r[24] = IO32(0xBFC00000);  /* BIOS ROM region reads 0 */
    r[25] = IO32(0x1F000000);  /* expansion region */
    return 7;
}
