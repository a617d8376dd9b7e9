/* A CPU-bound workload that never ends: CRC-32 over a buffer, an insertion
   sort and word copies, over and over. Used to measure interpreter speed;
   RESULT[2] counts finished rounds. */
#include "guest.h"

#define WORDS 256
static u32 buffer[WORDS];
static u32 copy[WORDS];

static u32 crc32(const u8* p, u32 n) {
    u32 crc = 0xFFFFFFFFu;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

static void sort(u32* a, int n) {
    for (int i = 1; i < n; ++i) {
        u32 v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

int main(void) {
    u32 seed = 12345;
    for (u32 round = 0;; ++round) {
        for (int i = 0; i < WORDS; ++i) {
            seed = seed * 1103515245u + 12345u;
            buffer[i] = seed;
        }
        RESULT[3] = crc32((const u8*)buffer, sizeof buffer);
        for (int i = 0; i < WORDS; ++i) copy[i] = buffer[i];
        sort(copy, 64);
        RESULT[4] = copy[0];
        RESULT[2] = round;
    }
    return 0;
}
