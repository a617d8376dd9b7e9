/*
 * Checks the DMA controller through its register reads and writes, tick(), cyclesToNextEvent() and
 * serialize(), against a word-addressed RAM model and callback device ports. A typical test
 * connects ports to a channel, enables it in DPCR, and writes MADR and BCR, then CHCR, whose write
 * starts the transfer. Unpaced words move during that write and paced ones during tick(). The busy
 * bit clears only once tick() has covered the moved words plus one cycle. Completion can set DICR
 * flags and call the IRQ callback, which the fixture counts.
 */
#include "core/hw/dma.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zevrik {
namespace {

constexpr uint32_t kDpcr = 0x70;
constexpr uint32_t kDicr = 0x74;
// Channel n's registers sit at 0x10 * n, with MADR at +0, BCR at +4 and CHCR at +8, so channel 2's
// CHCR is at 0x28.
constexpr uint32_t madr(unsigned n) { return n * 0x10 + 0x0; }
constexpr uint32_t bcr(unsigned n) { return n * 0x10 + 0x4; }
constexpr uint32_t chcr(unsigned n) { return n * 0x10 + 0x8; }
// This is bit 3 of channel n's DPCR nibble, so channel 2 uses bit 11.
constexpr uint32_t enableBit(unsigned n) { return 1u << (3 + 4 * n); }

// 2 MiB of RAM as whole words, recording how many words were written.
struct VectorMemory final : hw::DmaMemory {
    std::vector<uint32_t> words = std::vector<uint32_t>(0x200000 / 4);
    uint64_t writes = 0;
    uint32_t read32(uint32_t address) override {
        // Every access must be word-aligned inside 2 MiB, or the test fails.
        EXPECT_EQ(address & ~0x1FFFFCu, 0u);
        return words[address / 4];
    }
    void write32(uint32_t address, uint32_t value) override {
        EXPECT_EQ(address & ~0x1FFFFCu, 0u);
        words[address / 4] = value;
        ++writes;
    }
    // Gives the test direct access that bypasses the write counter.
    uint32_t& at(uint32_t address) { return words[address / 4]; }
};

struct DmaFixture : ::testing::Test {
    VectorMemory ram;
    DmaController dma{&ram};
    std::vector<uint32_t> received;  // words given to a device
    uint32_t nextFromDevice = 0x1000;
    int irqs = 0;

    void SetUp() override { dma.setIrq([this] { ++irqs; }); }

    // fromDevice yields 0x1000, 0x1001 and so on in order, toDevice appends to received, and ready
    // is passed on as given.
    DmaPorts recordingPorts(std::function<bool()> ready = {}) {
        return DmaPorts{[this] { return nextFromDevice++; }, [this](uint32_t w) { received.push_back(w); },
                        std::move(ready)};
    }
    void enable(unsigned n) { dma.write(kDpcr, dma.read(kDpcr) | enableBit(n)); }
    void fillRam(uint32_t address, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) ram.at(address + 4 * i) = 0xA0000000 + i;
    }
};

TEST_F(DmaFixture, PowerOnRegisters) {
    EXPECT_EQ(dma.read(kDpcr), 0x07654321u);
    EXPECT_EQ(dma.read(kDicr), 0u);
    for (uint32_t offset = 0; offset < 0x70; offset += 4) EXPECT_EQ(dma.read(offset), 0u) << offset;
    EXPECT_EQ(dma.read(0x78), 0u);
    EXPECT_EQ(dma.read(0x7C), 0u);
    // An idle controller reports no pending event as all ones.
    EXPECT_EQ(dma.cyclesToNextEvent(), ~uint64_t(0));
}

