// Booting: discs of every image kind through SYSTEM.CNF and the known boot
// names, the stack setting, the PS-X EXE loader's edge cases and the trace
// opened at boot; and a guest program that drives the wired devices.
#include <gtest/gtest.h>

#include <cstring>

#include "core/engine/psx_exe.h"
#include "core/disc/disc_fixture.h"
#include "engine_fixture.h"

namespace zevrik::test {
namespace {

// A PS-X EXE made here: header fields by offset, then `payload`.
std::vector<uint8_t> makeExe(uint32_t pc, uint32_t textAddress, uint32_t textSize, const std::vector<uint8_t>& payload,
                             uint32_t stackBase = 0, uint32_t stackSize = 0, uint32_t fillAddress = 0,
                             uint32_t fillSize = 0, uint32_t gp = 0) {
    // The buffer is a 2048-byte header followed by the payload. textSize is written as given
    // rather than taken from the payload, so a case can claim more bytes than the file holds.
    // Fields not passed stay zero; a stack base of 0 lets the Engine's default stack apply, as
    // ExecutableStackAndDefaultStack shows.
    std::vector<uint8_t> exe(2048 + payload.size(), 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(exe.data() + at, &v, 4); };
    put(0x10, pc);
    put(0x14, gp);
    put(0x18, textAddress);
    put(0x1C, textSize);
    put(0x28, fillAddress);
    put(0x2C, fillSize);
    put(0x30, stackBase);
    put(0x34, stackSize);
    std::copy(payload.begin(), payload.end(), exe.begin() + 2048);
    return exe;
}

// TearDown clears any trace path a test set and shuts the Engine down; shutdown is what closes an
// open trace sink, as TraceIsOpenedAtBootAndClosedAtShutdown checks.
class BootTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine.init(EngineConfig{});  // with the HLE kernel
    }
    void TearDown() override {
        engine.traceOutputPath.clear();
        engine.shutdown();
        EngineTest::TearDown();
    }

    // A disc holding `files`, in the given format ("iso", "mode2", or "cue"
    // for a raw image with its cue sheet); returns the path to boot.
    std::string makeDisc(const std::map<std::string, std::vector<uint8_t>>& files, const std::string& kind) {
        // Each kind gets its own folder under the temp dir, so one test can make several discs:
        // the files go under src and the image beside them.
        const std::filesystem::path folder = dir / kind;
        writeTree(folder / "src", files);
        // Both mode2 and cue produce a raw mode2 image; only iso uses the iso format.
        std::vector<std::string> args = {"--src", (folder / "src").string(), "--format",
                                         kind == "iso" ? "iso" : "mode2"};
        std::string image = (folder / (kind == "iso" ? "disc.iso" : "disc.bin")).string();
        std::string boot = image;
        // For a cue disc the cue sheet is written with --cue, and its path, not the image's, is
        // what gets booted.
        if (kind == "cue") {
            boot = (folder / "disc.cue").string();
            args.insert(args.end(), {"--cue", boot});
        }
        args.push_back(image);
        std::string output;
        // A failing mkdisc is reported with its output but does not stop the test here.
        EXPECT_EQ(mkdisc(args, &output), 0) << output;
        return boot;
    }

    TempDir dir;
};

TEST_F(BootTest, BootsAGuestProgramFromEveryImageKindThroughSystemCnf) {
    if (!guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    const std::vector<uint8_t> hello = readFile(guestProgram("hello"));
    for (const char* kind : {"iso", "mode2", "cue"}) {
        SCOPED_TRACE(kind);
        const std::string path = makeDisc(
            {{"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\HELLO.EXE;1\r\nTCB = 4\r\nSTACK = 801FFF00\r\n")},
             {"HELLO.EXE", hello}},
            kind);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(engine.bootDisc(path));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(engine.state, EngineState::Running);
        // HELLO.EXE is not among the known boot names, so no disc is recognised: discId stays
        // empty and no Recognized line is logged.
        EXPECT_EQ(engine.discId, "");
        EXPECT_EQ(log.find("Recognized"), std::string::npos);
        EXPECT_NE(log.find("Boot sequence completed. Engine state: RUNNING. Entry Point: 0x"), std::string::npos);
        // The STACK line of SYSTEM.CNF, read as hex, becomes the default stack.
        EXPECT_EQ(engine.defaultStack, 0x801FFF00u);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(runUntilDone(10));
        testing::internal::GetCapturedStdout();
        // Result word 1 holds 42 once the hello program has finished.
        EXPECT_EQ(result(1), 42u);
    }
}

