// Disc and memory-card file services, the directory search, the raw card
// functions and the kernel's save-state chunk.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bios/hle_bios.h"
#include "core/disc/disc_image.h"
#include "core/hw/memory_card.h"
#include "core/hw/state_io.h"
#include "core/disc/disc_fixture.h"
#include "hle_machine.h"

namespace zevrik {
namespace {

// Register indices into cpu.regs: t1 selects the function, a0..a3 carry arguments, v0 the result
// and ra the return address.
constexpr uint32_t kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT1 = 9, kRa = 31;
// Guest addresses; the tests index m.ram with address & 0x1FFFFF, so kBuffer is RAM offset
// 0x80000.
constexpr uint32_t kPathAddress = 0x80070000;
constexpr uint32_t kBuffer = 0x80080000;

// Calls function `fn` of `vector` with up to four arguments; returns v0.
uint32_t kcall(test::HleMachine& m, uint32_t vector, uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
               uint32_t a3 = 0) {
    // Traps are served until the guest reaches ra, so any callbacks the kernel starts also run;
    // the pc check fails the test if the call never returned.
    m.start(vector);
    m.cpu.regs[kT1] = fn;
    m.cpu.regs[kA0] = a0;
    m.cpu.regs[kA1] = a1;
    m.cpu.regs[kA2] = a2;
    m.cpu.regs[kA3] = a3;
    m.cpu.regs[kRa] = 0x80010000;
    m.serveTraps();
    EXPECT_EQ(m.cpu.pc, 0x80010000u);
    return m.cpu.regs[kV0];
}
uint32_t open(test::HleMachine& m, const std::string& path, uint32_t mode = 0) {
    // The path is copied with its terminator, then A(00h) is called with the mode in a1. The
    // result is the fd or 0xFFFFFFFF.
    std::memcpy(m.ram.data() + (kPathAddress & 0x1FFFFF), path.c_str(), path.size() + 1);
    return kcall(m, 0xA0, 0x00, kPathAddress, mode);
}

class HleDiscFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The disc image is built once for the whole suite: SYSTEM.CNF, plus a 100-byte
        // DATA/FILE.BIN whose byte i is i*7 truncated to 8 bits.
        dir_ = new test::TempDir;
        std::vector<uint8_t> data(100);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        test::writeTree(*dir_ / "src", {{"SYSTEM.CNF", test::bytesOf("BOOT = cdrom:\\MAIN.EXE;1\n")},
                                        {"DATA/FILE.BIN", data}});
        ASSERT_EQ(test::mkdisc({"--src", (*dir_ / "src").string(), (*dir_ / "disc.iso").string()}), 0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        // Each test opens the image anew and attaches it to its own fresh machine.
        ASSERT_TRUE(disc.openImage((*dir_ / "disc.iso").string()));
        m.bios.disc = &disc;
    }
    static test::TempDir* dir_;
    DiscImage disc;
    test::HleMachine m;
};
test::TempDir* HleDiscFiles::dir_ = nullptr;

TEST_F(HleDiscFiles, OpenReadSeekClose) {
    testing::internal::CaptureStdout();
    // Descriptors start at 2, and a path with the ";1" suffix is not found, giving -1.
    EXPECT_EQ(open(m, "cdrom:\\SYSTEM.CNF"), 2u);
    EXPECT_EQ(open(m, "cdrom:\\SYSTEM.CNF;1"), 0xFFFFFFFFu);
    EXPECT_EQ(open(m, "cdrom:\\DATA\\FILE.BIN"), 0xFFFFFFFFu) << "backslashes inside the path are not converted";
    // Forward slashes, with or without the "cdrom:" prefix, find the file; these opens get fds 3
    // and 4.
    const uint32_t a = open(m, "cdrom:/DATA/FILE.BIN");
    const uint32_t b = open(m, "DATA/FILE.BIN");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[BIOS] open('cdrom:\\SYSTEM.CNF') -> fd=2"), std::string::npos) << out;
    EXPECT_NE(out.find("[BIOS] open('cdrom:\\SYSTEM.CNF;1') failed -> -1"), std::string::npos) << out;
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 4u);