TEST_F(DmaFixture, BlockTransferToDeviceMovesAtOnceAndCompletesAfterWordsPlusOne) {
    dma.connect(2, recordingPorts());
    fillRam(0x100, 64);
    enable(2);
    dma.write(madr(2), 0x100);
    // The transfer is 4 blocks of 0x10 words, 64 in all, and with no ready callback they move
    // during the CHCR write. MADR advances by 64 * 4 to 0x200 and the block count drops to 0, yet
    // busy bit 24 stays set until 64 + 1 cycles have passed.
    dma.write(bcr(2), 0x00040010);
    dma.write(chcr(2), 0x01000201);

    ASSERT_EQ(received.size(), 64u);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(received[i], 0xA0000000 + i);
    EXPECT_EQ(dma.read(madr(2)), 0x200u);
    EXPECT_EQ(dma.read(bcr(2)), 0x00000010u);
    EXPECT_EQ(dma.cyclesToNextEvent(), 65u);

    dma.tick(64);
    EXPECT_EQ(dma.read(chcr(2)), 0x01000201u);
    dma.tick(1);
    EXPECT_EQ(dma.read(chcr(2)), 0x00000201u);
    EXPECT_EQ(dma.cyclesToNextEvent(), ~uint64_t(0));
}

TEST_F(DmaFixture, DisabledChannelStartsWhenDpcrEnablesIt) {
    dma.connect(2, recordingPorts());
    dma.write(kDpcr, 0x07654321 & ~enableBit(2));
    dma.write(madr(2), 0x100);
    dma.write(bcr(2), 0x00040010);
    dma.write(chcr(2), 0x01000201);
    // While the channel is disabled, neither the CHCR write nor any number of ticks moves a word.
    dma.tick(1000);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(dma.read(chcr(2)), 0x01000201u);

    // Setting the enable bit starts the waiting channel within the DPCR write itself.
    enable(2);
    EXPECT_EQ(received.size(), 64u);
}

TEST_F(DmaFixture, ManualModeNeedsTheTrigger) {
    dma.connect(3, recordingPorts());
    enable(3);
    dma.write(madr(3), 0x2000);
    dma.write(bcr(3), 0x00000003);
    dma.write(chcr(3), 0x01000000);  // device to RAM, manual, no trigger
    dma.tick(100);
    EXPECT_EQ(ram.writes, 0u);
    EXPECT_EQ(dma.read(chcr(3)), 0x01000000u);

    // Trigger bit 28 moves all 3 words at once, and the busy bit then clears after 3 + 1 cycles.
    dma.write(chcr(3), 0x11000000);
    EXPECT_EQ(dma.read(chcr(3)), 0x01000000u);  // trigger reads back 0
    EXPECT_EQ(ram.at(0x2000), 0x1000u);
    EXPECT_EQ(ram.at(0x2004), 0x1001u);
    EXPECT_EQ(ram.at(0x2008), 0x1002u);
    EXPECT_EQ(dma.read(madr(3)), 0x2000u);  // manual mode keeps MADR and BCR
    EXPECT_EQ(dma.read(bcr(3)), 3u);
    dma.tick(4);
    EXPECT_EQ(dma.read(chcr(3)), 0u);
}

TEST_F(DmaFixture, StepBackwardsWrapsInsideRamAndEmptyPortsReadAllOnes) {
    enable(4);  // no ports connected
    dma.write(madr(4), 0x4);
    // One block of 3 words steps down from 0x4 to 0x0 and then wraps to 0x1FFFFC, leaving MADR at
    // 0x1FFFF8. With no fromDevice port, every word arrives as 0xFFFFFFFF.
    dma.write(bcr(4), 0x00010003);
    dma.write(chcr(4), 0x01000202);  // device to RAM, step back, block mode
    EXPECT_EQ(ram.at(0x4), 0xFFFFFFFFu);
    EXPECT_EQ(ram.at(0x0), 0xFFFFFFFFu);
    EXPECT_EQ(ram.at(0x1FFFFC), 0xFFFFFFFFu);
    EXPECT_EQ(dma.read(madr(4)), 0x1FFFF8u);
    EXPECT_EQ(ram.writes, 3u);

    // RAM to a channel without toDevice: words are read and dropped.
    enable(5);
    dma.write(madr(5), 0x100);
    // 2 blocks of 4 words advance MADR by 32, to 0x120.
    dma.write(bcr(5), 0x00020004);
    dma.write(chcr(5), 0x01000201);
    EXPECT_EQ(dma.read(madr(5)), 0x120u);
    // Channel 4 needs 3 + 1 cycles and channel 5 needs 8 + 1, so the smaller value wins.
    EXPECT_EQ(dma.cyclesToNextEvent(), 4u);  // channel 4's countdown is the nearer one
}

