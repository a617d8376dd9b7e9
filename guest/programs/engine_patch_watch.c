/* Stores of every width to every byte of a watched RAM word. The Engine's
   test patch watches the word at 0x80100000 and writes 0x5A to the flag byte
   at 0x80100010 while the expected bytes 11 22 lie at 0x80100020. After each
   store the flag is recorded in RESULT[2..]. */
#include "guest.h"

#define WATCHED 0x80100000u
#define FLAG 0x80100010u
#define EXPECTED 0x80100020u

static u32 storeAndSee(u32 address, u32 value, int width) {
    IO8(FLAG) = 0;
    if (width == 1)
        IO8(address) = (u8)value;
    else if (width == 2)
        IO16(address) = (u16)value;
    else
        IO32(address) = value;
    return IO8(FLAG);
}

int main(void) {
    volatile u32* r = RESULT;
    int n = 2;
    IO8(EXPECTED) = 0x11;
    IO8(EXPECTED + 1) = 0x22;
    for (u32 i = 0; i < 4; ++i) r[n++] = storeAndSee(WATCHED + i, i + 1, 1);      /* [2..5] */
    for (u32 i = 0; i < 4; i += 2) r[n++] = storeAndSee(WATCHED + i, 0x100 + i, 2); /* [6..7] */
    r[n++] = storeAndSee(WATCHED, 0x12345678, 4);                                  /* [8] */
    r[n++] = storeAndSee(0xA0100000u, 7, 4);                                       /* [9] KSEG1 */
    r[n++] = storeAndSee(WATCHED + 4, 1, 4);                                       /* [10] next word */
    r[n++] = storeAndSee(WATCHED - 1, 1, 1);                                       /* [11] previous */
    IO8(EXPECTED + 1) = 0x23;
    r[n++] = storeAndSee(WATCHED, 5, 4);                                           /* [12] other version */
    r[n++] = storeAndSee(WATCHED, 6, 4);                                           /* [13] */
    return n;
}