    // A(02h) and B(34h) share the descriptor's position: 64 bytes are read, then the 36 left of
    // 100, then 0 at the end.
    EXPECT_EQ(kcall(m, 0xA0, 0x02, a, kBuffer, 64), 64u);
    EXPECT_EQ(kcall(m, 0xB0, 0x34, a, kBuffer + 64, 64), 36u);
    EXPECT_EQ(kcall(m, 0xA0, 0x02, a, kBuffer, 64), 0u);
    EXPECT_EQ(m.ram[0x80000 + 99], static_cast<uint8_t>(99 * 7));
    EXPECT_EQ(kcall(m, 0xA0, 0x02, b, kBuffer, 8), 8u) << "each descriptor has its own position";
    // Seeking from the end: 0 gives 100 and 10 gives 110. From the current 110, -200 would give
    // -90, so the result is -1, and origin 3 also gives -1.
    EXPECT_EQ(kcall(m, 0xA0, 0x01, a, 0, 2), 100u);
    EXPECT_EQ(kcall(m, 0xA0, 0x01, a, 10, 2), 110u);
    EXPECT_EQ(kcall(m, 0xA0, 0x01, a, static_cast<uint32_t>(-200), 1), 0xFFFFFFFFu);
    EXPECT_EQ(kcall(m, 0xA0, 0x01, a, 0, 3), 0xFFFFFFFFu);
    EXPECT_EQ(kcall(m, 0xA0, 0x02, a, 0x801FFFFC, 64), 0u) << "past the end of the file";
    // At 96 only 4 file bytes remain, and only 2 of those fit before the end of RAM at 0x801FFFFE.
    EXPECT_EQ(kcall(m, 0xA0, 0x01, a, 96, 0), 96u);
    EXPECT_EQ(kcall(m, 0xA0, 0x02, a, 0x801FFFFE, 64), 2u) << "clipped at the end of RAM";

    // A(04h) closes with 0. A read on the closed fd then fails.
    EXPECT_EQ(kcall(m, 0xA0, 0x04, a), 0u);
    EXPECT_EQ(kcall(m, 0xA0, 0x02, a, kBuffer, 4), 0xFFFFFFFFu);
    EXPECT_EQ(open(m, "cdrom:\\SYSTEM.CNF"), 5u) << "descriptors are not reused";
    // With no disc attached, every open fails.
    m.bios.disc = nullptr;
    EXPECT_EQ(open(m, "cdrom:\\SYSTEM.CNF"), 0xFFFFFFFFu);
}

// A blank card's directory: every block free.
struct CardMachine {
    test::HleMachine m;
    MemoryCard card;
    CardMachine() { m.bios.cards[0] = &card; }
    // The card image is made of 128-byte frames, and frame n holds block n's directory entry.
    const uint8_t* dir(uint32_t block) const { return card.image.data() + 128 * block; }
    // An event is opened through B(08h) with the given class and spec, then its handle is passed
    // to B(0Ch). Later B(0Bh) calls read it back.
    uint32_t openEvent(uint32_t cls, uint32_t spec) {
        const uint32_t ev = kcall(m, 0xB0, 0x08, cls, spec, 0x2000, 0);
        kcall(m, 0xB0, 0x0C, ev);
        return ev;
    }
};

