// The kernel's file services in the running machine: a guest program booted
// from a disc reads a disc file and creates, writes, lists and reads files on
// the memory card in slot 0; the card file on the host is checked afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bios/hle_bios.h"
#include "core/disc/disc_fixture.h"
#include "engine_fixture.h"

namespace zevrik::test {
namespace {

// This is -1 as an unsigned word, the value a failed call leaves (the log shows "-> -1").
constexpr uint32_t kFailed = 0xFFFFFFFF;
constexpr uint32_t kDiscBuffer = 0x80100000;
// The clipped read at offset 4900 lands here, apart from the full read at kDiscBuffer.
constexpr uint32_t kDiscTail = 0x80101000;
// Directory entries found on the card are stored here, 40 bytes apart.
constexpr uint32_t kEntries = 0x80103000;
constexpr size_t kFrame = MemoryCard::kFrameSize;
// Card block b starts at b * kBlock in the image. Its directory frame is at b * kFrame inside
// block 0.
constexpr size_t kBlock = 8192;

class EngineFilesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // This init follows the base one and replaces its kernel-less set-up.
        engine.init(EngineConfig{});  // with the HLE kernel
    }
    void TearDown() override {
        // The card lives on the test's stack, so the kernel's pointers are cleared before reset.
        engine.hleBios->cards[0] = engine.hleBios->cards[1] = nullptr;
        engine.reset();
        engine.disc.close();
        EngineTest::TearDown();
    }

    // Reads four bytes in host byte order; the offset must leave four bytes in range.
    uint32_t word(const std::vector<uint8_t>& bytes, size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    // Stops at the first NUL or after max bytes, whichever comes first.
    std::string text(const uint8_t* bytes, size_t max) {
        return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), max));
    }

    TempDir dir;
};

