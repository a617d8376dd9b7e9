/* Drawing: the GTE rotates, translates and projects the shape's vertices,
   each visible triangle goes into the ordering table at its average depth,
   and DMA channel 2 walks the table into the GPU. Two display buffers, one
   above the other in VRAM. */
#include "demo.h"
#include "sine_table.h"

#define OT_LENGTH 256
#define MAX_PACKET_WORDS 1024
#define TEXTURE_X 640
#define TEXTURE_PAGE ((TEXTURE_X / 64) | (2 << 7)) /* 15-bit texels at x 640, y 0 */

typedef struct {
    s16 x, y, z;
} Vertex;

/* A textured triangle is half of a square face: its corners carry the
   texture corners 0 (top left), 1 (top right), 2 (bottom right) and 3
   (bottom left) of the whole texture. */
typedef struct {
    u8 a, b, c;
    u8 textured; /* 0: gouraud, 1: texture corners 0 1 2, 2: corners 0 2 3 */
    u8 uv[3];    /* texture corner of a, b and c */
} Triangle;

static Vertex cube[8] = {
    {-128, -128, -128}, {128, -128, -128}, {128, 128, -128}, {-128, 128, -128},
    {-128, -128, 128},  {128, -128, 128},  {128, 128, 128},  {-128, 128, 128},
};
static Triangle cubeFaces[12] = {
    {0, 1, 2, 1}, {0, 2, 3, 2}, {5, 4, 7, 1}, {5, 7, 6, 2}, {4, 0, 3, 1}, {4, 3, 7, 2},
    {1, 5, 6, 1}, {1, 6, 2, 2}, {4, 5, 1, 0}, {4, 1, 0, 0}, {3, 2, 6, 0}, {3, 6, 7, 0},
};
static Vertex pyramid[5] = {
    {0, -180, 0}, {-150, 100, -150}, {150, 100, -150}, {150, 100, 150}, {-150, 100, 150},
};
static Triangle pyramidFaces[6] = {
    {0, 1, 2, 0}, {0, 2, 3, 0}, {0, 3, 4, 0}, {0, 4, 1, 0}, {1, 2, 3, 1}, {1, 3, 4, 2},
};

/* Texture coordinates (v << 8 | u) of the four texture corners. */
static const u16 textureCorner[4] = {0x0000, 0x003F, 0x3F3F, 0x3F00};
#define TEXTURE_CLUT 0 /* unused by 15-bit texels */

static u32 ot[2][OT_LENGTH];
static u32 packets[2][MAX_PACKET_WORDS];
static int packetUsed;
static int primitiveCount;

#define gte_ctc(reg, value) __asm__ volatile("ctc2 %0, $" #reg : : "r"((u32)(value)))
#define gte_mtc(reg, value) __asm__ volatile("mtc2 %0, $" #reg : : "r"((u32)(value)))
#define gte_mfc(reg)                                             \
    ({                                                           \
        u32 value_;                                              \
        __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(value_)); \
        value_;                                                  \
    })
#define GTE_RTPT() __asm__ volatile("nop\n\tnop\n\t.word 0x4A280030")
#define GTE_NCLIP() __asm__ volatile("nop\n\tnop\n\t.word 0x4B400006")
#define GTE_AVSZ3() __asm__ volatile("nop\n\tnop\n\t.word 0x4B58002D")

static void gpuWaitCommand(void) {
    int spins = 0;
    while (!(IO32(GPUSTAT) & 0x04000000) && ++spins < 1000000) {
    }
}

static void gp0(u32 word) {
    IO32(GP0) = word;
}

/* Orders every triangle so that it faces the viewer when the projected
   corners run clockwise on screen (NCLIP > 0): its normal, (b - a) x (c - a),
   must point into the shape. */
static void orientFaces(const Vertex* v, Triangle* t, int count) {
    for (int i = 0; i < count; ++i) {
        const Vertex *a = &v[t[i].a], *b = &v[t[i].b], *c = &v[t[i].c];
        int ux = b->x - a->x, uy = b->y - a->y, uz = b->z - a->z;
        int wx = c->x - a->x, wy = c->y - a->y, wz = c->z - a->z;
        int nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        /* The shapes are centred near the origin: a points outwards. */
            t[i].uv[0] = 0;
        t[i].uv[1] = t[i].textured == 2 ? 2 : 1;
        t[i].uv[2] = t[i].textured == 2 ? 3 : 2;
        if (nx * a->x + ny * a->y + nz * a->z > 0) {
            u8 swap = t[i].b;
            t[i].b = t[i].c;
            t[i].c = swap;
            swap = t[i].uv[1];
            t[i].uv[1] = t[i].uv[2];
            t[i].uv[2] = swap;
        }
    }
}