// Channel 6 fills a table downward from MADR, each entry holding the address of the entry below
// it, and ends it with 0xFFFFFF. An entry at 0x0 links to the wrapped 0x1FFFFC. A BCR of 0 means
// 0x10000 entries, ending at 0x1FFFFC - 0xFFFF * 4 = 0x1C0000.
TEST_F(DmaFixture, OrderingTableClear) {
    struct Case {
        uint32_t madr, bcr;
        std::vector<std::pair<uint32_t, uint32_t>> expected;  // address, word
        uint32_t words;
    };
    const Case cases[] = {
        {0x1000, 3, {{0x1000, 0xFFC}, {0xFFC, 0xFF8}, {0xFF8, 0xFFFFFF}}, 3},
        {0x4, 3, {{0x4, 0x0}, {0x0, 0x1FFFFC}, {0x1FFFFC, 0xFFFFFF}}, 3},
        {0x800, 1, {{0x800, 0xFFFFFF}}, 1},
        {0x1FFFFC, 0, {{0x1FFFFC, 0x1FFFF8}, {0x1C0004, 0x1C0000}, {0x1C0000, 0xFFFFFF}}, 0x10000},
    };
    for (const Case& c : cases) {
        VectorMemory mem;
        DmaController otc{&mem};
        otc.write(kDpcr, enableBit(6));
        otc.write(madr(6), c.madr);
        otc.write(bcr(6), c.bcr);
        otc.write(chcr(6), 0x11000003);
        // Trigger and bit 0 read back cleared and bit 1 reads back set, while MADR keeps its
        // written value.
        EXPECT_EQ(otc.read(chcr(6)), 0x01000002u);
        for (auto [address, word] : c.expected) EXPECT_EQ(mem.at(address), word) << std::hex << address;
        EXPECT_EQ(mem.writes, c.words);
        EXPECT_EQ(otc.read(madr(6)), c.madr);
        EXPECT_EQ(otc.cyclesToNextEvent(), c.words + 1);
        otc.tick(c.words);
        EXPECT_EQ(otc.read(chcr(6)), 0x01000002u);
        otc.tick(1);
        EXPECT_EQ(otc.read(chcr(6)), 0x00000002u);
    }
}

TEST_F(DmaFixture, OtcChannelKeepsOnlyItsControlBits) {
    dma.write(chcr(6), 0xFFFFFFFF);  // not enabled in DPCR: stays as written
    // From all ones, channel 6 keeps bits 30, 28, 24 and 1; bit 1 stays set even after 0 is
    // written.
    EXPECT_EQ(dma.read(chcr(6)), 0x51000002u);
    dma.write(chcr(6), 0);
    EXPECT_EQ(dma.read(chcr(6)), 0x00000002u);
}

