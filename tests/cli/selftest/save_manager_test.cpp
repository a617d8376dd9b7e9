/*
 * Tests the save manager's two stores: slots kept as files in a memory card image, and quick-save
 * snapshots of the whole engine. Card slots are checked by writing the image to disk, opening it
 * with MemoryCard and reading frames through the card's serial read command, so the layout is
 * verified apart from SaveManager's own reader. Snapshots are checked on a fixture that seeds
 * every part of the machine, captures it, scrambles it and restores it. Damaged snapshots must be
 * refused with the machine left exactly as before.
 */
#include "cli/selftest/save_manager.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/hw/memory_card.h"
#include "core/util/byte_order.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

// A card frame is 128 bytes, and a block is 8192 bytes, or 64 frames.
constexpr size_t kFrame = 128;
constexpr size_t kBlock = 8192;

// Card frames carry the XOR of their first 127 bytes in byte 127.
uint8_t xorOf(const uint8_t* p, size_t n) {
    return std::accumulate(p, p + n, uint8_t{0}, [](uint8_t a, uint8_t b) { return uint8_t(a ^ b); });
}

// Reads one frame through the card's serial protocol, as the guest would.
std::vector<uint8_t> readThroughProtocol(MemoryCard& card, uint16_t frame) {
    // The command bytes are 0x81 to address the card, 'R' to read, two padding bytes, then the
    // frame number high byte first; 134 zeros clock out the reply.
    std::vector<uint8_t> host = {0x81, 'R', 0x00, 0x00, uint8_t(frame >> 8), uint8_t(frame & 0xFF)};
    host.resize(host.size() + 134, 0x00);
    std::vector<uint8_t> answers;
    // step = 0 puts the card back at the start of a command, since one card serves several reads.
    // Replies start at offset 10: six command bytes, two acknowledge bytes, then two frame number
    // bytes.
    card.step = 0;
    for (uint8_t b : host) {
        uint8_t r = 0;
        card.transfer(b, r);
        answers.push_back(r);
    }
    // After the command: two acknowledge bytes, the frame number, the data.
    return std::vector<uint8_t>(answers.begin() + 10, answers.begin() + 10 + kFrame);
}

TEST(SaveManager, BlankCardFollowsTheCardFormat) {
    SaveManager saves;
    const auto& image = saves.card.image;
    ASSERT_EQ(image.size(), MemoryCard::kImageSize);
    EXPECT_TRUE(saves.card.formatted);
    EXPECT_EQ(image[0], 'M');
    EXPECT_EQ(image[1], 'C');
    // 0x0E is 'M' XOR 'C', the header frame's checksum.
    EXPECT_EQ(image[127], 0x0E);
    EXPECT_EQ(image[255], 0xA0);
    // Frames 1 to 15 are the directory, one per slot, each free with an 0xFFFF link.
    for (size_t f = 1; f <= 15; ++f) {
        const uint8_t* frame = image.data() + f * kFrame;
        EXPECT_EQ(frame[0], MemoryCard::kStateFree);
        EXPECT_EQ(readLe16(frame + 8), 0xFFFF);
        EXPECT_EQ(xorOf(frame, 127), frame[127]);
    }
    const auto slots = saves.listSlots();
    ASSERT_EQ(slots.size(), 15u);
    for (const SaveSlotInfo& slot : slots) EXPECT_FALSE(slot.used);
}

