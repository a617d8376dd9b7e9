/* The project's demo: a small game-shaped program that runs the machine the
   way a game does. It finds its files on the disc through the ISO9660
   directory, reads a texture with the CD-ROM controller and DMA, streams XA
   music, plays an SPU voice, and draws a spinning shape through the GTE and
   an ordering table sent by DMA, double buffered at 60 frames per second.
   The pad changes the shape, its speed and the music channel.

   Result block (RESULT[2..]): */
#ifndef DEMO_H
#define DEMO_H

#include "guest.h"

enum {
    R_FRAMES = 2,        /* frames drawn */
    R_TEXTURE_SUM = 3,   /* sum of the texture file's words */
    R_TEXTURE_LBA = 4,
    R_MUSIC_LBA = 5,
    R_PAD = 6,           /* last pad word read (set bit = pressed) */
    R_SHAPE = 7,         /* 0 cube, 1 pyramid */
    R_CHANNEL = 8,       /* XA channel playing */
    R_PRIMS = 9,         /* primitives drawn in the last frame */
    R_ERRORS = 10,       /* CD errors and timeouts */
    R_MUSIC_STARTS = 11, /* times the XA stream was (re)started */
    R_NOTES = 12,        /* SPU notes keyed on */
};

/* ---- hardware registers */
#define I_STAT 0x1F801070
#define I_MASK 0x1F801074
#define DPCR 0x1F8010F0
#define DICR 0x1F8010F4
#define DMA_MADR(ch) (0x1F801080 + (ch) * 16)
#define DMA_BCR(ch) (0x1F801084 + (ch) * 16)
#define DMA_CHCR(ch) (0x1F801088 + (ch) * 16)
#define DMA_CDROM 3
#define DMA_GPU 2
#define DMA_SPU 4
#define DMA_OTC 6
#define GP0 0x1F801810
#define GP1 0x1F801814
#define GPUSTAT 0x1F801814

/* Pad bits as the pad reports them (inverted: set = pressed). */
#define PAD_SELECT 0x0001
#define PAD_START 0x0008
#define PAD_UP 0x0010
#define PAD_RIGHT 0x0020
#define PAD_DOWN 0x0040
#define PAD_LEFT 0x0080
#define PAD_TRIANGLE 0x1000
#define PAD_CIRCLE 0x2000
#define PAD_CROSS 0x4000
#define PAD_SQUARE 0x8000

/* dma.c */
void dmaEnable(void);
void dmaWait(int channel);
void vsyncWait(void);

/* cd.c */
typedef struct {
    u32 lba;
    u32 size;
} DiscFile;
void cdInit(void);
int cdFindFile(const char* name, DiscFile* out);
int cdReadSectors(u32 lba, u32 count, void* dest);
void cdStartMusic(u32 lba, int channel);
void cdSetChannel(int channel);

/* spu.c */
void spuInit(void);
void spuNote(int voice, u32 pitch);

/* pad.c */
u32 padRead(void);

/* gfx.c */
void gfxInit(void);
void gfxUploadTexture(const u16* pixels, int x, int y, int w, int h);
void gfxFrame(int buffer, int angle, int shape, int tint);
int gfxPrimitives(void);
void gfxShow(int buffer);

#endif
