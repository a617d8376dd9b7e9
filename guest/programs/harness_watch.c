/* Routines placed at the addresses the harness's guest watch reports on (the
   routine table of an unknown disc and both overlay areas) and called in a
   known order: main and the scene loop, two file loads that each read
   through cd_read_start, and overlay routines called before and after the
   second load. Results: [2] and [3] the values the two loads return. */
#include "guest.h"

#define MAIN 0x80024760u
#define SCENE_LOOP 0x80023590u
#define LOAD_FILE 0x800272D0u
#define CD_READ 0x8002724Cu
#define OVERLAY_A 0x80093100u
#define OVERLAY_B 0x80189000u

#define JR_RA 0x03E00008u
#define NOP 0x00000000u

typedef u32 (*Routine)(u32 a0, u32 a1, u32 a2);

static void place(u32 at, const u32* words, u32 count) {
    volatile u32* to = (volatile u32*)at;
    for (u32 i = 0; i < count; ++i) to[i] = words[i];
}

static u32 call(u32 at, u32 a0, u32 a1, u32 a2) { return ((Routine)at)(a0, a1, a2); }

int main(void) {
    const u32 leaf[] = {JR_RA, NOP};
    /* load_file_by_id: calls cd_read_start with its own arguments and
       returns 0x1234 + a0. */
    const u32 load[] = {
        0x27BDFFE8u,                                 /* addiu sp, sp, -24 */
        0xAFBF0010u,                                 /* sw    ra, 16(sp) */
        0x0C000000u | ((CD_READ >> 2) & 0x03FFFFFFu), /* jal   cd_read_start */
        NOP,
        0x8FBF0010u, /* lw    ra, 16(sp) */
        0x24821234u, /* addiu v0, a0, 0x1234 */
        JR_RA,
        0x27BD0018u, /* addiu sp, sp, 24 */
    };
    place(MAIN, leaf, 2);
    place(SCENE_LOOP, leaf, 2);
    place(CD_READ, leaf, 2);
    place(OVERLAY_A, leaf, 2);
    place(OVERLAY_B, leaf, 2);
    place(LOAD_FILE, load, sizeof load / sizeof load[0]);

    call(MAIN, 0, 0, 0);
    call(SCENE_LOOP, 0, 0, 0);
    call(SCENE_LOOP, 0, 0, 0);
    RESULT[2] = call(LOAD_FILE, 7, 0x80100000u, 4096);
    call(OVERLAY_A, 0, 0, 0);
    call(OVERLAY_A, 0, 0, 0);
    call(OVERLAY_B, 0, 0, 0);
    RESULT[3] = call(LOAD_FILE, 9, 0x80110000u, 100);
    call(OVERLAY_A, 0, 0, 0);
    return 0;
}