// Each header holds a word count in its top byte and the next node address in its low 24 bits, and
// 0x00FFFFFF ends the list. Headers are not sent to the device, but they count toward timing.
TEST_F(DmaFixture, LinkedListSendsNodeWordsAndCountsHeaders) {
    dma.connect(2, recordingPorts());
    enable(2);
    ram.at(0x100) = 0x02000200;  // 2 words, next node at 0x200
    ram.at(0x104) = 0x11111111;
    ram.at(0x108) = 0x22222222;
    ram.at(0x200) = 0x00FFFFFF;  // empty node, end of list
    dma.write(madr(2), 0x100);
    dma.write(chcr(2), 0x01000401);

    EXPECT_EQ(received, (std::vector<uint32_t>{0x11111111, 0x22222222}));
    EXPECT_EQ(dma.read(madr(2)), 0xFFFFFFu);
    EXPECT_EQ(dma.cyclesToNextEvent(), 5u);  // 4 words + 1
}

// A node that points at itself never ends, so the walk stops after 0x100000 nodes of two words
// each, and MADR then reports the end marker.
TEST_F(DmaFixture, LinkedListWithoutEndStopsAtTheNodeCap) {
    dma.connect(2, recordingPorts());
    enable(2);
    ram.at(0x300) = 0x01000300;  // one data word, points at itself forever
    ram.at(0x304) = 0x5;
    dma.write(madr(2), 0x300);
    dma.write(chcr(2), 0x01000401);
    EXPECT_EQ(received.size(), 0x100000u);
    EXPECT_EQ(dma.cyclesToNextEvent(), 2u * 0x100000 + 1);
    EXPECT_EQ(dma.read(madr(2)), 0xFFFFFFu);
}

// The ready callback answers yes as long as readyBlocks stays positive, and each ready answer
// moves one block. While it answers no, nothing moves and cyclesToNextEvent stays at 1, so the
// channel is polled every cycle.
TEST_F(DmaFixture, RequestPacedBlocksMoveOnlyWhileTheDeviceIsReady) {
    int readyBlocks = 0;  // how many ready answers the device gives
    dma.connect(0, recordingPorts([&] { return readyBlocks > 0 && readyBlocks--; }));
    fillRam(0x400, 12);
    enable(0);
    dma.write(madr(0), 0x400);
    dma.write(bcr(0), 0x00030004);  // 3 blocks of 4 words
    dma.write(chcr(0), 0x01000201);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(dma.cyclesToNextEvent(), 1u);

    dma.tick(500);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(dma.read(chcr(0)) & 0x01000000, 0x01000000u);
    EXPECT_EQ(dma.cyclesToNextEvent(), 1u);

    readyBlocks = 1;
    dma.tick(1);
    EXPECT_EQ(received.size(), 4u);
    EXPECT_EQ(dma.read(madr(0)), 0x410u);
    EXPECT_EQ(dma.read(bcr(0)), 0x00020004u);

    readyBlocks = 5;  // more than needed: the last two blocks go in one tick
    dma.tick(1);
    EXPECT_EQ(received.size(), 12u);
    EXPECT_EQ(received.back(), 0xA000000Bu);
    // Only two of the five ready answers were used, since the callback is not asked again once the
    // last block has moved.
    EXPECT_EQ(readyBlocks, 3);
    EXPECT_EQ(dma.read(bcr(0)), 0x00000004u);
    EXPECT_EQ(dma.read(chcr(0)), 0x01000201u);  // completes at the next tick
    EXPECT_EQ(dma.cyclesToNextEvent(), 1u);
    dma.tick(1);
    EXPECT_EQ(dma.read(chcr(0)), 0x00000201u);
}

TEST_F(DmaFixture, RequestPacedFromDevice) {
    bool ready = true;
    dma.connect(1, recordingPorts([&] { return ready; }));
    enable(1);
    dma.write(madr(1), 0x80);
    dma.write(bcr(1), 0x00020002);
    // This runs device-to-RAM with the device always ready, so both 2-word blocks move in one tick
    // and fill 0x80 to 0x8C.
    dma.write(chcr(1), 0x01000200);
    dma.tick(1);
    EXPECT_EQ(ram.at(0x80), 0x1000u);
    EXPECT_EQ(ram.at(0x8C), 0x1003u);
    EXPECT_EQ(dma.read(madr(1)), 0x90u);
}

