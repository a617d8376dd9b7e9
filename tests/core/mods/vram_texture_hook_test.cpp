/*
 * Checks VramTextureHook's core pieces. hashVramRect is compared with the python hash, and
 * onUpload is shown to record each rectangle once per hash while indexMap names the upload behind
 * each VRAM halfword. invalidate and reset clear that map. Texel maps a texel fetch to a pixel of
 * the upload's HD picture from the packs and turns it into a 15-bit colour. Python computes
 * expected hashes and texels from the same VRAM written to a file, so both sides must agree bit
 * for bit.
 */
#include "core/mods/vram_texture_hook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/util/png.h"
#include "mods_test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

// patternVram is a fixed function of its seed, so every run sees the same picture.
constexpr uint32_t kSeed = 0x5EED;

// Builds a pack straight from a folder, skipping loadMods and its manifests. Its textures are
// those indexDirectory finds there.
std::unique_ptr<ModTexturePack> packOf(const std::string& name, int32_t priority, const fs::path& folder) {
    auto mod = std::make_unique<ModTexturePack>();
    mod->name = name;
    mod->priority = priority;
    mod->pack.indexDirectory(folder.string());
    return mod;
}

uint32_t at(uint32_t x, uint32_t y) { return (y & 511) * 1024 + (x & 1023); }

// The rectangles include one pixel, one that wraps past both the right and bottom edges, a full
// row and a full column.
TEST(VramTextureHookTest, HashMatchesPython) {
    test::TempDir dir;
    const std::vector<uint16_t> vram = test::patternVram(kSeed);
    test::writeVram(dir / "vram.bin", vram);
    const std::vector<VramRect> rects = {{0, 0, 1, 1}, {64, 0, 16, 16}, {1020, 510, 8, 4}, {3, 7, 300, 100},
                                         {0, 0, 1024, 1}, {700, 0, 1, 512}};
    std::string args;
    for (const VramRect& r : rects)
        args += std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
                std::to_string(r.h) + " ";
    std::string output;
    ASSERT_EQ(test::runPngPython(R"PY(
vram = read_vram(sys.argv[1])
for rect in sys.argv[2].split():
    print(vram_hash(vram, *map(int, rect.split(','))))
)PY",
                                 {(dir / "vram.bin").string(), args}, &output),
              0);
    // The script prints one hash per rectangle, in the order they were passed.
    std::istringstream lines(output);
    for (const VramRect& r : rects) {
        uint32_t expected = 0;
        ASSERT_TRUE(lines >> expected);
        EXPECT_EQ(hashVramRect(vram.data(), r.x, r.y, r.w, r.h), expected) << r.x << "," << r.y;
    }
}

