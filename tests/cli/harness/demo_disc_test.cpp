// The project's demo disc as built: what the boot and the guest program find
// on it, read through the core's disc reader and ffmpeg's XA decoder.

#include <gtest/gtest.h>

#include "core/disc/disc_image.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

TEST(DemoDisc, BootsDemoExeAndHoldsItsTextureAndXaMusic) {
    DiscImage disc;
    ASSERT_TRUE(disc.openImage(ZEVRIK_DEMO_CUE));
    EXPECT_EQ(disc.bootExecutablePath(), "DEMO.EXE");
    std::vector<uint8_t> exe;
    ASSERT_TRUE(disc.readFile("DEMO.EXE", exe));
    EXPECT_EQ(exe, test::readFile(test::guestProgram("demo")));
    std::vector<uint8_t> texture;
    ASSERT_TRUE(disc.readFile("TEXTURE.BIN", texture));
    EXPECT_EQ(texture.size(), 64u * 64u * 2u);

    // MUSIC.XA's extent holds Mode 2 Form 2 audio sectors of file 1, the
    // eight channels in turn.
    const DiscFileEntry* music = nullptr;
    for (const auto& [name, entry] : disc.index) {
        if (name == "MUSIC.XA") music = &entry;
    }
    ASSERT_NE(music, nullptr);
    const uint32_t sectors = music->size / 2048;
    ASSERT_EQ(sectors, 320u);
    test::TempDir dir;
    std::vector<uint8_t> channel0;
    uint8_t raw[2352];
    for (uint32_t i = 0; i < sectors; ++i) {
        ASSERT_TRUE(disc.readRawSector(music->lba + i, raw));
        ASSERT_EQ(raw[16], 1) << i;           // file
        ASSERT_EQ(raw[17], i % 8) << i;       // channel
        ASSERT_EQ(raw[18], 0x64) << i;        // real-time Form 2 audio
        ASSERT_EQ(raw[19], 0x01) << i;        // stereo, 37.8 kHz, 4-bit
        if (raw[17] == 0) channel0.insert(channel0.end(), raw, raw + 2352);
    }
    test::writeFile(dir / "ch0.raw", channel0);
    const std::string wav = (dir / "ch0.wav").string();
    test::runCommand("ffmpeg -loglevel quiet -y -f psxstr -i '" + (dir / "ch0.raw").string() + "' '" + wav + "'");
    std::string out;
    ASSERT_EQ(test::runPython(R"(
import struct, sys, wave
w = wave.open(sys.argv[1])
f = w.readframes(w.getnframes())
v = struct.unpack('<%dh' % (len(f) // 2), f)
print(w.getnchannels(), w.getframerate(), w.getnframes(), max(v) > 3000, min(v) < -3000)
)", {wav}, &out), 0) << out;
    EXPECT_EQ(out, "2 37800 80640 True True\n");
}

}  // namespace
}  // namespace zevrik