// DICR as used here: bit 18 enables channel 2's flag, bit 23 is the master enable, bit 26 is
// channel 2's flag and bit 31 the output. The IRQ callback fires only when bit 31 rises, and
// writing 1 to a flag bit clears it.
TEST_F(DmaFixture, CompletionFlagsAndEdgeTriggeredInterrupt) {
    dma.connect(2, recordingPorts());
    enable(2);
    const auto runChannel2 = [&] {
        dma.write(bcr(2), 0x00010001);
        dma.write(chcr(2), 0x01000201);
        dma.tick(2);
    };

    runChannel2();  // channel enable clear: no flag
    EXPECT_EQ(dma.read(kDicr), 0u);

    dma.write(kDicr, 1u << 18);  // channel 2 enabled, master off: flag only
    runChannel2();
    EXPECT_EQ(dma.read(kDicr), (1u << 18) | (1u << 26));
    EXPECT_EQ(irqs, 0);

    dma.write(kDicr, (1u << 23) | (1u << 18));  // master on: output rises
    EXPECT_EQ(dma.read(kDicr) >> 31, 1u);
    EXPECT_EQ(irqs, 1);
    runChannel2();  // still on: no second call
    EXPECT_EQ(irqs, 1);

    dma.write(kDicr, (1u << 23) | (1u << 18) | (1u << 26));  // acknowledge the flag
    EXPECT_EQ(dma.read(kDicr), (1u << 23) | (1u << 18));
    runChannel2();
    EXPECT_EQ(irqs, 2);
    // 0x84840000 is bits 31, 26, 23 and 18.
    EXPECT_EQ(dma.read(kDicr), 0x84840000u);

    // The mask selects the top byte, so only bit 26 is acknowledged; with no flag left, bit 31
    // falls.
    dma.write(kDicr, 0x04000000, 0xFF000000);  // byte write acknowledging bit 26
    EXPECT_EQ(dma.read(kDicr), 0x00840000u);
    // Bit 15 with the master enable raises the output with no flag set.
    dma.write(kDicr, 0x00848000);  // forced interrupt
    EXPECT_EQ(irqs, 3);
    EXPECT_EQ(dma.read(kDicr), 0x80848000u);
    dma.write(kDicr, 0x0000003F);  // bits 0-5 read back; writing bit 31 does nothing
    EXPECT_EQ(dma.read(kDicr), 0x0000003Fu);
}

// MADR keeps only its low 24 bits. A masked write changes only the lanes in its mask, so writing
// 0xFF into MADR's top byte has no effect.
TEST_F(DmaFixture, LaneWritesAndMadrTopByte) {
    dma.write(madr(1), 0xFFFFFFFF);
    EXPECT_EQ(dma.read(madr(1)), 0x00FFFFFFu);
    dma.write(bcr(1), 0x12345678);
    dma.write(bcr(1), 0x00AB0000, 0x00FF0000);
    EXPECT_EQ(dma.read(bcr(1)), 0x12AB5678u);
    dma.write(bcr(1), 0xCDEF0000, 0xFFFF0000);
    EXPECT_EQ(dma.read(bcr(1)), 0xCDEF5678u);
    dma.write(madr(1), 0xFF000000, 0xFF000000);
    EXPECT_EQ(dma.read(madr(1)), 0x00FFFFFFu);
    dma.write(kDpcr, 0x00000000, 0x000000FF);
    EXPECT_EQ(dma.read(kDpcr), 0x07654300u);
    dma.write(0x7C, 0xFFFFFFFF);  // channel 7 slots are ignored
    dma.write(0x78, 0xFFFFFFFF);
    EXPECT_EQ(dma.read(0x7C), 0u);
}

