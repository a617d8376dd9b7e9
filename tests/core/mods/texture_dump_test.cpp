/*
 * Checks that recognised uploads are dumped as PNG files. With dumpFolder set, a fetched texel of
 * an upload leads to its picture being written, using the depth and CLUT of that fetch, under the
 * name <hash>_<bits>bit_<W>x<H>.png. A python script rebuilds hash and colours from the same VRAM
 * saved to a file, and pngcheck validates each file. Further cases show that each upload is
 * written at most once and that a failed write is not tried again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/mods/vram_texture_hook.h"
#include "core/util/png.h"
#include "mods_test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

// Gives the index of the halfword at column x and row y of the 1024 x 512 VRAM, wrapping both
// ways: at(1025, 512) is at(1, 0), which is 1.
uint32_t at(uint32_t x, uint32_t y) { return (y & 511) * 1024 + (x & 1023); }

// Reads each dump back and compares it with the colours python derives from
// the VRAM: "file depth x y w h clutX clutY" per argument after the VRAM.
const char* kCheckScript = R"PY(
vram = read_vram(sys.argv[1])
def widen(v): return (v << 3) | (v >> 2)
for spec in sys.argv[2:]:
    name, depth, x, y, w, h, cx, cy = spec.split()
    depth, x, y, w, h, cx, cy = map(int, (depth, x, y, w, h, cx, cy))
    p = {0: 4, 1: 2}.get(depth, 1)
    W, H, rgba = read_png_rgba(name)
    assert (W, H) == (p * w, h), (name, W, H)
    bits = {0: 4, 1: 8}.get(depth, 15)
    assert os.path.basename(name) == '%08X_%dbit_%dx%d.png' % (vram_hash(vram, x, y, w, h), bits, W, H), name
    want = bytearray()
    for i in range(H):
        for k in range(W):
            half = vram[((y + i) & 511) * 1024 + ((x + k // p) & 1023)]
            if depth == 0:
                c = vram[(cy & 511) * 1024 + ((cx + ((half >> ((k & 3) * 4)) & 15)) & 1023)]
            elif depth == 1:
                c = vram[(cy & 511) * 1024 + ((cx + ((half >> ((k & 1) * 8)) & 255)) & 1023)]
            else:
                c = half
            want += bytes([widen(c & 31), widen((c >> 5) & 31), widen((c >> 10) & 31), 0 if c == 0 else 255])
    assert rgba == bytes(want), name
    print('checked', os.path.basename(name))
)PY";

TEST(TextureDumpTest, DumpsMatchPythonAndPngcheck) {
    test::TempDir dir;
    std::vector<uint16_t> vram = test::patternVram(0xD0);
    // CLUT rows with the colours that matter: transparent, opaque black.
    vram[at(0, 480)] = 0x0000;
    vram[at(1, 480)] = 0x8000;
    // These two lie inside the 15-bit upload, which covers columns 1000 to 1039 and so wraps onto
    // columns 0 to 15, so its direct colours include both 0 and 0x8000.
    vram[at(1000 + 3, 500)] = 0x0000;
    vram[at(1000 + 4, 500)] = 0x8000;
    // Column 2 of row 501 is in the wrapped part of that upload.
    vram[at(2, 501)] = 0x7FFF;
    test::writeVram(dir / "vram.bin", vram);

    VramTextureHook hook;
    hook.dumpFolder = (dir / "dumps" / "nested").string();
    // The depth in each file name comes from the fetches below. 64 x 256 halfwords hold 256 x 256
    // four-bit texels, and 32 x 8 halfwords hold 64 x 8 eight-bit ones.
    hook.onUpload(vram.data(), 640, 0, 64, 256);
    hook.onUpload(vram.data(), 100, 0, 32, 8);
    hook.onUpload(vram.data(), 1000, 500, 40, 20);
    // Texel's arguments after the VRAM are column, row, depth, place within the halfword, CLUT x
    // and y, the VRAM colour, sub-texel x and y, and the scale. With no packs, the colour comes
    // back unchanged.
    EXPECT_EQ(hook.Texel(vram.data(), 650, 10, 0, 3, 0, 480, 0x1234, 0, 0, 1), 0x1234);
    // 256 entries from column 1000 run past column 1023, and the script reads them wrapped to the
    // start of row 481.
    hook.Texel(vram.data(), 105, 5, 1, 1, 1000, 481, 0x1234, 0, 0, 1);   // CLUT wraps the row end
    hook.Texel(vram.data(), 1, 2, 2, 0, 0, 0, 0x1234, 0, 0, 1);         // wraps both ways
    EXPECT_EQ(hook.dumpedCount, 3u);

    // Names are rebuilt from each upload's hash with formatHash, the same value the script
    // recomputes with vram_hash.
    auto file = [&](uint32_t index, const char* suffix) {
        return (fs::path(hook.dumpFolder) / (formatHash(hook.uploads[index].hash) + suffix)).string();
    };
    const std::string four = file(0, "_4bit_256x256.png");
    const std::string eight = file(1, "_8bit_64x8.png");
    const std::string fifteen = file(2, "_15bit_40x20.png");
    for (const std::string& name : {four, eight, fifteen}) {
        ASSERT_TRUE(fs::exists(name)) << name;
        EXPECT_EQ(test::runCommand("pngcheck -q '" + name + "'"), 0) << name;
    }
    std::string output;
    // Each argument after the VRAM file reads "file depth x y w h clutX clutY"; the 15-bit one
    // passes a CLUT it does not use.
    ASSERT_EQ(test::runPngPython(kCheckScript,
                                 {(dir / "vram.bin").string(), four + " 0 640 0 64 256 0 480",
                                  eight + " 1 100 0 32 8 1000 481", fifteen + " 2 1000 500 40 20 0 0"},
                                 &output),
              0)
        << output;
    // The script prints a line per file after comparing it, so the last name appearing shows all
    // three were compared.
    EXPECT_EQ(output.find("checked " + fs::path(fifteen).filename().string()) != std::string::npos, true);
}

// A second CLUT for an upload already written adds no file. Neither does the identical upload sent
// again to the same place, which finds the same entry.
TEST(TextureDumpTest, EachUploadIsDumpedOnce) {
    test::TempDir dir;
    std::vector<uint16_t> vram = test::patternVram(0xD1);
    VramTextureHook hook;
    hook.dumpFolder = dir.path().string();
    hook.onUpload(vram.data(), 0, 0, 16, 16);
    hook.Texel(vram.data(), 3, 3, 1, 0, 0, 480, 0, 0, 0, 1);
    hook.Texel(vram.data(), 4, 4, 1, 0, 16, 481, 0, 0, 0, 1);  // another CLUT, same upload
    hook.onUpload(vram.data(), 0, 0, 16, 16);                  // the same upload again
    hook.Texel(vram.data(), 4, 4, 0, 0, 16, 481, 0, 0, 0, 1);
    EXPECT_EQ(hook.dumpedCount, 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A pixel with 5-bit red 31, green 1, blue 16 and the mask bit.
    vram[at(20, 20)] = 0x8000 | 16 << 10 | 1 << 5 | 31;
    hook.onUpload(vram.data(), 20, 20, 1, 1);
    hook.Texel(vram.data(), 20, 20, 2, 0, 0, 0, 0, 0, 0, 1);
    const auto image = readPngFile((dir / (formatHash(hook.uploads[1].hash) + "_15bit_1x1.png")).string());
    ASSERT_TRUE(image);
    // Widening 5 bits with (v << 3) | (v >> 2) gives 255 for red 31, 8 for green 1 and 132 for
    // blue 16. Alpha is 255 because the halfword is not 0, and the mask bit changes no channel.
    EXPECT_EQ(image->pixels, (std::vector<uint8_t>{255, 8, 132, 255}));
}

// A regular file where the dump folder should be makes the write fail. Nothing counts as dumped,
// yet the upload is marked, so later fetches do not try again.
TEST(TextureDumpTest, FailedDumpIsNotRetried) {
    test::TempDir dir;
    test::writeFile(dir / "taken", std::string("a file where the folder should be"));
    std::vector<uint16_t> vram = test::patternVram(0xD2);
    VramTextureHook hook;
    hook.dumpFolder = (dir / "taken").string();
    hook.onUpload(vram.data(), 0, 0, 4, 4);
    hook.Texel(vram.data(), 1, 1, 2, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(hook.dumpedCount, 0u);
    EXPECT_EQ(hook.uploads[0].dumped, 1u);

    // Without a dump folder nothing is marked or written.
    VramTextureHook quiet;
    quiet.onUpload(vram.data(), 0, 0, 4, 4);
    quiet.Texel(vram.data(), 1, 1, 2, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(quiet.uploads[0].dumped, 0u);
}

}  // namespace
}  // namespace zevrik