TEST_F(BootTest, MissingBootFileFallsBackToAKnownExecutable) {
    if (!guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    const std::vector<uint8_t> hello = readFile(guestProgram("hello"));
    // The BOOT line names a file the disc lacks, while SLPM_896.08 is one of the known boot names,
    // so the boot falls back to that file and recognises the disc by it.
    const std::string path = makeDisc(
        {{"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\MISSING.EXE;1\r\n")}, {"SLPM_896.08", hello}}, "iso");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(engine.bootDisc(path));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("SYSTEM.CNF BOOT unusable; booting known executable SLPM_896.08"), std::string::npos) << log;
    // The known-disc table gives SLPM-89608 disc number 0, which the log prints as '?'.
    EXPECT_NE(log.find("Recognized Kalidor 2 AV disc SLPM-89608 (JP, Drennic Best Collection, disc ? of 2)"),
              std::string::npos)
        << log;
    EXPECT_EQ(engine.discId, "SLPM-89608");
    // Without a STACK line the default stack stays kDefaultStack.
    EXPECT_EQ(engine.defaultStack, Engine::kDefaultStack);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(runUntilDone(10));
    testing::internal::GetCapturedStdout();
}

TEST_F(BootTest, KnownDiscIsRecognisedWithItsNumber) {
    const std::string path = makeDisc(
        {{"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\SLUS_094.27;1\r\nSTACK=0\r\n")},
         {"SLUS_094.27", makeExe(0x80010000, 0x80010000, 8, {0, 0, 0, 0, 0, 0, 0, 0})}},
        "iso");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(engine.bootDisc(path));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Recognized Kalidor 2 AV disc SLUS-09427 (US, Standard, disc 1 of 2)"), std::string::npos);
    EXPECT_EQ(engine.discId, "SLUS-09427");
    // STACK=0 leaves the default stack unchanged, and the executable names no stack of its own, so
    // sp starts at kDefaultStack.
    EXPECT_EQ(engine.defaultStack, Engine::kDefaultStack);
    EXPECT_EQ(engine.cpu.regs[29], Engine::kDefaultStack);
}

TEST_F(BootTest, FailuresAreOneLineAndLeaveTheStateAlone) {
    // The state is set by hand so that the failed disc boots can be seen to leave it as it was.
    engine.state = EngineState::Ready;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.bootDisc((dir / "absent.cue").string()));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Failed to open optical disc image: "), std::string::npos);

    // A readable disc with neither a SYSTEM.CNF nor a known boot name has no executable to read.
    const std::string path = makeDisc({{"README.TXT", bytesOf("no executable here")}}, "iso");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.bootDisc(path));
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Failed to read boot executable from disc image."), std::string::npos);
    EXPECT_EQ(engine.state, EngineState::Ready);

    // A bad executable: the reset happened, the state is Ready.
    engine.state = EngineState::Running;
    // 4096 bytes are enough for the header, so the failure comes from the magic check, and both
    // that line and the load-failure line are logged.
    const std::vector<uint8_t> bad(4096, 0xAB);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.bootExecutable(bad.data(), bad.size()));
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Invalid PS-X EXE magic identifier."), std::string::npos);
    EXPECT_NE(log.find("Failed to parse and load PS-X executable into RAM."), std::string::npos);
    EXPECT_EQ(engine.state, EngineState::Ready);
}