TEST(SaveManager, SlotsAreCardFilesTheMemoryCardReadsBack) {
    SaveManager saves;
    const std::string longTitle(70, 'T');
    // Both go over the limits: titles are cut to 63 characters and identifiers to 20.
    const std::string longId = "BASLUS-09427ABCDEFGHI";  // 21 characters
    std::vector<uint8_t> payload(9000);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 13 + 5);
    ASSERT_TRUE(saves.writeSlot(0, "Amber Lodge", "BASLUS-09427GAME", payload.data(), 8));
    ASSERT_TRUE(saves.writeSlot(4, longTitle, longId, payload.data(), payload.size()));
    // Slots run from 0 to 14.
    EXPECT_FALSE(saves.writeSlot(15, "x", "y", payload.data(), 8));

    test::TempDir dir;
    test::writeFile(dir / "card.mcd", saves.card.image);
    MemoryCard card;
    std::string error;
    ASSERT_TRUE(card.open((dir / "card.mcd").string(), &error)) << error;
    ASSERT_EQ(card.image, saves.card.image);

    struct Expect {
        uint16_t slot;
        std::string id;
        std::string title;
    };
    for (const Expect& e : {Expect{0, "BASLUS-09427GAME", "Amber Lodge"}, Expect{4, longId.substr(0, 20), longTitle.substr(0, 63)}}) {
        SCOPED_TRACE(e.slot);
        // Slot s has its directory entry in frame s + 1 and its file in block s + 1, since block 0
        // holds the directory.
        const auto dirFrame = readThroughProtocol(card, static_cast<uint16_t>(e.slot + 1));
        EXPECT_EQ(dirFrame[0], MemoryCard::kStateFirst);
        // The size at 4 is one block, the link at 8 is 0xFFFF, and the identifier runs from 10
        // with a zero at 30 after 20 characters.
        EXPECT_EQ(readLe32(dirFrame.data() + 4), kBlock);
        EXPECT_EQ(readLe16(dirFrame.data() + 8), 0xFFFF);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(dirFrame.data() + 10)).substr(0, 20), e.id);
        EXPECT_EQ(dirFrame[30], 0);
        EXPECT_EQ(xorOf(dirFrame.data(), 127), dirFrame[127]);

        // The first frame of the block, (s + 1) × 64, is the title frame.
        const auto titleFrame = readThroughProtocol(card, static_cast<uint16_t>((e.slot + 1) * 64));
        EXPECT_EQ(titleFrame[0], 'S');
        EXPECT_EQ(titleFrame[1], 'C');
        EXPECT_EQ(titleFrame[2], 0x11);
        EXPECT_EQ(titleFrame[3], 0x01);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(titleFrame.data() + 4), 63).c_str(), e.title);
        // Palette words from 96 put 2 × i into each of three 5-bit fields (weights 1, 32 and
        // 1024), so i = 15 gives 30 in each.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(readLe16(titleFrame.data() + 96 + 2 * i), 2 * i * (1 + 32 + 1024));
    }
    // The payload fills the block from its second frame, cut at 8064 bytes.
    const auto dataFrame = readThroughProtocol(card, 5 * 64 + 1);
    EXPECT_EQ(dataFrame, std::vector<uint8_t>(payload.begin(), payload.begin() + 128));

    const auto slots = saves.listSlots();
    EXPECT_TRUE(slots[0].used);
    EXPECT_EQ(slots[0].identifier, "BASLUS-09427GAME");
    EXPECT_EQ(slots[0].title, "Amber Lodge");
    EXPECT_EQ(slots[0].size, kBlock);
    EXPECT_EQ(slots[4].identifier, longId.substr(0, 20));
    EXPECT_FALSE(slots[1].used);

    std::vector<uint8_t> out;
    ASSERT_TRUE(saves.readSlot(4, out));
    EXPECT_EQ(out, std::vector<uint8_t>(payload.begin(), payload.begin() + 8064));
    // An unused slot and slot 15 both fail.
    EXPECT_FALSE(saves.readSlot(1, out));
    EXPECT_FALSE(saves.readSlot(15, out));
}

TEST(SaveManager, RewritingASlotKeepsTheRestOfItsData) {
    SaveManager saves;
    const uint8_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t second[4] = {9, 9, 9, 9};
    ASSERT_TRUE(saves.writeSlot(0, "a", "b", first, 8));
    ASSERT_TRUE(saves.writeSlot(0, "a", "b", second, 4));
    std::vector<uint8_t> out;
    ASSERT_TRUE(saves.readSlot(0, out));
    // A shorter rewrite replaces only its own bytes, so bytes 5 to 8 from the first write remain.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), (std::vector<uint8_t>{9, 9, 9, 9, 5, 6, 7, 8}));
}

class QuickSaveTest : public ::testing::Test {
protected:
    Engine engine;

    void SetUp() override {
        EngineConfig config;
        config.hleBios = false;
        ASSERT_TRUE(engine.init(config));
        // The shift by 11 makes the pattern differ between 2 KiB pages, so a misplaced copy would
        // show.
        for (size_t i = 0; i < engine.ram.size(); ++i) engine.ram[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
        for (size_t i = 0; i < engine.scratchpad.size(); ++i) engine.scratchpad[i] = static_cast<uint8_t>(i ^ 0x5A);
        std::vector<uint16_t> vram(Gpu::kVramPixels);
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i * 31);
        engine.gpu.loadVram(vram);
        // Register 0 is skipped.
        for (uint32_t r = 1; r < 32; ++r) engine.cpu.regs[r] = 0x1000 * r + 7;
        engine.cpu.pc = 0x80010040;
        engine.cpu.hi = 11, engine.cpu.lo = 12, engine.cpu.sr = 13, engine.cpu.cause = 14, engine.cpu.epc = 15;
        engine.frameCounter = 42;
    }