void gfxInit(void) {
    IO32(GP1) = 0x00000000;              /* reset */
    IO32(GP1) = 0x08000001;              /* 320 x 240, NTSC, 15-bit */
    IO32(GP1) = 0x06C60260;              /* horizontal range */
    IO32(GP1) = 0x07040010;              /* vertical range */
    IO32(GP1) = 0x04000002;              /* DMA: CPU to GP0 */
    gpuWaitCommand();
    gp0(0x02000000);                     /* clear both buffers */
    gp0(0);
    gp0((480 << 16) | 320);
    IO32(GP1) = 0x03000000;              /* display on */

    u32 sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x40000000; /* coprocessor 2 usable */
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    gte_ctc(24, 160 << 16); /* OFX */
    gte_ctc(25, 120 << 16); /* OFY */
    gte_ctc(26, 320);       /* H */
    gte_ctc(29, 170);       /* ZSF3: OTZ = average Z / 8 */

    orientFaces(cube, cubeFaces, 12);
    orientFaces(pyramid, pyramidFaces, 6);
}

/* A CPU-to-VRAM copy sent as DMA blocks of 16 words. */
void gfxUploadTexture(const u16* pixels, int x, int y, int w, int h) {
    gpuWaitCommand();
    gp0(0x01000000); /* clear the texture cache */
    gp0(0xA0000000);
    gp0((y << 16) | x);
    gp0((h << 16) | w);
    u32 words = (u32)(w * h) / 2;
    IO32(DMA_MADR(DMA_GPU)) = (u32)pixels;
    IO32(DMA_BCR(DMA_GPU)) = ((words / 16) << 16) | 16;
    IO32(DMA_CHCR(DMA_GPU)) = 0x01000201;
    dmaWait(DMA_GPU);
}

static u32* allocPacket(int buffer, int words) {
    if (packetUsed + words > MAX_PACKET_WORDS) return 0;
    u32* p = &packets[buffer][packetUsed];
    packetUsed += words;
    return p;
}

static void addPrimitive(u32* table, int z, u32* packet, int words) {
    packet[0] = ((u32)(words - 1) << 24) | (table[z] & 0x00FFFFFF);
    table[z] = ((u32)packet & 0x00FFFFFF);
    ++primitiveCount;
}

static void setMatrix(int angle) {
    int sy = sine[angle & 255], cy = sine[(angle + 64) & 255];
    int sx = sine[(angle / 2) & 255], cx = sine[(angle / 2 + 64) & 255];
    /* R = Ry * Rx */
    int r11 = cy, r12 = (sy * sx) >> 12, r13 = (sy * cx) >> 12;
    int r21 = 0, r22 = cx, r23 = -sx;
    int r31 = -sy, r32 = (cy * sx) >> 12, r33 = (cy * cx) >> 12;
    gte_ctc(0, (r11 & 0xFFFF) | (r12 << 16));
    gte_ctc(1, (r13 & 0xFFFF) | (r21 << 16));
    gte_ctc(2, (r22 & 0xFFFF) | (r23 << 16));
    gte_ctc(3, (r31 & 0xFFFF) | (r32 << 16));
    gte_ctc(4, r33);
    gte_ctc(5, 0);
    gte_ctc(6, 0);
    gte_ctc(7, 900);
}

