/* Integer instructions end to end: every operation over every pair of a set
   of awkward operands, folded into one hash per operation, plus unaligned
   loads and stores (LWL/LWR/SWL/SWR) and sign extension of narrow loads.
   The test recomputes the hashes independently. */
#include "guest.h"

/* Zero, small values, shift counts around 31, the 16-bit and 32-bit sign boundaries, all ones and
   mixed patterns, so each operation meets its carry, sign and overflow edges. */
static const u32 operands[] = {
    0x00000000u, 0x00000001u, 0x00000002u, 0x00000003u, 0x0000001Fu, 0x00000021u,
    0x00007FFFu, 0x00008000u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu,
    0xFFFFFFFBu, 0xFFFF8000u, 0x12345678u, 0x87654321u, 0xDEADBEEFu, 0x00010001u,
};
#define COUNT (sizeof operands / sizeof operands[0])

/* OPS ends the list and counts the hashes (20). */
enum { ADD, SUB, MULLO, MULHI, MULHIU, DIV, REM, DIVU, REMU, SHL, SHR, SAR, SLT, SLTU,
       AND, OR, XOR, NOR, ADD64, MUL64, OPS };

static u32 hash[OPS];
static void fold(int op, u32 v) { hash[op] = (hash[op] ^ v) * 16777619u; }

/* Being packed, the struct has alignment 1, so a u32 read or written through it is compiled as a
   partial-word pair rather than a plain word access. */
struct __attribute__((packed)) unaligned { u32 v; };

static u8 source[16];
static u8 target[24];

int main(void) {
    int i, j;
    for (i = 0; i < OPS; ++i) hash[i] = 2166136261u;
    for (i = 0; i < (int)COUNT; ++i) {
        for (j = 0; j < (int)COUNT; ++j) {
            u32 a = operands[i], b = operands[j];
            s32 sa = (s32)a, sb = (s32)b;
            fold(ADD, a + b);
            fold(SUB, a - b);
            fold(MULLO, a * b);
            fold(MULHI, (u32)((unsigned long long)((long long)sa * sb) >> 32));
            fold(MULHIU, (u32)(((unsigned long long)a * b) >> 32));
            /* With b == 0 these four folds are skipped, so a zero divisor adds nothing to DIV,
               REM, DIVU or REMU. */
            if (b != 0) {
                fold(DIV, (u32)(sa / sb));
                fold(REM, (u32)(sa % sb));
                fold(DIVU, a / b);
                fold(REMU, a % b);
            }
            /* The count is reduced to its low 5 bits, so b = 0x21 shifts by 1 and b = 0x1F by 31. */
            fold(SHL, a << (b & 31));
            fold(SHR, a >> (b & 31));
            fold(SAR, (u32)(sa >> (b & 31)));
            fold(SLT, sa < sb);
            fold(SLTU, a < b);
            fold(AND, a & b);
            fold(OR, a | b);
            fold(XOR, a ^ b);
            fold(NOR, ~(a | b));
            {
                /* Each operand sits in both halves, swapped between x and y, and both 32-bit
                   halves of the sum and product are folded, giving ADD64 and MUL64 two folds per
                   pair. */
                unsigned long long x = ((unsigned long long)a << 32) | b;
                unsigned long long y = ((unsigned long long)b << 32) | a;
                unsigned long long s = x + y, p = x * y;
                fold(ADD64, (u32)s);
                fold(ADD64, (u32)(s >> 32));
                fold(MUL64, (u32)p);
                fold(MUL64, (u32)(p >> 32));
            }
        }
    }
    /* Hashes go to RESULT[2..21]. */
    for (i = 0; i < OPS; ++i) RESULT[2 + i] = hash[i];

    /* Unaligned words: read at every offset, then write at every offset. */
    for (i = 0; i < 16; ++i) source[i] = (u8)(0x11 * (i + 1) + i);
    /* Offsets 0 to 7; the last read spans bytes 7..10 of the 16. */
    for (i = 0; i < 8; ++i) RESULT[32 + i] = ((volatile struct unaligned*)(source + i))->v;
    for (i = 0; i < 24; ++i) target[i] = (u8)i;
    /* Stores at offsets 1, 3, …, 15 overlap by two bytes, so each later store overwrites the top
       of the one before; the last spans bytes 15..18. */
    for (i = 0; i < 8; ++i) ((volatile struct unaligned*)(target + 1 + 2 * i))->v = 0xA0B0C0D0u + (u32)i;
    /* Six aligned words read back all 24 bytes of target. */
    for (i = 0; i < 6; ++i) RESULT[40 + i] = ((volatile u32*)target)[i];

    /* Narrow loads. */
    RESULT[48] = (u32)(s32)((volatile s8*)source)[15];
    /* Byte 15 holds 0x11 * 16 + 15 truncated to 0x1F; signed and unsigned reads differ only when
       the top bit is set. */
    RESULT[49] = (u32)((volatile u8*)source)[15];
    RESULT[50] = (u32)(s32)((volatile s16*)source)[7];
    RESULT[51] = (u32)((volatile u16*)source)[7];
    /* crt0 stores this in word 1, so the host also sees the hash count, 20. */
    return OPS;
}
