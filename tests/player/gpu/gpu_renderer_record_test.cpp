// The renderer's recording without a device: the commands, vertices, staged
// pixels and dirty tiles that listener calls leave behind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

#include "gpu_scene.h"
#include "player/gpu/gpu_renderer.h"

namespace zevrik {
namespace {

using test::rgb;
using test::xy;
using Kind = GpuCommandKind;

// Copies the word list into a vector so onPacket receives one contiguous buffer and its word
// count.
void packet(GpuRenderer& r, Gpu& gpu, std::initializer_list<uint32_t> words) {
    const std::vector<uint32_t> v(words);
    r.onPacket(gpu, v.data(), v.size());
}

// Returns pointers into r.commands in recording order; they stay valid only while that vector is
// not changed.
std::vector<const GpuDrawCommand*> ofKind(const GpuRenderer& r, Kind kind) {
    std::vector<const GpuDrawCommand*> found;
    for (const GpuDrawCommand& c : r.commands)
        if (c.kind == static_cast<uint8_t>(kind)) found.push_back(&c);
    return found;
}

// Sums the tile bytes over every row of the target's grid, which is the number of marked tiles as
// long as each tile holds 0 or 1.
size_t dirtyTiles(const GpuRenderer& r, int target) {
    size_t n = 0;
    for (const auto& row : r.dirty[target])
        for (uint8_t tile : row) n += tile;
    return n;
}

// Marks every tile of target 0, so the sync cases below start from a VRAM that counts as wholly
// changed.
void markAllDirty(GpuRenderer& r) {
    for (auto& row : r.dirty[0])
        for (uint8_t& tile : row) tile = 1;
}

// record drives the renderer and may assert partway through; check runs after the test loop's
// final flushPolygon.
struct Case {
    const char* name;
    std::function<void(GpuRenderer&, Gpu&)> record;
    std::function<void(const GpuRenderer&)> check;
};

const Case kCases[] = {
    {"a flat triangle is one draw of 3 vertices; a second one extends it",
     [](GpuRenderer& r, Gpu& g) {
         // The second identical packet further down, recorded with unchanged state, extends this
         // draw instead of opening a new one, so check sees one command of 6 vertices.
         packet(r, g, {0x20000000 | rgb(9, 8, 7), xy(10, 10), xy(50, 12), xy(20, 40)});
         r.flushPolygon();
         ASSERT_EQ(r.commands.size(), 1u);
         EXPECT_EQ(r.commands[0].count, 3u);
         packet(r, g, {0x20000000 | rgb(9, 8, 7), xy(10, 10), xy(50, 12), xy(20, 40)});
     },
     [](const GpuRenderer& r) {
         ASSERT_EQ(r.commands.size(), 1u);
         const GpuDrawCommand& c = r.commands[0];
         EXPECT_EQ(c.kind, static_cast<uint8_t>(Kind::Draw));
         EXPECT_EQ(c.pipeline, 0);
         EXPECT_EQ(c.first, 0u);
         EXPECT_EQ(c.count, 6u);
         EXPECT_EQ(c.hdIndex, -1);
         EXPECT_EQ(r.vertices[0].flags, 256u);
         // Pixel x 10 is sampled at its centre 10.5 in the 1024-wide target: 2 * 10.5 / 1024 - 1
         // gives about -0.9795; y is flipped against the 512 rows.
         EXPECT_FLOAT_EQ(r.vertices[0].x, 2 * 10.5f / 1024 - 1);
         EXPECT_FLOAT_EQ(r.vertices[0].y, 1 - 2 * 10.5f / 512);
     }},
    {"a triangle 1100 pixels wide records nothing; a quad keeps its narrow half",
     [](GpuRenderer& r, Gpu& g) {
         // The x span is 600 - (-500) = 1100 pixels, so the whole triangle is dropped.
         packet(r, g, {0x20000000, xy(-500, 10), xy(600, 12), xy(20, 40)});
         r.flushPolygon();
         EXPECT_TRUE(r.commands.empty());
         // The quad is split into two triangles; the one reaching x 1100 is dropped, and (0,0),
         // (100,0), (0,100) remains as a draw of 3.
         packet(r, g, {0x28000000, xy(0, 0), xy(100, 0), xy(0, 100), xy(1100, 100)});
     },
     [](const GpuRenderer& r) {
         ASSERT_EQ(r.commands.size(), 1u);
         EXPECT_EQ(r.commands[0].count, 3u);
     }},
    {"a primitive outside the drawing area records nothing and marks no tile",
     [](GpuRenderer& r, Gpu& g) { packet(r, g, {0x60000000, xy(400, 300), xy(20, 20)}); },
     [](const GpuRenderer& r) {
         EXPECT_TRUE(r.commands.empty());
         EXPECT_EQ(dirtyTiles(r, 0), 0u);
     }},
    {"a semi-transparent textured rectangle, mode 1: opaque texels, then the blend",
     [](GpuRenderer& r, Gpu& g) {
         g.texpage = 1u << 5 | 2u << 7;
         packet(r, g, {0x66000000 | rgb(128, 128, 128), xy(10, 10), 0, xy(16, 16)});
     },
     [](const GpuRenderer& r) {
         const auto draws = ofKind(r, Kind::Draw);
         ASSERT_EQ(draws.size(), 2u);
         EXPECT_EQ(draws[0]->pipeline, 0);
         EXPECT_EQ(draws[0]->count, 6u);
         EXPECT_EQ(draws[1]->pipeline, 2);
         EXPECT_EQ(draws[1]->first, 6u);
         EXPECT_EQ(r.vertices[0].flags, 256u + 1 + 8);
         EXPECT_EQ(r.vertices[6].flags, 256u + 1 + 16 + 0x4000 + 4096);
         // Vertex 1 is the right edge, so its u is the texture origin 0 plus the width 16.
         EXPECT_FLOAT_EQ(r.vertices[1].u, 16.0f);
     }},
    {"a semi-transparent polygon in mode 0 under the mask test snapshots, then averages",
     [](GpuRenderer& r, Gpu& g) {
         g.maskCheck = 1;
         packet(r, g, {0x22000000 | rgb(50, 60, 70), xy(5, 6), xy(40, 6), xy(5, 30)});
     },
     [](const GpuRenderer& r) {
         ASSERT_EQ(r.commands.size(), 2u);
         const GpuDrawCommand& snap = r.commands[0];
         EXPECT_EQ(snap.kind, static_cast<uint8_t>(Kind::Snapshot));
         EXPECT_EQ(snap.x, 5);
         EXPECT_EQ(snap.y, 6);
         // The snapshot is the bounding box with inclusive ends: x 5..40 gives 36 columns and y
         // 6..30 gives 25 rows.
         EXPECT_EQ(snap.w, 36);
         EXPECT_EQ(snap.h, 25);
         EXPECT_EQ(r.commands[1].pipeline, 5);
         EXPECT_EQ(r.vertices[0].flags, 256u + 0x4040);
     }},
    {"a VRAM copy is cut at the right edge; a width of 0 records nothing",
     [](GpuRenderer& r, Gpu& g) {
         // Source x 1000 with width 100 is cut to 1024 - 1000 = 24 columns; the destination
         // columns 10-33 touch 32-wide tiles 0 and 1 of one tile row.
         packet(r, g, {0x80000000, xy(1000, 0), xy(10, 0), xy(100, 4)});
         // A width of 0 with height 4 records no command.
         packet(r, g, {0x80000000, xy(0, 0), xy(10, 100), xy(0, 4)});
     },
     [](const GpuRenderer& r) {
         ASSERT_EQ(r.commands.size(), 1u);
         EXPECT_EQ(r.commands[0].kind, static_cast<uint8_t>(Kind::VramCopy));
         EXPECT_EQ(r.commands[0].w, 24);
         EXPECT_EQ(r.commands[0].srcX, 1000);
         EXPECT_EQ(dirtyTiles(r, 0), 2u);  // columns 10-33
     }},
    {"a zero-length line covers one native pixel",
     [](GpuRenderer& r, Gpu& g) { r.onLine(g, 7, 9, rgb(1, 2, 3), 7, 9, rgb(1, 2, 3), false, false); },
     [](const GpuRenderer& r) {
         ASSERT_EQ(r.vertices.size(), 6u);
         float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
         for (const auto& v : r.vertices) {
             // Inverts the mapping checked at 568 to get back target pixels, so a span of 7..8 by
             // 9..10 means one whole pixel.
             const float px = (v.x + 1) * 512;
             const float py = (1 - v.y) * 256;
             minX = std::min(minX, px);
             maxX = std::max(maxX, px);
             minY = std::min(minY, py);
             maxY = std::max(maxY, py);
         }
         EXPECT_FLOAT_EQ(minX, 7.0f);
         EXPECT_FLOAT_EQ(maxX, 8.0f);
         EXPECT_FLOAT_EQ(minY, 9.0f);
         EXPECT_FLOAT_EQ(maxY, 10.0f);
     }},
    {"widescreen positions of another vertex count change nothing",
     [](GpuRenderer& r, Gpu& g) {
         packet(r, g, {0x20000000, xy(10, 10), xy(50, 12), xy(20, 40)});
         const int32_t xs[4] = {100, 101, 102, 103};
         // A count of 4 against the pending triangle's 3 vertices is ignored, so x[0] keeps 10;
         // the count of 3 below replaces the positions.
         r.onWidescreenVertices(xs, 4);
         EXPECT_EQ(r.pending.x[0], 10);
         r.onWidescreenVertices(xs, 3);
         EXPECT_EQ(r.pending.x[2], 102);
     },
     [](const GpuRenderer&) {}},
    {"an upload across the right edge becomes two, the second at x 0",
     [](GpuRenderer& r, Gpu& g) { r.queueVramUpload(g, 1000, 5, 100, 2, false); },
     [](const GpuRenderer& r) {
         ASSERT_EQ(r.commands.size(), 2u);
         EXPECT_EQ(r.commands[0].x, 1000);
         EXPECT_EQ(r.commands[0].w, 24);
         EXPECT_EQ(r.commands[1].x, 0);
         EXPECT_EQ(r.commands[1].w, 76);
         // The second part's staging starts on a 256-word boundary.
         EXPECT_EQ(r.commands[1].first % 256, 0u);
     }},
    {"an upload one pixel wide stages a pitch of 128; the next block starts on 256",
     [](GpuRenderer& r, Gpu& g) {
         // VRAM is row-major and 1024 wide, so this is pixel (4, 3), which the first upload stages
         // at offset 0.
         g.vram[3 * 1024 + 4] = 0x1234;
         r.queueVramUpload(g, 4, 3, 1, 3, true);
         // The first block takes 3 rows of pitch 128 = 384 words, and the next block is rounded up
         // to 512; only the first upload records a blit, and neither upload marks a tile.
         r.queueVramUpload(g, 4, 3, 1, 1, false);
     },
     [](const GpuRenderer& r) {
         const auto uploads = ofKind(r, Kind::Upload);
         ASSERT_EQ(uploads.size(), 2u);
         EXPECT_EQ(uploads[0]->first, 0u);
         EXPECT_EQ(uploads[0]->count, 128u);
         EXPECT_EQ(uploads[1]->first, 512u);
         EXPECT_EQ(r.staging[0], 0x1234);
         const auto blits = ofKind(r, Kind::Draw);
         ASSERT_EQ(blits.size(), 1u);
         EXPECT_EQ(r.vertices[0].flags, 0x8000u + 256);
         EXPECT_EQ(dirtyTiles(r, 0), 0u);
     }},
    {"an 8-bit page at x 960 syncs tiles 30-31 and, wrapped, 0-1 as two runs",
     [](GpuRenderer& r, Gpu& g) {
         markAllDirty(r);
         // Page 15 starts at x 15 * 64 = 960, and the 8-bit page's 128 columns wrap from 1023 to
         // 0, giving runs 960-1023 and 0-63.
         r.syncTexturePage(g, 15 | 1u << 7, 0, 0, 0, 255, 0, 0);
     },
     [](const GpuRenderer& r) {
         const auto uploads = ofKind(r, Kind::Upload);
         ASSERT_EQ(uploads.size(), 3u);  // page runs, then the CLUT row
         EXPECT_EQ(uploads[0]->x, 960);
         EXPECT_EQ(uploads[0]->w, 64);
         EXPECT_EQ(uploads[1]->x, 0);
         EXPECT_EQ(uploads[1]->w, 64);
         // The CLUT row: 256 entries over tiles 0-7 of row 0, of which 0-1 are clean now.
         EXPECT_EQ(uploads[2]->x, 64);
         EXPECT_EQ(uploads[2]->w, 192);
     }},
    {"a clean page uploads nothing; a second sync after one upload neither",
     [](GpuRenderer& r, Gpu& g) {
         r.syncTexturePage(g, 2u << 7, 0, 0, 0, 63, 0, 63);
         EXPECT_TRUE(r.commands.empty());
         markAllDirty(r);
         // With every tile dirty, a page whose coordinates reach row 63 covers two 32-row tile
         // rows; the uploads clear those tiles, so the third sync records nothing.
         r.syncTexturePage(g, 2u << 7, 0, 0, 0, 63, 0, 63);
         const size_t after = r.commands.size();
         EXPECT_EQ(after, 2u);  // two tile rows
         r.syncTexturePage(g, 2u << 7, 0, 0, 0, 63, 0, 63);
         EXPECT_EQ(r.commands.size(), after);
     },
     [](const GpuRenderer&) {}},
    {"a 15-bit page syncs no CLUT row; a 4-bit page a CLUT row of 16",
     [](GpuRenderer& r, Gpu& g) {
         markAllDirty(r);
         r.syncTexturePage(g, 2u << 7, 100u << 6, 0, 0, 0, 0, 0);
         EXPECT_EQ(r.commands.size(), 1u);
         r.commands.clear();
         markAllDirty(r);
         r.syncTexturePage(g, 0, (100u << 6) | 3, 0, 0, 0, 0, 0);
     },
     [](const GpuRenderer& r) {
         ASSERT_EQ(r.commands.size(), 2u);
         EXPECT_EQ(r.commands[1].y, 96);  // the tile row of CLUT line 100
         EXPECT_EQ(r.commands[1].x, 32);  // CLUT x 48 lies in tile 1
         EXPECT_EQ(r.commands[1].w, 32);
     }},
    {"a whole-VRAM load while recording an in-between picture only marks tiles",
     [](GpuRenderer& r, Gpu& g) {
         // Target 1 receives the in-between picture; the whole-VRAM write marks its 32 * 16 = 512
         // tiles and records no upload.
         r.currentTarget = 1;
         r.onVramWrite(g, 0, 0, 1024, 512);
     },
     [](const GpuRenderer& r) {
         EXPECT_TRUE(r.commands.empty());
         EXPECT_EQ(dirtyTiles(r, 1), 512u);
     }},
};

TEST(GpuRendererRecordTest, RecordedCommandsAndVertices) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh Gpu and renderer, so commands, vertices and dirty tiles
        // never carry over between cases.
        Gpu gpu;
        GpuRenderer renderer;
        // The renderer's drawing-area end is copied from the Gpu's, so the clipping in the cases
        // above uses the same bounds as the Gpu.
        renderer.drawState[2] = gpu.drawX2;
        renderer.drawState[3] = gpu.drawY2;
        c.record(renderer, gpu);
        // Closes any polygon still pending, so its draw is in commands before check reads them.
        renderer.flushPolygon();
        c.check(renderer);
    }
}

}  // namespace
}  // namespace zevrik