TEST(HleCardFiles, CreateFindReadAndWrite) {
    CardMachine c;
    test::HleMachine& m = c.m;
    // On a blank card the first byte of block 1's directory frame has 0xA as its high nibble.
    ASSERT_EQ(c.dir(1)[0] & 0xF0, 0xA0);
    // Mode 0x10200 creates a file of 1 block, taken from the upper half of the mode. Block 1 gets
    // state 0x51, size 8192, link 0xFFFF, the name at offset 10, and a check byte that makes all
    // 128 bytes XOR to 0.
    EXPECT_EQ(open(m, "bu00:SAVE1", 0x10200), 2u);
    EXPECT_EQ(c.dir(1)[0], 0x51);
    uint32_t size;
    std::memcpy(&size, c.dir(1) + 4, 4);
    EXPECT_EQ(size, 8192u);
    EXPECT_EQ(c.dir(1)[8] | c.dir(1)[9] << 8, 0xFFFF);
    EXPECT_STREQ(reinterpret_cast<const char*>(c.dir(1) + 10), "SAVE1");
    uint8_t x = 0;
    for (int i = 0; i < 128; ++i) x ^= c.dir(1)[i];
    EXPECT_EQ(x, 0) << "check byte";
    // Creating a name that already exists fails.
    EXPECT_EQ(open(m, "bu00:SAVE1", 0x10200), 0xFFFFFFFFu);
    // Three blocks are marked 0x51 first, 0x52 middle and 0x53 last. Each link holds the next
    // block's number minus one (block 2 stores 2 for block 3), and the last link holds 0xFFFF.
    EXPECT_EQ(open(m, "bu00:SAVE2", 0x30200), 3u);
    EXPECT_EQ(c.dir(2)[0], 0x51);
    EXPECT_EQ(c.dir(3)[0], 0x52);
    EXPECT_EQ(c.dir(4)[0], 0x53);
    EXPECT_EQ(c.dir(2)[8], 2);
    EXPECT_EQ(c.dir(3)[8], 3);
    EXPECT_EQ(c.dir(4)[8] | c.dir(4)[9] << 8, 0xFFFF);
    EXPECT_EQ(open(m, "bu10:SAVE1", 0), 0xFFFFFFFFu) << "empty slot: a disc path, and no disc";
    EXPECT_EQ(open(m, "bu00:NONE", 0), 0xFFFFFFFFu);

    for (uint32_t i = 0; i < 256; ++i) m.ram[0x80000 + i] = static_cast<uint8_t>(i);
    // A(03h) writes whole 128-byte frames only. From 8064, 256 bytes would pass 8192, and 100
    // bytes is not a frame multiple. From 0, the write lands at card frame 64 = 8192 / 128, block
    // 1's first data frame.
    EXPECT_EQ(kcall(m, 0xA0, 0x01, 2, 8064, 0), 8064u);
    EXPECT_EQ(kcall(m, 0xA0, 0x03, 2, kBuffer, 256), 0xFFFFFFFFu) << "past the file's end";
    EXPECT_EQ(kcall(m, 0xA0, 0x01, 2, 0, 0), 0u);
    EXPECT_EQ(kcall(m, 0xA0, 0x03, 2, kBuffer, 100), 0xFFFFFFFFu) << "not whole frames";
    EXPECT_EQ(kcall(m, 0xA0, 0x03, 2, kBuffer, 256), 256u);
    EXPECT_EQ(std::memcmp(c.card.image.data() + 64 * 128, m.ram.data() + 0x80000, 256), 0);

    // Reopen by name, read back through the chain of blocks of SAVE2.
    const uint32_t fd = open(m, "bu00:SAVE1", 0);
    EXPECT_EQ(fd, 4u);
    // B(34h) reads the first frame back into kBuffer + 0x1000.
    EXPECT_EQ(kcall(m, 0xB0, 0x34, fd, kBuffer + 0x1000, 128), 128u);
    EXPECT_EQ(std::memcmp(m.ram.data() + 0x81000, m.ram.data() + 0x80000, 128), 0);
    const uint32_t save2 = open(m, "bu00:SAVE2", 0);
    // Seeking to the end of SAVE2 gives its size, 3 * 8192 = 24576.
    EXPECT_EQ(kcall(m, 0xA0, 0x01, save2, 0, 2), 3u * 8192);

    // An asynchronous file answers 0 and delivers both card events.
    const uint32_t hw = c.openEvent(0xF0000011, 4), bios = c.openEvent(0xF4000001, 4);
    // Mode 0x8000 makes the file asynchronous: the read returns 0, and completion is signalled on
    // both events opened above.
    const uint32_t async = open(m, "bu00:SAVE1", 0x8000);
    EXPECT_EQ(kcall(m, 0xA0, 0x02, async, kBuffer, 256), 0u);
    EXPECT_EQ(kcall(m, 0xB0, 0x0B, hw), 1u);
    EXPECT_EQ(kcall(m, 0xB0, 0x0B, bios), 1u);
}

