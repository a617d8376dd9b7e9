// The per-frame report, fed with a GPU, a CPU and RAM set up by hand.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/harness/harness_report.h"
#include "core/hw/cpu.h"
#include "core/hw/gpu.h"
#include "core/util/png.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

// The address table the report reads its scene words through; the tests poke those words into RAM.
const GuestAddressTable& kGuestTable = guestAddressTableFor("");

// Holds the parts of a machine the report reads; next() hands out pointers to these members, so a
// frame is valid only while its Machine lives.
struct Machine {
    Gpu gpu;
    CpuContext cpu;
    std::vector<uint8_t> ram = std::vector<uint8_t>(2097152);
    uint64_t frame = 0;
    uint64_t biosCalls = 0;
    bool running = true;

    // Stores a word little-endian; masking with 0x1FFFFF maps an address such as 0x800F0000 to RAM
    // offset 0x0F0000.
    void poke(uint32_t address, uint32_t value) {
        for (int i = 0; i < 4; ++i) ram[(address & 0x1FFFFF) + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // Frame numbers start at 1, so the first report lines carry the prefix "f1 "; the interrupt
    // values are fixed and show up in the status line.
    HarnessFrame next() {
        ++frame;
        HarnessFrame f;
        f.prefix = "f" + std::to_string(frame) + " ";
        f.frameCounter = frame;
        f.running = running;
        f.cpu = &cpu;
        f.gpu = &gpu;
        f.ram = &ram;
        f.irqStatus = 0x1;
        f.irqMask = 0xD;
        f.biosCalls = biosCalls;
        return f;
    }
};

// Options and streams are declared before the report, so they exist when the report is built with
// references to them; run() returns only what one frame printed.
struct Report {
    explicit Report(BootOptions opts = {}) : options(std::move(opts)), report(options, kGuestTable, out, err) {}
    std::string run(Machine& m, const std::vector<int16_t>& samples = {}) {
        report.frame(m.next(), samples);
        std::string text = out.str();
        out.str("");
        return text;
    }
    BootOptions options;
    std::ostringstream out;
    std::ostringstream err;
    HarnessReport report;
};

// The report starts with 0xDEADBEEF as the earlier value of each scene word, so the first frame
// reports the words it finds.
TEST(HarnessReport, FirstFrameReportsSceneWordsDisplayAndGte) {
    Machine m;
    m.poke(kGuestTable.sceneModeWord, 3);
    m.poke(kGuestTable.sceneRequestWord, 0x11);
    m.poke(kGuestTable.sceneRequestWord + 4, 0x80040000);
    // Control register 24 holds OFX in 16.16 fixed point, so 160 << 16 reads as 160.
    m.cpu.gte.writeControl(24, 160 << 16);
    // An OFY of -32768 is -0.5 in 16.16 fixed point.
    m.cpu.gte.writeControl(25, static_cast<uint32_t>(-32768));
    m.cpu.gte.writeControl(26, 0x10200);  // H reads back as an unsigned 16-bit number
    Report r;
    EXPECT_EQ(r.run(m),
              "f1 scene mode 0xDEADBEEF -> 0x00000003\n"
              "f1 scene request id 0xDEADBEEF -> 0x00000011 entry=0x80040000\n"
              "f1 display off start=(0,0) 320x240 15bpp NTSC\n"
              "f1 gte H=512 OFX=160 OFY=-0.5\n");
    // Nothing changed, so the second frame prints nothing.
    EXPECT_EQ(r.run(m), "");
    m.poke(kGuestTable.sceneModeWord, 4);
    EXPECT_EQ(r.run(m), "f3 scene mode 0x00000003 -> 0x00000004\n");

    // After a state load only later changes count.
    Report loaded;
    // Taking the current words as the earlier values means a report after a state load finds no
    // change on its first frame.
    loaded.report.takeSceneWords(m.ram);
    EXPECT_EQ(loaded.run(m).find("scene"), std::string::npos);
}

TEST(HarnessReport, DisplayStartsAreReportedOncePerMode) {
    Machine m;
    Report r;
    m.gpu.writeGp1(0x03000000);  // display on
    EXPECT_NE(r.run(m).find("f1 display on start=(0,0) 320x240 15bpp NTSC\n"), std::string::npos);
    // GP1 05h puts the display start's Y in bits 10 and up, here (0,240).
    m.gpu.writeGp1(0x05000000 | (240 << 10));
    EXPECT_EQ(r.run(m), "f2 display on start=(0,240) 320x240 15bpp NTSC\n");
    // Returning to (0,0) prints nothing, since that start was already reported with this mode.
    m.gpu.writeGp1(0x05000000);
    EXPECT_EQ(r.run(m), "");  // seen in this mode
    // A new mode makes the same start worth reporting again.
    m.gpu.writeGp1(0x08000000 | 0x3 | 0x4 | 0x8 | 0x10 | 0x20);  // 640 x 480, PAL, 24-bit, interlaced
    EXPECT_EQ(r.run(m), "f4 display on start=(0,0) 640x480 24bpp interlaced PAL\n");
}

TEST(HarnessReport, FirstSoundPolygonAndPicture) {
    Machine m;
    Report r;
    // All-zero samples are not counted as sound.
    EXPECT_EQ(r.run(m, {0, 0, 0, 0}).find("first"), std::string::npos);
    m.gpu.vram[5 * 1024 + 7] = 0x001F;  // visible once the display is on
    // The display is still off, so the red pixel is not a picture yet.
    EXPECT_EQ(r.run(m).find("first non-black"), std::string::npos);
    m.gpu.writeGp1(0x03000000);
    m.gpu.primitiveCount = 1;
    const std::string text = r.run(m, {0, 5});
    EXPECT_NE(text.find("f3 first non-silent SPU audio\n"), std::string::npos);
    EXPECT_NE(text.find("f3 first GP0 polygon drawn\n"), std::string::npos);
    EXPECT_NE(text.find("f3 first non-black display area (320x240)\n"), std::string::npos);
    EXPECT_TRUE(r.report.audio.empty());  // kept only for a WAV file
    // Each first is printed once, so later sound prints nothing.
    EXPECT_EQ(r.run(m, {1, 1}), "");
}

// bios_calls is the running total, followed by the increase since the last status line.
TEST(HarnessReport, StatusLineEverySixtyFramesAndAtTheEnd) {
    Machine m;
    m.cpu.pc = 0x80010000;
    m.cpu.setReg(31, 0x80020000);
    m.cpu.sr = 0x40000401;
    Report r;
    std::string lines;
    for (int i = 0; i < 130; ++i) {
        m.biosCalls += 2;
        lines += r.run(m);
    }
    EXPECT_NE(lines.find("f60 pc=0x80010000 ra=0x80020000 sr=0x40000401 istat=0x00000001 imask=0x0000000D "
                         "bios_calls=120 (+120) polys=0\n"),
              std::string::npos);
    EXPECT_NE(lines.find("f120 pc=0x80010000 ra=0x80020000 sr=0x40000401 istat=0x00000001 imask=0x0000000D "
                         "bios_calls=240 (+120) polys=0\n"),
              std::string::npos);
    // 130 is not a multiple of 60, so no status line is printed at frame 130.
    EXPECT_EQ(lines.find("f130 pc"), std::string::npos);
    m.running = false;
    // Once the machine stops, a status line is printed at the final frame anyway.
    EXPECT_NE(r.run(m).find("f131 pc=0x80010000"), std::string::npos);
}

TEST(HarnessReport, FramePicturesEveryNthFrame) {
    test::TempDir dir;
    Machine m;
    m.gpu.writeGp1(0x03000000);
    BootOptions options;
    options.dumpFrames = dir.path().string();
    options.every = 2;
    options.dumpAudio = "kept.wav";
    Report r(options);
    for (int i = 0; i < 5; ++i) r.run(m, {1, 2});
    EXPECT_TRUE(std::filesystem::exists(dir / "frame_000002.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "frame_000004.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "frame_000003.png"));
    // Because an audio file is asked for, five frames of two samples each are kept.
    EXPECT_EQ(r.report.audio.size(), 10u);
    auto png = readPngFile((dir / "frame_000004.png").string());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 320u);

    // "--every 0" writes none; a missing folder is reported and counted.
    BootOptions none = options;
    none.every = 0;
    none.dumpFrames = (dir / "none").string();
    Report quiet(none);
    for (int i = 0; i < 4; ++i) quiet.run(m);
    // A folder that does not exist gives no error when no frame is due.
    EXPECT_EQ(quiet.err.str(), "");
    BootOptions missing = options;
    missing.dumpFrames = (dir / "missing").string();
    Report failing(missing);
    for (int i = 0; i < 2; ++i) failing.run(m);
    // The Machine is shared, so this report sees frames 10 and 11; with every 2 only frame 10 is
    // due, and its failure is printed once and counted.
    EXPECT_EQ(failing.err.str(), "[BOOT] cannot write " + missing.dumpFrames + "/frame_000010.png\n");  // frames 9 and 10
    EXPECT_EQ(failing.report.failedPictures, 1u);
}

}  // namespace
}  // namespace zevrik
