/* memcpy with overlapping ranges, memset, TTY output through puts and
   write(1), GPU_cw, the table queries and an unimplemented function. */
#include "bios_kernel.h"

static u8 buffer[32];
static const char line[] = "Hello\n";

int main(void) {
    for (int i = 0; i < 32; ++i) buffer[i] = (u8)i;
    RESULT[2] = KCALL_A(0x2A, buffer + 4, buffer, 16, 0); /* destination above the source */
    u32 sum = 0;
    for (int i = 0; i < 32; ++i) sum = sum * 33u + buffer[i];
    RESULT[3] = sum;
    RESULT[4] = KCALL_A(0x2A, buffer, buffer + 2, 8, 0); /* destination below the source */
    sum = 0;
    for (int i = 0; i < 32; ++i) sum = sum * 33u + buffer[i];
    RESULT[5] = sum;
    RESULT[6] = KCALL_A(0x2B, buffer + 20, 0x1AB, 8, 0);
    RESULT[7] = IO32(buffer + 20) ^ IO32(buffer + 24);
    RESULT[8] = buffer[19] | (u32)buffer[28] << 8;
    RESULT[9] = KCALL_A(0x2B, buffer, 0xEE, 0, 0); /* count 0 */
    RESULT[10] = buffer[0];

    RESULT[11] = KCALL_B(0x3F, "guest puts line", 0, 0, 0);
    RESULT[12] = KCALL_A(0x03, 1, line, 6, 0);
    RESULT[13] = KCALL_B(0x35, 5, line, 6, 0);
    RESULT[14] = KCALL_A(0x49, 0xE1000123, 0, 0, 0);
    RESULT[15] = KCALL_B(0x56, 0, 0, 0, 0);
    RESULT[16] = KCALL_B(0x57, 0, 0, 0, 0);
    RESULT[17] = IO32(0x80000874);
    RESULT[18] = KCALL_B(0x5C, 0, 0, 0, 0);
    RESULT[19] = KCALL_B(0x5C, 0, 0, 0, 0);
    RESULT[20] = KCALL_A(0x39, 0x80100000, 0x8000, 0, 0);
    return 0;
}