TEST(VramTextureHookTest, UploadsAreRecognisedAndDrawnOver) {
    std::vector<uint16_t> vram = test::patternVram(kSeed);
    VramTextureHook hook;
    hook.onUpload(vram.data(), 100, 10, 8, 4);
    hook.onUpload(vram.data(), 100, 10, 8, 4);
    // The second identical upload finds the first entry by hash.
    ASSERT_EQ(hook.uploads.size(), 1u);
    EXPECT_EQ(hook.uploads[0].hash, hashVramRect(vram.data(), 100, 10, 8, 4));
    // indexMap holds the upload index plus one, with 0 meaning none. (107, 13) is the last
    // halfword of the 8 x 4 rectangle at (100, 10), and (108, 13) is just beside it.
    EXPECT_EQ(hook.indexMap[at(107, 13)], 1u);
    EXPECT_EQ(hook.indexMap[at(108, 13)], 0u);
    // Marked by hand so the code below can see whether an entry keeps its state.
    hook.uploads[0].dumped = 1;

    // The same pixels elsewhere are another upload: the position is hashed.
    std::copy_n(vram.begin() + at(100, 10), 8, vram.begin() + at(300, 10));
    hook.onUpload(vram.data(), 300, 10, 8, 1);
    hook.onUpload(vram.data(), 100, 10, 8, 1);
    // Two new entries: the copied pixels at 300, and the 8 x 1 rectangle at 100, which differs
    // from the first rectangle.
    EXPECT_EQ(hook.uploads.size(), 3u);

    // New content at the first place, then the old content again: the first
    // entry comes back with its state.
    vram[at(100, 10)] ^= 1;
    hook.onUpload(vram.data(), 100, 10, 8, 4);
    // Changed content hashes differently and takes the map as entry 4. Restoring the pixel brings
    // back entry 1 with dumped still set, and no fifth entry is made.
    EXPECT_EQ(hook.indexMap[at(100, 10)], 4u);
    vram[at(100, 10)] ^= 1;
    hook.onUpload(vram.data(), 100, 10, 8, 4);
    EXPECT_EQ(hook.uploads.size(), 4u);
    EXPECT_EQ(hook.indexMap[at(100, 10)], 1u);
    EXPECT_EQ(hook.uploads[0].dumped, 1u);

    // Rectangles with zero width or height are ignored.
    hook.onUpload(vram.data(), 0, 0, 0, 5);
    hook.onUpload(vram.data(), 0, 0, 5, 0);
    EXPECT_EQ(hook.uploads.size(), 4u);

    // A wrapping upload, drawn over one pixel and a wrapping rectangle.
    hook.onUpload(vram.data(), 1020, 510, 8, 4);
    // 8 x 4 from (1020, 510) covers columns 1020 to 1023 and 0 to 3, and rows 510, 511, 0 and 1.
    for (const auto& [x, y] : {std::pair{1020u, 510u}, {1023u, 511u}, {0u, 0u}, {3u, 1u}}) {
        EXPECT_EQ(hook.indexMap[at(x, y)], 5u) << x << "," << y;
    }
    EXPECT_EQ(hook.indexMap[at(4, 1)], 0u);
    // Clearing one pixel leaves its neighbours mapped.
    hook.invalidate(1021, 511, 1, 1);
    EXPECT_EQ(hook.indexMap[at(1021, 511)], 0u);
    EXPECT_EQ(hook.indexMap[at(1022, 511)], 5u);
    // A 2 x 2 rectangle at the corner wraps to (0, 511), (1023, 0) and (0, 0).
    hook.invalidate(1023, 511, 2, 2);
    for (const auto& [x, y] : {std::pair{1023u, 511u}, {0u, 511u}, {1023u, 0u}, {0u, 0u}})
        EXPECT_EQ(hook.indexMap[at(x, y)], 0u) << x << "," << y;
    EXPECT_EQ(hook.indexMap[at(1, 0)], 5u);

    // reset clears the whole map but keeps the five recorded uploads.
    hook.reset();
    EXPECT_EQ(std::count(hook.indexMap.begin(), hook.indexMap.end(), 0u), 1024 * 512);
    EXPECT_EQ(hook.uploads.size(), 5u);
}