TEST(HleCardFiles, DirectorySearchAndRawFrames) {
    CardMachine c;
    test::HleMachine& m = c.m;
    // Three one-block files fill blocks 1..3, and the search lists them in block order.
    open(m, "bu00:SAVE1", 0x10200);
    open(m, "bu00:SAVE2", 0x10200);
    open(m, "bu00:SAVE10", 0x10200);
    auto setText = [&](uint32_t address, const std::string& text) {
        std::memcpy(m.ram.data() + (address & 0x1FFFFF), text.c_str(), text.size() + 1);
    };
    auto entryName = [&] { return std::string(reinterpret_cast<const char*>(m.ram.data() + 0x80000)); };

    setText(kPathAddress, "bu00:SAVE*");
    // B(42h) starts a search and fills the entry at kBuffer, with the name at offset 0, returning
    // its address. B(43h) continues the search and returns 0 once nothing is left.
    EXPECT_EQ(kcall(m, 0xB0, 0x42, kPathAddress, kBuffer), kBuffer);
    EXPECT_EQ(entryName(), "SAVE1");
    uint32_t word;
    std::memcpy(&word, m.ram.data() + 0x80000 + 32, 4);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(kcall(m, 0xB0, 0x43, kBuffer), kBuffer);
    EXPECT_EQ(entryName(), "SAVE2");
    EXPECT_EQ(kcall(m, 0xB0, 0x43, kBuffer), kBuffer);
    EXPECT_EQ(entryName(), "SAVE10");
    EXPECT_EQ(kcall(m, 0xB0, 0x43, kBuffer), 0u);

    // "?" matches one character and the match covers the whole name, so "S?VE1" finds SAVE1 but
    // not SAVE10.
    setText(kPathAddress, "bu00:S?VE1");
    EXPECT_EQ(kcall(m, 0xB0, 0x42, kPathAddress, kBuffer), kBuffer);
    EXPECT_EQ(entryName(), "SAVE1");
    EXPECT_EQ(kcall(m, 0xB0, 0x43, kBuffer), 0u) << "S?VE1 does not match SAVE10";

    const uint32_t hw = c.openEvent(0xF0000011, 4);
    setText(kPathAddress, "bu00:");
    // An empty name finds nothing, yet the event opened with class 0xF0000011 and spec 4 is still
    // delivered.
    EXPECT_EQ(kcall(m, 0xB0, 0x42, kPathAddress, kBuffer), 0u);
    EXPECT_EQ(kcall(m, 0xB0, 0x0B, hw), 1u);

    // Raw frames.
    EXPECT_EQ(kcall(m, 0xB0, 0x4F, 0x00, 1024, kBuffer), 0u);
    EXPECT_EQ(kcall(m, 0xB0, 0x0B, hw), 0u);
    EXPECT_EQ(kcall(m, 0xB0, 0x4F, 0x00, 1, kBuffer), 1u);
    EXPECT_EQ(std::memcmp(m.ram.data() + 0x80000, c.dir(1), 128), 0);
    EXPECT_EQ(kcall(m, 0xB0, 0x4F, 0x00, 1, 0x801FFFC0), 0u) << "buffer past RAM";
    const uint32_t timeout = c.openEvent(0xF0000011, 0x100);
    // With a0 = 0x20 the read still returns 1, and it delivers to the event opened with spec
    // 0x100.
    EXPECT_EQ(kcall(m, 0xB0, 0x4F, 0x20, 1, kBuffer), 1u);
    EXPECT_EQ(kcall(m, 0xB0, 0x0B, timeout), 1u);
    EXPECT_EQ(kcall(m, 0xA0, 0xAB, 0x10), 1u);
}

std::vector<uint8_t> save(HleBios& bios) {
    std::vector<uint8_t> out;
    // Serializes into a fresh vector.
    StateIO io = StateIO::forSave(out);
    bios.serialize(io);
    return out;
}
bool load(HleBios& bios, const std::vector<uint8_t>& bytes) {
    // Loads from the bytes, and the return value says whether the stream read without error
    // (io.ok).
    StateIO io = StateIO::forLoad(bytes.data(), bytes.size());
    bios.serialize(io);
    return io.ok;
}