TEST_F(DmaFixture, ChcrWriteDuringTransferNeitherStopsNorRestarts) {
    dma.connect(2, recordingPorts());
    enable(2);
    dma.write(madr(2), 0x100);
    dma.write(bcr(2), 0x00010008);
    dma.write(chcr(2), 0x01000201);
    // The words moved during the first write, so the second write neither stops the transfer nor
    // sends more; CHCR takes the new sync field.
    dma.write(chcr(2), 0x01000001);  // sync mode changed while running
    EXPECT_EQ(received.size(), 8u);
    dma.tick(9);
    EXPECT_EQ(dma.read(chcr(2)), 0x00000001u);
    EXPECT_EQ(received.size(), 8u);
}

// When the state is saved, channel 0 is waiting for ready, and channel 2 has 12 of its 16 + 1
// cycles left. The restored controller gets its own RAM and new ports, so only register and timing
// state carry over.
TEST_F(DmaFixture, SaveAndLoadMidTransfer) {
    int readyBlocks = 0;
    dma.connect(0, recordingPorts([&] { return readyBlocks > 0 && readyBlocks--; }));
    dma.connect(2, recordingPorts());
    enable(0);
    enable(2);
    dma.write(kDicr, 0x00850000);
    dma.write(madr(0), 0x400);
    dma.write(bcr(0), 0x00020004);
    dma.write(chcr(0), 0x01000201);
    dma.write(bcr(2), 0x00010010);
    dma.write(chcr(2), 0x01000201);
    dma.tick(5);

    std::vector<uint8_t> saved;
    StateIO out = StateIO::forSave(saved);
    dma.serialize(out);
    // The size is a 4-byte tag, 18 bytes for each of seven channels, and 8 more.
    ASSERT_EQ(saved.size(), 4u + 7 * 18 + 8);

    VectorMemory otherRam;
    DmaController restored{&otherRam};
    int restoredIrqs = 0;
    restored.setIrq([&] { ++restoredIrqs; });
    std::vector<uint32_t> restoredReceived;
    bool ready = true;
    restored.connect(0, DmaPorts{{}, [&](uint32_t w) { restoredReceived.push_back(w); }, [&] { return ready; }});
    StateIO in = StateIO::forLoad(saved.data(), saved.size());
    restored.serialize(in);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.remaining(), 0u);
    for (uint32_t offset = 0; offset < 0x78; offset += 4) EXPECT_EQ(restored.read(offset), dma.read(offset));
    // Channel 0's polling puts the next event 1 cycle away.
    EXPECT_EQ(restored.cyclesToNextEvent(), 1u);

    restored.tick(12);  // channel 0 moves both blocks; channel 2 completes and interrupts
    EXPECT_EQ(restoredReceived.size(), 8u);
    EXPECT_EQ(restoredIrqs, 1);
    restored.tick(1);
    // Channel 0 completes one tick after its last block moved.
    EXPECT_EQ(restored.read(chcr(0)), 0x00000201u);

    std::vector<uint8_t> shortCopy(saved.begin(), saved.end() - 1);
    StateIO truncated = StateIO::forLoad(shortCopy.data(), shortCopy.size());
    DmaController other;
    other.serialize(truncated);
    EXPECT_FALSE(truncated.ok);
}

TEST(DmaControllerWithoutMemory, TransfersAreHarmless) {
    DmaController dma;  // nothing wired at all
    dma.write(kDpcr, 0x0FFFFFFF);
    // This sends 16 blocks of 16 words toward channel 2, while channel 6, with BCR 0, runs 0x10000
    // entries. tick(0x10001) covers the longer count plus one, and both busy bits clear with no
    // memory or ports attached.
    dma.write(bcr(2), 0x00100010);
    dma.write(chcr(2), 0x01000200);
    dma.write(chcr(6), 0x11000000);
    dma.tick(0x10001);
    EXPECT_EQ(dma.read(chcr(2)), 0x00000200u);
    EXPECT_EQ(dma.read(chcr(6)), 0x00000002u);
}

}  // namespace
}  // namespace zevrik