    // Everything the snapshot holds, for comparison.
    std::vector<uint8_t> machine() {
        std::vector<uint8_t> all(engine.ram);
        all.insert(all.end(), engine.scratchpad.begin(), engine.scratchpad.end());
        const auto put = [&all](uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) all.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        for (uint16_t p : engine.gpu.vram) put(p, 2);
        for (uint32_t v : engine.cpu.regs) put(v, 4);
        for (uint32_t v : {engine.cpu.pc, engine.cpu.hi, engine.cpu.lo, engine.cpu.sr, engine.cpu.cause, engine.cpu.epc}) {
            put(v, 4);
        }
        put(engine.frameCounter, 8);
        return all;
    }

    // Overwrites RAM, scratchpad, VRAM, pc, register 5 and the frame counter.
    void scramble() {
        std::fill(engine.ram.begin(), engine.ram.end(), 0xEE);
        std::fill(engine.scratchpad.begin(), engine.scratchpad.end(), 0xDD);
        engine.gpu.fillVram(0, 0, 1024, 512, 0x1234);
        engine.cpu.pc = 0;
        engine.cpu.regs[5] = 0;
        engine.frameCounter = 0;
    }
};

TEST_F(QuickSaveTest, RoundTripRestoresTheMachine) {
    const auto before = machine();
    std::vector<uint8_t> snapshot;
    ASSERT_TRUE(SaveManager::CaptureQuickSave(engine, snapshot));
    // 2 MiB of RAM, 1 KiB of scratchpad and 1 MiB of VRAM make 3146752 bytes, plus a 184-byte
    // header.
    EXPECT_EQ(snapshot.size(), 3146936u);
    EXPECT_EQ(std::string(snapshot.begin(), snapshot.begin() + 8), "ZVKSTATE");
    EXPECT_EQ(readLe32(snapshot.data() + 8), 1u);
    EXPECT_EQ(readLe64(snapshot.data() + 12), 42u);
    // Registers start at 32, so pc follows the 32 registers at 160. With hi, lo, sr, cause and epc
    // after it, the header ends at 184.
    EXPECT_EQ(readLe32(snapshot.data() + 32 + 4 * 32), 0x80010040u);

    scramble();
    ASSERT_TRUE(SaveManager::RestoreQuickSave(engine, snapshot.data(), snapshot.size()));
    EXPECT_EQ(machine(), before);
    // Restore sets nextPc to pc + 4 and clears the branch flag.
    EXPECT_EQ(engine.cpu.nextPc, 0x80010044u);
    EXPECT_FALSE(engine.cpu.isBranch);
}

TEST_F(QuickSaveTest, DamagedSnapshotsLeaveTheMachineAlone) {
    std::vector<uint8_t> good;
    ASSERT_TRUE(SaveManager::CaptureQuickSave(engine, good));
    scramble();
    const auto scrambled = machine();

    const std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    auto version2 = good;
    writeLe32(version2.data() + 8, 2);
    auto magic = good;
    magic[0] = 'X';
    // Lengths other than the machine's, with the bytes present to back them.
    auto smallRam = good;
    // Offset 20 holds the RAM length and offset 28 the VRAM length.
    writeLe32(smallRam.data() + 20, 16);
    auto bigVram = good;
    writeLe32(bigVram.data() + 28, 2);
    writeLe32(bigVram.data() + 20, 2097152 + 1);
    auto oddVram = good;
    writeLe32(oddVram.data() + 28, 1048575);
    // This header is one byte short of the 184-byte header.
    const std::vector<uint8_t> header(183, 0);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
    };
    for (const Case& c : {Case{"truncated", &truncated}, Case{"version 2", &version2}, Case{"magic", &magic},
                          Case{"small RAM", &smallRam}, Case{"shifted lengths", &bigVram}, Case{"odd VRAM", &oddVram},
                          Case{"short header", &header}}) {
        EXPECT_FALSE(SaveManager::RestoreQuickSave(engine, c.bytes->data(), c.bytes->size())) << c.name;
        // The machine must be unchanged after every refusal.
        EXPECT_EQ(machine(), scrambled) << c.name;
    }
    // Null data is refused even with a plausible size.
    EXPECT_FALSE(SaveManager::RestoreQuickSave(engine, nullptr, good.size()));
}

}  // namespace
}  // namespace zevrik