static void drawShape(int buffer, const Vertex* v, const Triangle* t, int count, int tint) {
    u32* table = ot[buffer];
    for (int i = 0; i < count; ++i) {
        const Vertex *a = &v[t[i].a], *b = &v[t[i].b], *c = &v[t[i].c];
        gte_mtc(0, (a->x & 0xFFFF) | (a->y << 16));
        gte_mtc(1, a->z);
        gte_mtc(2, (b->x & 0xFFFF) | (b->y << 16));
        gte_mtc(3, b->z);
        gte_mtc(4, (c->x & 0xFFFF) | (c->y << 16));
        gte_mtc(5, c->z);
        GTE_RTPT();
        GTE_NCLIP();
        if ((s32)gte_mfc(24) <= 0) continue; /* facing away */
        GTE_AVSZ3();
        int z = (int)gte_mfc(7);
        if (z <= 0) continue;
        if (z > OT_LENGTH - 2) z = OT_LENGTH - 2;
        u32 xy0 = gte_mfc(12), xy1 = gte_mfc(13), xy2 = gte_mfc(14);
        if (t[i].textured) {
            u32* p = allocPacket(buffer, 8);
            if (!p) return;
            u32 colour = 0x60 + (tint & 0x1F);
            p[1] = 0x24000000 | (colour << 16) | (colour << 8) | colour;
            p[2] = xy0;
            p[3] = ((u32)TEXTURE_CLUT << 16) | textureCorner[t[i].uv[0]];
            p[4] = xy1;
            p[5] = ((u32)TEXTURE_PAGE << 16) | textureCorner[t[i].uv[1]];
            p[6] = xy2;
            p[7] = textureCorner[t[i].uv[2]];
            addPrimitive(table, z, p, 8);
        } else {
            u32* p = allocPacket(buffer, 7);
            if (!p) return;
            p[1] = 0x30000000 | (0x20 + tint * 4) | (0x40 << 8) | (0xC0 << 16);
            p[2] = xy0;
            p[3] = 0xF0 | (0x80 << 8) | (0x20 << 16);
            p[4] = xy1;
            p[5] = 0x30 | (0xE0 << 8) | ((0x40 + tint * 2) << 16);
            p[6] = xy2;
            addPrimitive(table, z, p, 7);
        }
    }
}

void gfxFrame(int buffer, int angle, int shape, int tint) {
    int top = buffer * 240;
    packetUsed = 0;
    primitiveCount = 0;

    /* Clear the table: each entry points to the one before it. */
    IO32(DMA_MADR(DMA_OTC)) = (u32)&ot[buffer][OT_LENGTH - 1];
    IO32(DMA_BCR(DMA_OTC)) = OT_LENGTH;
    IO32(DMA_CHCR(DMA_OTC)) = 0x11000002;
    dmaWait(DMA_OTC);

    /* Background, drawn first from the far end of the table: a fill and a
       shaded floor. */
    u32* floor = allocPacket(buffer, 9);
    floor[1] = 0x38402010;
    floor[2] = (150 << 16) | 0;
    floor[3] = 0x00402010;
    floor[4] = (150 << 16) | 320;
    floor[5] = 0x00A06030;
    floor[6] = (240 << 16) | 0;
    floor[7] = 0x00A06030;
    floor[8] = (240 << 16) | 320;
    addPrimitive(ot[buffer], OT_LENGTH - 1, floor, 9);
    u32* fill = allocPacket(buffer, 4); /* inserted last: drawn first */
    fill[1] = 0x02301810;
    fill[2] = (u32)top << 16;
    fill[3] = (240 << 16) | 320;
    addPrimitive(ot[buffer], OT_LENGTH - 1, fill, 4);

    setMatrix(angle);
    if (shape == 0)
        drawShape(buffer, cube, cubeFaces, 12, tint);
    else
        drawShape(buffer, pyramid, pyramidFaces, 6, tint);

    /* Drawing environment of this buffer, then the table by DMA. */
    gpuWaitCommand();
    gp0(0xE1000000 | TEXTURE_PAGE | 0x200); /* texture page, dithering on */
    gp0(0xE3000000 | ((u32)top << 10));
    gp0(0xE4000000 | ((u32)(top + 239) << 10) | 319);
    gp0(0xE5000000 | ((u32)top << 11));
    gpuWaitCommand();
    IO32(DMA_MADR(DMA_GPU)) = (u32)&ot[buffer][OT_LENGTH - 1];
    IO32(DMA_BCR(DMA_GPU)) = 0;
    IO32(DMA_CHCR(DMA_GPU)) = 0x01000401;
    dmaWait(DMA_GPU);
}

int gfxPrimitives(void) {
    return primitiveCount;
}

void gfxShow(int buffer) {
    IO32(GP1) = 0x05000000 | ((u32)(buffer * 240) << 10);
}