// Replacement pictures for uploads of each depth (one wrapping the right
// edge of VRAM) and texel fetches with the results python computes for them.
const char* kMappingScript = R"PY(
vram = read_vram(sys.argv[1]); pack = sys.argv[2]
rng = random.Random(5)
special = [(0, 0, 0, 255), (7, 7, 7, 200), (255, 255, 255, 127), (8, 16, 24, 128), (0, 0, 0, 0)]
uploads = [(0, 64, 0, 16, 16, 256, 64), (1, 1016, 100, 16, 8, 48, 20), (2, 200, 300, 32, 32, 32, 32)]
for depth, x, y, w, h, W, H in uploads:
    pixels = []
    for i in range(W * H):
        pixels += list(special[rng.randrange(5)] if rng.random() < 0.3 else
                       (rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    write_rgba(pack + '/%08X_hd.png' % vram_hash(vram, x, y, w, h), W, H, pixels)
    p = {0: 4, 1: 2}.get(depth, 1)
    for _ in range(400):
        j, i, place = rng.randrange(w), rng.randrange(h), rng.randrange(p)
        s = rng.choice([1, 2, 3, 4]); sx, sy = rng.randrange(s), rng.randrange(s)
        colour = rng.randrange(65536)
        col, row = (x + j) & 1023, (y + i) & 511
        tx, ty = place + p * j, i
        hx = min(W * (2 * s * tx + 2 * sx + 1) // (2 * s * p * w), W - 1)
        hy = min(H * (2 * s * ty + 2 * sy + 1) // (2 * s * h), H - 1)
        r, g, b, a = pixels[(hy * W + hx) * 4:(hy * W + hx) * 4 + 4]
        if a < 128:
            out = 0
        else:
            out = (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | (colour & 0x8000)
            out = out or 0x0421
        print(depth, col, row, place, s, sx, sy, colour, out)
    print(depth, (x + w) & 1023, y, 0, 1, 0, 0, 1234, 1234)  # beside the upload
)PY";

// Python writes one picture per upload: 64 x 16 four-bit texels as 256 x 64, 32 x 8 eight-bit
// texels wrapping the edge as 48 x 20 (a ratio that does not divide), and 32 x 32 as 32 x 32. A
// fetch samples its sub-texel's centre: for 4-bit with s = 1, hx = 256 * (2 * tx + 1) // 128, so
// texel 5 reads HD column 22. Alpha below 128 gives 0. Otherwise the result is the channels' top 5
// bits plus the fetched mask bit, and 0 becomes 0x0421.
TEST(VramTextureHookTest, TexelMappingMatchesPython) {
    test::TempDir dir;
    const std::vector<uint16_t> vram = test::patternVram(kSeed + 1);
    test::writeVram(dir / "vram.bin", vram);
    std::string output;
    ASSERT_EQ(test::runPngPython(kMappingScript, {(dir / "vram.bin").string(), (dir / "pack").string()}, &output),
              0);

    VramTextureHook hook;
    hook.packs.push_back(packOf("mod", 0, dir / "pack"));
    hook.onUpload(vram.data(), 64, 0, 16, 16);
    hook.onUpload(vram.data(), 1016, 100, 16, 8);
    hook.onUpload(vram.data(), 200, 300, 32, 32);

    std::istringstream lines(output);
    uint32_t depth, column, row, place, s, sx, sy, colour, expected;
    int checked = 0, transparent = 0, black = 0;
    while (lines >> depth >> column >> row >> place >> s >> sx >> sy >> colour >> expected) {
        // CLUT (0, 480) is passed for every depth; the expected values never read it.
        const uint16_t texel = hook.Texel(vram.data(), column, row, depth, place, 0, 480,
                                          static_cast<uint16_t>(colour), sx, sy, s);
        ASSERT_EQ(texel, expected) << depth << " " << column << "," << row << " place " << place << " s " << s
                                   << " sub " << sx << "," << sy;
        ++checked;
        transparent += expected == 0;
        black += expected == 0x0421;
    }
    // Each upload gets 400 random fetches plus one beside it, which must return the colour
    // unchanged.
    EXPECT_EQ(checked, 3 * 401);
    // The script's special colours make sure both the transparent and the kept-black results
    // occur.
    EXPECT_GT(transparent, 0);
    EXPECT_GT(black, 0);
    // The count is three, one per upload, although more than a thousand fetches used the pictures.
    EXPECT_EQ(hook.replacedCount, 3u);
    EXPECT_EQ(hook.dumpedCount, 0u);

    VramRect rect;
    // Column 2047 wraps to 1023, which with row 107 is the last halfword of the wrapping 8-bit
    // upload. The returned rectangle keeps x at 1016, and row 108 is beyond the upload's eight
    // rows.
    const HdTexture* texture = hook.lookup(1023 + 1024, 107, rect);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 48u);
    EXPECT_EQ(rect.x, 1016u);
    EXPECT_EQ(rect.w, 16u);
    EXPECT_EQ(hook.lookup(1023, 108, rect), nullptr);
}

TEST(VramTextureHookTest, HdPointColours) {
    test::TempDir dir;
    struct Case {
        uint8_t rgba[4];
        uint16_t colour;
        uint16_t expected;
    };
    // In the worked cases, (8, 16, 24) shifted right by 3 gives 1, 2, 3, and 0x8001 adds its mask
    // bit. (7, 7, 7) shifts to 0, and with no mask bit in 0x0001 the zero becomes 0x0421. Alpha
    // 127 is transparent, while 128 is opaque.
    const std::vector<Case> cases = {
        {{0, 0, 0, 255}, 0x1234, 0x0421},      // black stays visible
        {{0, 0, 0, 255}, 0x8000, 0x8000},      // the mask bit comes from VRAM
        {{255, 255, 255, 127}, 0x7FFF, 0x0000},  // transparent
        {{255, 255, 255, 128}, 0x0000, 0x7FFF},
        {{8, 16, 24, 200}, 0x8001, 0x8000 | 1 | 2 << 5 | 3 << 10},
        {{7, 7, 7, 255}, 0x0001, 0x0421},
    };
    std::vector<uint16_t> vram(1024 * 512);
    VramTextureHook hook;
    auto mod = std::make_unique<ModTexturePack>();
    for (uint32_t i = 0; i < cases.size(); ++i) {
        // Distinct values i + 1 make each 1 x 1 upload hash differently, so each gets its own
        // one-pixel picture.
        vram[at(i, 0)] = static_cast<uint16_t>(i + 1);
        const uint32_t hash = hashVramRect(vram.data(), i, 0, 1, 1);
        ASSERT_TRUE(writePngFile((dir / (formatHash(hash) + ".png")).string(), 1, 1, cases[i].rgba));
        hook.onUpload(vram.data(), i, 0, 1, 1);
    }
    // The pack is indexed after every picture is written; uploads were recorded before any pack
    // existed.
    mod->pack.indexDirectory(dir.path().string());
    hook.packs.push_back(std::move(mod));
    for (uint32_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(hook.Texel(vram.data(), i, 0, 2, 0, 0, 0, cases[i].colour, 0, 0, 1), cases[i].expected) << i;
}

// Both packs hold a picture for one hash. The priority 5 pack's red gives 0x001F, and the lower
// pack is reported once as ignored. In the second round that file is not a PNG, so its load fails
// once, and the lower pack's blue, 0x7C00, is used with no ignored warning.
TEST(VramTextureHookTest, PacksAnswerByPriority) {
    test::TempDir dir;
    std::vector<uint16_t> vram = test::patternVram(kSeed);
    const uint32_t hash = hashVramRect(vram.data(), 0, 0, 4, 4);
    const uint8_t red[4] = {255, 0, 0, 255};
    const uint8_t blue[4] = {0, 0, 255, 255};
    fs::create_directories(dir / "high");
    fs::create_directories(dir / "low");
    ASSERT_TRUE(writePngFile((dir / "low" / (formatHash(hash) + ".png")).string(), 1, 1, blue));
    ASSERT_TRUE(writePngFile((dir / "high" / (formatHash(hash) + ".png")).string(), 1, 1, red));

    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        // Overwriting keeps the file name, so the high pack still lists the hash and fails only
        // when loading it.
        if (broken) test::writeFile(dir / "high" / (formatHash(hash) + ".png"), std::string("not a png"));
        VramTextureHook hook;
        hook.packs.push_back(packOf("high", 5, dir / "high"));
        hook.packs.push_back(packOf("low", 1, dir / "low"));
        hook.onUpload(vram.data(), 0, 0, 4, 4);
        test::LogCapture log;
        const uint16_t texel = hook.Texel(vram.data(), 1, 1, 2, 0, 0, 0, 0x1111, 0, 0, 1);
        // A second fetch from the same upload must add no warning, no load and no count.
        hook.Texel(vram.data(), 2, 2, 2, 0, 0, 0, 0x1111, 0, 0, 1);
        log.text();
        EXPECT_EQ(texel, broken ? 0x7C00 : 0x001F);
        EXPECT_EQ(hook.replacedCount, 1u);
        EXPECT_EQ(log.count("[WARN ] [TextureHook] Texture " + formatHash(hash) +
                            " in mod low ignored (lower priority than high)"),
                  broken ? 0u : 1u);
        EXPECT_EQ(log.count("Failed to load"), broken ? 1u : 0u);

        // One pixel drawn over the texture shows VRAM again; the rest stays replaced.
        hook.invalidate(1, 1, 1, 1);
        // The invalidated pixel returns the VRAM colour passed in.
        EXPECT_EQ(hook.Texel(vram.data(), 1, 1, 2, 0, 0, 0, 0x1111, 0, 0, 1), 0x1111);
        EXPECT_EQ(hook.Texel(vram.data(), 1, 2, 2, 0, 0, 0, 0x1111, 0, 0, 1), texel);
    }
}

TEST(VramTextureHookTest, FourBitTextureMapsToItsTexels) {
    // 16 x 16 halfwords of 4-bit texels are 64 x 16 texels; a 256 x 64 picture
    // gives each texel 4 x 4 HD pixels, whose centre points scale 4 picks.
    test::TempDir dir;
    std::vector<uint16_t> vram = test::patternVram(kSeed);
    const uint32_t hash = hashVramRect(vram.data(), 640, 256, 16, 16);
    std::vector<uint8_t> picture(256 * 64 * 4);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            uint8_t* p = &picture[(y * 256 + x) * 4];
            p[0] = static_cast<uint8_t>(x * 8 % 256);  // red: HD column mod 32
            p[1] = static_cast<uint8_t>(y * 8 % 256);  // green: HD row mod 32
            p[2] = static_cast<uint8_t>(x / 32 * 8);   // blue: HD column / 32
            p[3] = 255;
        }
    ASSERT_TRUE(writePngFile((dir / (formatHash(hash) + ".png")).string(), 256, 64, picture.data()));
    VramTextureHook hook;
    hook.packs.push_back(packOf("m", 0, dir.path()));
    hook.onUpload(vram.data(), 640, 256, 16, 16);
    // Texel 37 of row 9 is halfword 9, place 1; sub-texel (2, 3) of 4 is HD (150, 39).
    const uint16_t texel = hook.Texel(vram.data(), 649, 265, 0, 1, 0, 0, 0x0001, 2, 3, 4);
    EXPECT_EQ(texel & 0x1F, 150u % 32);
    EXPECT_EQ((texel >> 5) & 0x1F, 39u % 32);
    EXPECT_EQ(texel >> 10, 150u / 32);
}

}  // namespace
}  // namespace zevrik