TEST_F(BootTest, ExecutableStackAndDefaultStack) {
    // With no stack in the header, sp and fp take whatever defaultStack holds, here a value other
    // than kDefaultStack.
    engine.defaultStack = 0x801FF800;
    const std::vector<uint8_t> noStack = makeExe(0x80010000, 0x80010000, 4, {0, 0, 0, 0});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(engine.bootExecutable(noStack.data(), noStack.size()));
    EXPECT_EQ(engine.cpu.regs[29], 0x801FF800u);
    EXPECT_EQ(engine.cpu.regs[30], 0x801FF800u);

    // Stack base 0x80100000 with size 0x8000 puts sp and fp at their sum, 0x80108000, and gp comes
    // from the header's gp field.
    const std::vector<uint8_t> ownStack =
        makeExe(0x80010000, 0x80010000, 4, {0, 0, 0, 0}, 0x80100000, 0x8000, 0, 0, 0x80090000);
    ASSERT_TRUE(engine.bootExecutable(ownStack.data(), ownStack.size()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine.cpu.regs[29], 0x80108000u);
    EXPECT_EQ(engine.cpu.regs[30], 0x80108000u);
    EXPECT_EQ(engine.cpu.regs[28], 0x80090000u);
    EXPECT_EQ(engine.cpu.pc, 0x80010000u);
    // nextPc is one instruction past the entry point, as after a jump to it.
    EXPECT_EQ(engine.cpu.nextPc, 0x80010004u);
}

// The loader on its own: payload and fill ranges, including ranges whose end
// only fits in RAM when computed in 32 bits.
TEST(PsxExeLoader, RangesAreCheckedWithoutWrapAround) {
    struct Case {
        const char* name;
        std::vector<uint8_t> exe;
        uint32_t probe;   // RAM offset looked at afterwards
        uint8_t expect;   // its byte (RAM starts filled with 0x55)
        const char* log;  // a line the load must write
    };
    // Sixteen bytes of 0xA1 let the probes tell written bytes from the 0x55 fill.
    const std::vector<uint8_t> payload(16, 0xA1);
    // Header only claims 64 bytes but the file has none, so 0 bytes load. Size beyond file claims
    // 1 MB and loads only the 16 present, ending at offset 0x1000F with 0x10010 untouched. The
    // payload at 0x1FFFF8 would reach 0x200008 and the fill at 0x1FFF00 would reach 0x200100; both
    // are refused and leave their first byte at 0x55.
    const Case cases[] = {
        {"header only", makeExe(0x80010000, 0x80010000, 64, {}), 0x10000, 0x55,
         "Loaded 0 bytes into RAM at offset 0x"},
        {"size beyond file", makeExe(0x80010000, 0x80010000, 0x100000, payload), 0x1000F, 0xA1, "Loaded 16 bytes"},
        {"size beyond file, tail untouched", makeExe(0x80010000, 0x80010000, 0x100000, payload), 0x10010, 0x55,
         "Loaded 16 bytes"},
        {"payload past RAM end", makeExe(0x80010000, 0x801FFFF8, 16, payload), 0x1FFFF8, 0x55,
         "Payload exceeds physical RAM buffer size."},
        {"fill", makeExe(0x80010000, 0x80010000, 0, {}, 0, 0, 0x80020000, 0x100), 0x200FF, 0x00, "Parsed PS-X EXE"},
        {"fill past RAM end", makeExe(0x80010000, 0x80010000, 0, {}, 0, 0, 0x801FFF00, 0x200), 0x1FFF00, 0x55,
         "Memfill range exceeds physical RAM buffer size."},
        {"fill wrapping in 32 bits", makeExe(0x80010000, 0x80010000, 0, {}, 0, 0, 0x801FF000, 0xFFE01000), 0x1FF000,
         0x55, "Memfill range exceeds physical RAM buffer size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh RAM filled with 0x55 for each case, so a probe sees only this case's writes.
        std::vector<uint8_t> ram(Engine::kRamSize, 0x55);
        CpuContext cpu;
        PsxExeInfo info;
        testing::internal::CaptureStdout();
        // Each case, the refused ranges included, returns true, marks the info loaded and takes pc
        // from the header: an out-of-range payload or fill is logged, not fatal.
        EXPECT_TRUE(loadPsxExe(c.exe.data(), c.exe.size(), cpu, ram, info));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        // For the wrapping fill, offset 0x1FF000 plus 0xFFE01000 is 0x100000000, which is 0 in 32
        // bits and would look in range; the probe still holding 0x55 shows the end is not computed
        // that way.
        EXPECT_EQ(ram[c.probe], c.expect);
        EXPECT_EQ(info.loaded, 1);
        EXPECT_EQ(cpu.pc, 0x80010000u);
    }
}

TEST(PsxExeLoader, RefusesShortBuffersBeforeLookingAtTheMagic) {
    std::vector<uint8_t> ram(Engine::kRamSize, 0);
    CpuContext cpu;
    PsxExeInfo info;
    const std::vector<uint8_t> small(100, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loadPsxExe(small.data(), small.size(), cpu, ram, info));
    // A null buffer with a large enough size is refused with the same message, before the magic is
    // read, so no line from either call mentions the magic.
    EXPECT_FALSE(loadPsxExe(nullptr, 4096, cpu, ram, info));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Buffer too small to contain a PS-X EXE header."), std::string::npos);
    EXPECT_EQ(log.find("magic"), std::string::npos);
    EXPECT_EQ(info.loaded, 0);

    std::vector<uint8_t> wrong = makeExe(0x80010000, 0x80010000, 0, {});
    // A header of the right size with one wrong magic byte gets past the size check and fails at
    // the magic.
    wrong[0] = 'X';
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loadPsxExe(wrong.data(), wrong.size(), cpu, ram, info));
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Invalid PS-X EXE magic identifier."), std::string::npos);
    EXPECT_EQ(info.loaded, 0);
}

TEST_F(BootTest, TraceIsOpenedAtBootAndClosedAtShutdown) {
    const std::vector<uint8_t> exe = makeExe(0x80010000, 0x80010000, 8, {0xFF, 0xFF, 0x00, 0x10, 0, 0, 0, 0});
    // Setting traceOutputPath before the boot is what makes the boot open the trace sink.
    engine.traceOutputPath = (dir / "trace.jsonl").string();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(engine.bootExecutable(exe.data(), exe.size()));
    ASSERT_NE(engine.traceSink, nullptr);
    engine.runFrame();
    engine.shutdown();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine.traceSink, nullptr);
    const std::vector<uint8_t> bytes = readFile(dir / "trace.jsonl");
    const std::string text(bytes.begin(), bytes.end());
    // The vsync event comes from the frame and the quit reason from shutdown, which also closes
    // and clears the sink.
    EXPECT_NE(text.find("\"ev\":\"vsync\""), std::string::npos);
    EXPECT_NE(text.find("\"reason\":\"quit\""), std::string::npos);

    // A folder in place of the file: one ERROR line, the boot goes on.
    engine.init(EngineConfig{});
    engine.traceOutputPath = dir.path().string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(engine.bootExecutable(exe.data(), exe.size()));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open trace output "), std::string::npos);
    EXPECT_EQ(engine.traceSink, nullptr);
}