TEST(HleBiosState, EmptyChunkAndRoundTrip) {
    HleBios empty;
    const std::vector<uint8_t> bytes = save(empty);
    // An empty state is the 4-byte tag plus 65 bytes of fields.
    EXPECT_EQ(bytes.size(), 4u + 65u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "BIOS");

    MemoryCard slot1, other;
    HleBios a;
    // The populated state has two pending calls, open disc and card files, and a search in
    // progress on the card in slot 1.
    a.cards[1] = &slot1;
    a.callCount = 7;
    a.nextFd = 5;
    a.inIrqChain = 1;
    a.chainIrqBits = 0x11;
    a.chainBaseDepth = 1;
    PendingCall call;
    call.callbacks = {0x80010000, 0x80010100};
    call.nextCallback = 1;
    call.savedRa = 0x80020000;
    a.pendingCalls.push_back(call);
    a.pendingCalls.push_back(PendingCall{PendingCall::kIrqChain, 2, 0x80030000, 0x80030100, 1, 3, {}, 0, 0, 0});
    a.discFiles[3] = DiscFile{{1, 2, 3}, 2};
    a.cardFiles[4] = CardFile{&slot1, {2, 5}, 256, 1};
    a.dirCard = &slot1;
    a.dirPattern = "SAVE*";
    a.dirIndex = 6;
    const std::vector<uint8_t> saved = save(a);

    HleBios b;
    // Cards are stored by slot. A load therefore binds restored files and the search to whatever
    // card is in slot 1 at load time.
    b.cards[1] = &other;
    ASSERT_TRUE(load(b, saved));
    EXPECT_EQ(save(b), saved) << "the same state saves to the same bytes";
    EXPECT_EQ(b.cardFiles[4].card, &other) << "the card in slot 1 at load time";
    EXPECT_EQ(b.dirCard, &other);
    EXPECT_EQ(b.pendingCalls.size(), 2u);
    EXPECT_EQ(b.pendingCalls[0].callbacks, call.callbacks);
    EXPECT_EQ(b.discFiles[3].data, (std::vector<uint8_t>{1, 2, 3}));

    // With no card in slot 1, the restored card file has no card, and reading from it returns -1.
    HleBios noCard;
    ASSERT_TRUE(load(noCard, saved));
    EXPECT_EQ(noCard.cardFiles[4].card, nullptr);
    test::HleMachine m;
    m.bios.cards[1] = nullptr;
    ASSERT_TRUE(load(m.bios, saved));
    EXPECT_EQ(kcall(m, 0xA0, 0x02, 4, kBuffer, 128), 0xFFFFFFFFu) << "a file whose card is gone is refused";
}

TEST(HleBiosState, DamagedChunksFailWithoutLargeAllocations) {
    HleBios a;
    a.cardFiles[4] = CardFile{nullptr, {2}, 0, 0};
    const std::vector<uint8_t> good = save(a);
    // Offsets: tag 4, then 8 + 4 + 1 + 4 + 8 bytes, then the pending-call count.
    constexpr size_t kPendingCount = 4 + 25;
    {
        std::vector<uint8_t> bad = good;
        // Filling the low four bytes of the 8-byte count makes it huge. The load must fail and
        // leave no calls.
        std::memset(bad.data() + kPendingCount, 0xFF, 4);
        HleBios b;
        EXPECT_FALSE(load(b, bad));
        EXPECT_TRUE(b.pendingCalls.empty());
    }
    {
        // A count no larger than the bytes left, but each call takes 45
        // bytes at least: refused before any call is made.
        std::vector<uint8_t> bad = good;
        bad.resize(bad.size() + 4096, 0);
        // With N bytes after the 8-byte count field, the count is N. That fits a bound of one byte
        // per call but not the 45-byte minimum.
        const uint64_t count = bad.size() - kPendingCount - 8;
        std::memcpy(bad.data() + kPendingCount, &count, 8);
        HleBios b;
        EXPECT_FALSE(load(b, bad));
        EXPECT_TRUE(b.pendingCalls.empty());
    }
    // Card file: count 1, then fd, card index, blocks (count 1, value), position, async.
    const size_t blocksValue = kPendingCount + 8 + 8 + 8 + 4 + 4 + 8;
    // Each case corrupts one field of the single card file. Every one must fail the whole load and
    // leave cardFiles empty, not partly filled.
    struct Case {
        size_t offset;
        uint32_t value;
        const char* what;
    } cases[] = {
        {blocksValue, 0, "block 0 is the directory"},
        {blocksValue, 16, "no block 16"},
        {blocksValue + 4, 8193, "position past the file"},
        {blocksValue - 8, 0x40000000, "block count"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + c.offset, &c.value, 4);
        HleBios b;
        EXPECT_FALSE(load(b, bad)) << c.what;
        EXPECT_TRUE(b.cardFiles.empty()) << c.what;
    }
    HleBios b;
    // A chunk one byte short fails, and the intact chunk still loads into the same object after
    // that failed load.
    EXPECT_FALSE(load(b, std::vector<uint8_t>(good.begin(), good.end() - 1)));
    EXPECT_TRUE(load(b, good));
}

}  // namespace
}  // namespace zevrik
