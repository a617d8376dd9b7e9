/* A texture uploaded the way games do it, GP0(A0h) through the port and the
   pixels by DMA channel 2 in block mode, then drawn as a raw textured quad in
   the display area. The host reads the picture from VRAM (and from the scaled
   VRAM when it set a scale and an HD texture pack).

   The texture: 16 x 16 15-bit texels at TEX_X, TEX_Y, texel (u, v) =
   u | v << 5 | ((u + v) & 31) << 10 | 0x8000 (never 0, so never transparent).
   The quad covers QUAD_X, QUAD_Y to + 16, + 16 with UV 0..16. */
#include "guest.h"

#define GP0 IO32(0x1F801810)
#define GP1 IO32(0x1F801814)
#define GPUSTAT IO32(0x1F801814)
#define D2_MADR IO32(0x1F8010A0)
#define D2_BCR IO32(0x1F8010A4)
#define D2_CHCR IO32(0x1F8010A8)
#define DPCR IO32(0x1F8010F0)

#define TEX_X 640u
#define TEX_Y 0u
#define TEX_SIZE 16u
#define QUAD_X 32
#define QUAD_Y 32

static u32 pixels[TEX_SIZE * TEX_SIZE / 2];

static void gp0(u32 word) {
    while (!(GPUSTAT & (1u << 26))) {
    }
    GP0 = word;
}

static u32 vertex(int x, int y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

static u16 texel(u32 u, u32 v) { return (u16)(u | v << 5 | ((u + v) & 31) << 10 | 0x8000u); }

int main(void) {
    GP1 = 0x00000000;             /* reset */
    GP1 = 0x03000000;             /* display on */
    GP1 = 0x08000001;             /* 320 x 240 */
    GP1 = 0x05000000;             /* display start (0, 0) */
    gp0(0xE3000000);              /* drawing area from (0, 0) */
    gp0(0xE4000000 | (239u << 10) | 319u);
    gp0(0xE5000000);              /* offset 0 */
    gp0(0x02101010);              /* dark background */
    gp0(0);
    gp0((240u << 16) | 320u);

    for (u32 v = 0; v < TEX_SIZE; ++v)
        for (u32 u = 0; u < TEX_SIZE; u += 2)
            pixels[(v * TEX_SIZE + u) / 2] = (u32)texel(u + 1, v) << 16 | texel(u, v);

    /* The upload: the command through the port, the data words by DMA. */
    gp0(0x01000000);              /* clear the command buffer */
    gp0(0xA0000000);
    gp0((TEX_Y << 16) | TEX_X);
    gp0((TEX_SIZE << 16) | TEX_SIZE);
    GP1 = 0x04000002;             /* DMA direction: CPU to GP0 */
    DPCR |= 0x800;                /* channel 2 on */
    D2_MADR = (u32)pixels;
    D2_BCR = ((TEX_SIZE * TEX_SIZE / 2 / 16) << 16) | 16;
    D2_CHCR = 0x01000201;         /* from RAM, block mode, start */
    while (D2_CHCR & 0x01000000) {
    }
    GP1 = 0x04000000;

    /* A raw textured quad: page at TEX_X (15-bit), UV 0..16 over 16 pixels. */
    const u32 page = (TEX_X / 64) | (2u << 7);
    gp0(0x2D808080);
    gp0(vertex(QUAD_X, QUAD_Y));
    gp0(0x00000000);              /* CLUT (unused), U 0, V 0 */
    gp0(vertex(QUAD_X + 16, QUAD_Y));
    gp0(page << 16 | 0x0010);     /* page, U 16, V 0 */
    gp0(vertex(QUAD_X, QUAD_Y + 16));
    gp0(0x1000);                  /* U 0, V 16 */
    gp0(vertex(QUAD_X + 16, QUAD_Y + 16));
    gp0(0x1010);
    while (!(GPUSTAT & (1u << 26))) {
    }
    return 0;
}