TEST_F(EngineFilesTest, GuestReadsDiscFilesAndWritesListsAndReadsCardFiles) {
    if (!guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    std::vector<uint8_t> blob(5000);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    // SYSTEM.CNF names the guest program as the boot file, so bootDisc runs it from the disc.
    writeTree(dir / "src", {{"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\BIOSFILE.EXE;1\r\n")},
                            {"BIOSFILE.EXE", readFile(guestProgram("bios_files"))},
                            {"DATA/BLOB.BIN", blob}});
    std::string output;
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), "--format", "mode2", (dir / "disc.bin").string()}, &output), 0)
        << output;

    const std::filesystem::path cardPath = dir / "card0.mcd";
    MemoryCard card;
    std::string error;
    ASSERT_TRUE(card.open(cardPath.string(), &error)) << error;

    // The captured output is matched against the [BIOS] log lines and printed if a check fails.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(engine.bootDisc((dir / "disc.bin").string()));
    engine.memoryCards[0] = &card;  // the front end's wiring after boot
    engine.hleBios->cards[0] = &card;
    const bool done = runUntilDone(10);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done) << log;

    // The disc file.
    EXPECT_EQ(result(2), 2u) << "first descriptor";
    // The first read starts at offset 1000 and returns a full 2048 bytes.
    EXPECT_EQ(result(3), 1000u);
    EXPECT_EQ(result(4), 2048u);
    EXPECT_EQ(std::memcmp(engine.ram.data() + (kDiscBuffer & Engine::kRamMask), blob.data() + 1000, 2048), 0);
    EXPECT_EQ(result(5), 4900u);
    // Only 5000 - 4900 = 100 bytes remain past the offset.
    EXPECT_EQ(result(6), 100u) << "clipped at the end of the file";
    EXPECT_EQ(std::memcmp(engine.ram.data() + (kDiscTail & Engine::kRamMask), blob.data() + 4900, 100), 0);
    EXPECT_EQ(result(7), 0u);
    EXPECT_EQ(result(8), kFailed) << "read after close";
    EXPECT_EQ(result(9), kFailed) << "missing file";
    EXPECT_NE(log.find("[BIOS] open('cdrom:/DATA/BLOB.BIN') -> fd=2"), std::string::npos) << log;
    EXPECT_NE(log.find("[BIOS] open('cdrom:\\NOPE.BIN') failed -> -1"), std::string::npos) << log;

    // The card files, the async write's events and the directory search.
    EXPECT_EQ(result(10), 3u);
    EXPECT_EQ(result(11), 256u);
    EXPECT_EQ(result(12), 0u);
    EXPECT_EQ(result(13), 4u);
    EXPECT_EQ(result(14), 0u) << "an async write answers 0";
    EXPECT_EQ(result(15), 0u);
    EXPECT_EQ(result(16), 1u) << "hardware end-of-I/O event";
    EXPECT_EQ(result(17), 1u) << "BIOS end-of-I/O event";
    EXPECT_EQ(result(18), kEntries);
    // The second match sits one 40-byte entry after the first.
    EXPECT_EQ(result(19), kEntries + 40);
    EXPECT_EQ(result(20), 0u) << "no third match";
    EXPECT_EQ(result(21), 1u) << "firstfile on a card delivers end of I/O";
    EXPECT_EQ(result(22), kBlock);
    EXPECT_EQ(result(23), 5u);
    EXPECT_EQ(result(24), 256u);
    EXPECT_EQ(result(25), 1u) << "read back what was written";
    EXPECT_EQ(result(26), 0u) << "empty slot 1";
    EXPECT_EQ(result(27), 1u) << "time-out event from the empty slot";
    const uint8_t* entries = engine.ram.data() + (kEntries & Engine::kRamMask);
    EXPECT_EQ(text(entries, 20), "ZEVRIK01");
    EXPECT_EQ(text(entries + 40, 20), "ZEVRIK02");
    // The entry's first byte matches the 0x51 in the card's directory frame checked below.
    EXPECT_EQ(entries[20], 0x51);
    EXPECT_EQ(entries[32], 1) << "first block";
    EXPECT_EQ(entries[40 + 32], 2);
    EXPECT_NE(log.find("[BIOS] open('bu00:ZEVRIK01', 10200h) -> 3"), std::string::npos) << log;

    // The frame's end wrote the card to its file: re-read it from the host.
    EXPECT_EQ(card.dirty, 0);
    const std::vector<uint8_t> file = readFile(cardPath);
    ASSERT_EQ(file.size(), MemoryCard::kImageSize);
    std::vector<uint8_t> written(256);
    for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<uint8_t>(i * 3 + 1);
    struct Entry {
        uint32_t block;
        const char* name;
        size_t dataOffset;
        size_t dataSize;
    };
    for (const Entry& e : {Entry{1, "ZEVRIK01", 0, 256}, Entry{2, "ZEVRIK02", 128, 128}}) {
        SCOPED_TRACE(e.name);
        // The directory frame for block b sits at b * kFrame.
        const uint8_t* frame = file.data() + e.block * kFrame;
        EXPECT_EQ(frame[0], 0x51);
        EXPECT_EQ(word(file, e.block * kFrame + 4), kBlock);
        // Bytes 8 and 9 hold 0xFFFF, little-endian.
        EXPECT_EQ(frame[8] | frame[9] << 8, 0xFFFF) << "one block";
        EXPECT_EQ(text(frame + 10, 20), e.name);
        uint8_t check = 0;
        // XOR over every byte of the frame, including its check byte, must come to 0.
        for (size_t i = 0; i < kFrame; ++i) check ^= frame[i];
        EXPECT_EQ(check, 0);
        // ZEVRIK01 holds written[0..256) and ZEVRIK02 holds written[128..256), each at the start
        // of its block.
        EXPECT_EQ(std::memcmp(file.data() + e.block * kBlock, written.data() + e.dataOffset, e.dataSize), 0);
    }
    EXPECT_EQ(file[3 * kFrame] & 0xF0, 0xA0) << "block 3 still free";
    // The host file must equal the in-memory image byte for byte.
    EXPECT_EQ(file, card.image);
}

}  // namespace
}  // namespace zevrik::test