// A program that installs its own exception handler, booted with the HLE
// kernel, which serves the exception vector itself: the faults are logged
// and skipped, and the software interrupt that nobody clears is taken again
// at once after every kernel return, with no guest time passing. The frame
// still ends: the Engine stops with one ERROR line.
TEST_F(BootTest, GuestTakingExceptionsWithoutEndStillEndsItsFrame) {
    if (!guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    const std::string path = makeDisc({{"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\EXC.EXE;1\r\n")},
                                       {"EXC.EXE", readFile(guestProgram("cpu_exceptions"))}},
                                      "iso");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(engine.bootDisc(path));
    engine.runFrame();
    // The second runFrame shows the Engine stopped during the first: frameCounter stays 1.
    engine.runFrame();
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine.state, EngineState::Stopped);
    EXPECT_EQ(engine.frameCounter, 1u) << "the stopped Engine runs no second frame";
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("[ENGINE] guest time stands still"), 1u) << err;
    // Three faults are logged, one each for the overflowing ADD, the unaligned load and the
    // unaligned store, while the stall line comes only once.
    EXPECT_EQ(count("[HLE] unhandled CPU exception code "), 3u) << err;  // overflow, load, store
    EXPECT_EQ(result(3), 0x11111111u) << "the ADD that overflowed left its destination";
    EXPECT_EQ(result(7), 0x22222222u) << "the unaligned LW loaded nothing";
    EXPECT_EQ(result(9), 0u) << "the unaligned SW stored nothing";
    EXPECT_EQ(result(12), 0u) << "the program is still at its interrupt";
}

// GPU, DMA, CD-ROM, SPU and a root counter together, booted from a raw image.
TEST_F(BootTest, GuestProgramDrivesTheWiredDevices) {
    if (!guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    const std::string path = makeDisc({{"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\MACHINE.EXE;1\r\n")},
                                       {"MACHINE.EXE", readFile(guestProgram("machine_devices"))}},
                                      "mode2");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(engine.bootDisc(path));
    const bool done = runUntilDone(60);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done);
    EXPECT_EQ(result(2), 1u) << std::hex << result(3);
    // Bits 1, 2 and 3 together are 0x0E.
    EXPECT_EQ(result(4), (1u << 1) | (1u << 2) | (1u << 3)) << "data ready, complete, acknowledge";
    EXPECT_EQ(result(5), 0x03E0u) << "green over red at (20, 20)";
    // VRAM is indexed as y * 1024 + x, so these are the pixels at (20, 20) and (46, 46).
    EXPECT_EQ(engine.gpu.vram[20 * 1024 + 20], 0x03E0u);
    EXPECT_EQ(engine.gpu.vram[46 * 1024 + 46], 0x001Fu) << "the fill outside the triangle";
    EXPECT_EQ(result(6), 64u);
    EXPECT_EQ(result(7), 1u);
    EXPECT_EQ(result(8), 0x0Cu);
}

}  // namespace
}  // namespace zevrik::test
