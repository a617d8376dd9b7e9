// Device wiring: what every reset creates and connects, the XA hand-off from
// the CD-ROM into the SPU's CD input, and the widescreen setting.
#include <gtest/gtest.h>

#include <array>

#include "core/disc/sector_source.h"
#include "core/hw/xa_decoder.h"
#include "engine_fixture.h"

namespace zevrik::test {
namespace {

using EngineDevicesTest = EngineTest;

// A raw Form 2 audio sector with a varying sound-group payload.
std::array<uint8_t, hw::kRawSectorSize> xaSector(uint8_t coding) {
    // The submode and coding bytes are each written twice, four bytes apart.
    std::array<uint8_t, hw::kRawSectorSize> sector{};
    sector[kXaSubmodeOffset] = sector[kXaSubmodeOffset + 4] = 0x64;
    sector[kXaCodingOffset] = sector[kXaCodingOffset + 4] = coding;
    // Each sound group gets the same 16 header bytes. Its data bytes (i * 37 + g, wrapping at 256)
    // differ per group, so the decoded output is not silent.
    for (int g = 0; g < kXaSoundGroupsPerSector; ++g) {
        uint8_t* group = sector.data() + kXaFirstGroupOffset + g * kXaSoundGroupSize;
        for (int i = 0; i < 16; ++i) group[i] = static_cast<uint8_t>(0x14 + (i & 3));  // shift 4, filter 1
        for (int i = 16; i < 128; ++i) group[i] = static_cast<uint8_t>(i * 37 + g);
    }
    return sector;
}

TEST_F(EngineDevicesTest, MonoXaReachesTheSpuAsEqualStereoFramesAt44100) {
    const auto sector = xaSector(0x00);  // mono, 37800 Hz, 4-bit
    engine.feedXaSector(sector.data());
    // 18 groups x 224 samples at 37800 Hz: 4704 frames at 44100 Hz.
    ASSERT_EQ(engine.xaResampled.size(), 2u * 4704);
    bool anyNonZero = false;
    for (size_t i = 0; i < engine.xaResampled.size(); i += 2) {
        ASSERT_EQ(engine.xaResampled[i], engine.xaResampled[i + 1]) << i;
        anyNonZero = anyNonZero || engine.xaResampled[i] != 0;
    }
    // This guards against an all-zero buffer passing the equal-channels check.
    EXPECT_TRUE(anyNonZero);
    // The SPU's CD input must hold exactly the resampled samples, in the same order.
    EXPECT_EQ(engine.spu.cdInput.size(), engine.xaResampled.size());
    EXPECT_TRUE(std::equal(engine.spu.cdInput.begin(), engine.spu.cdInput.end(), engine.xaResampled.begin()));
}

TEST_F(EngineDevicesTest, RejectedSectorEmptiesOnlyTheScratchBuffer) {
    auto sector = xaSector(0x01);
    engine.feedXaSector(sector.data());
    // These snapshots let the rejected sector be shown to leave the output, the SPU queue and the
    // decoder untouched.
    const std::vector<int16_t> resampled = engine.xaResampled;
    const size_t queued = engine.spu.cdInput.size();
    const XaDecoder history = engine.xaDecoder;
    ASSERT_GT(queued, 0u);

    sector[kXaSubmodeOffset] = 0x08;  // a Form 1 data sector
    engine.feedXaSector(sector.data());
    EXPECT_TRUE(engine.xaDecoded.empty());
    EXPECT_EQ(engine.xaResampled, resampled);
    EXPECT_EQ(engine.spu.cdInput.size(), queued);
    // memcmp compares the decoder byte for byte, so no history sample may change on a rejected
    // sector.
    EXPECT_EQ(std::memcmp(&engine.xaDecoder, &history, sizeof history), 0);

    // A reset clears the decoder history and the resampler.
    engine.reset();
    EXPECT_EQ(engine.xaDecoder.last[0], 0);
    EXPECT_EQ(engine.xaResampler.phase, 0u);
}

TEST_F(EngineDevicesTest, WidescreenStateIsCreatedSharedAndRemoved) {
    // The ratio 36/48 is divided by 12 to 3/4, and the GTE gets the reduced ratio too.
    engine.setWidescreen(36, 48);
    ASSERT_NE(engine.widescreen, nullptr);
    EXPECT_EQ(engine.widescreen->num, 3) << "kept in lowest terms";
    EXPECT_EQ(engine.widescreen->den, 4);
    EXPECT_EQ(engine.cpu.gte.ratioNum, 3);
    EXPECT_EQ(engine.cpu.gte.ratioDen, 4);
    EXPECT_EQ(engine.widescreen->frameStamp, 1);
    // The GTE and the GPU hold the Engine's own widescreen object, not copies of it.
    EXPECT_EQ(engine.cpu.gte.widescreen, engine.widescreen.get());
    EXPECT_EQ(engine.gpu.widescreen, engine.widescreen.get());
    engine.reset();
    EXPECT_EQ(engine.gpu.widescreen, engine.widescreen.get()) << "a reset keeps the setting";

    // Equal values remove the widescreen state everywhere, but the GTE keeps the unreduced 48/48.
    engine.setWidescreen(48, 48);
    EXPECT_EQ(engine.widescreen, nullptr);
    EXPECT_EQ(engine.cpu.gte.widescreen, nullptr);
    EXPECT_EQ(engine.gpu.widescreen, nullptr);
    EXPECT_EQ(engine.cpu.gte.ratioNum, 48);
    EXPECT_EQ(engine.cpu.gte.ratioDen, 48);

    // A zero denominator reaches the GTE as 1.
    engine.setWidescreen(4, 0);
    EXPECT_EQ(engine.cpu.gte.ratioDen, 1);
    // Calling with 1/1 leaves the shared Engine with no widescreen state for later tests.
    engine.setWidescreen(1, 1);
}

// The source returns an all-zero sector on every read, always succeeds, and counts its calls.
struct CountingSource : hw::SectorSource {
    bool read(uint32_t, uint8_t* out) override {
        ++reads;
        std::fill(out, out + hw::kRawSectorSize, uint8_t{0});
        return true;
    }
    int reads = 0;
};

TEST_F(EngineDevicesTest, EveryResetMakesFreshDevicesOnTheCurrentSectorSource) {
    CdromController* before = engine.cdrom.get();
    CountingSource source;
    // With an override set, reset wires the new CD-ROM to it. Once the override is cleared, the
    // disc's own source is used again.
    engine.sectorSourceOverride = &source;
    engine.reset();
    EXPECT_NE(engine.cdrom.get(), before);
    EXPECT_EQ(engine.cdrom->source, &source);
    engine.sectorSourceOverride = nullptr;
    engine.reset();
    EXPECT_EQ(engine.cdrom->source, &engine.discSectorSource);

    // Channels 0-4 must each have at least one transfer direction wired.
    for (unsigned channel : {0u, 1u, 2u, 3u, 4u}) {
        const DmaChannel& ch = engine.dma->channel(channel);
        EXPECT_TRUE(ch.fromDevice || ch.toDevice) << channel;
    }
    // Channels 5 and 6 must have no direction and must not be ready.
    for (unsigned channel : {5u, 6u}) {
        const DmaChannel& ch = engine.dma->channel(channel);
        EXPECT_FALSE(ch.fromDevice || ch.toDevice || ch.ready) << channel;
    }
    EXPECT_TRUE(engine.dma->channel(0).ready && engine.dma->channel(1).ready);
}

}  // namespace
}  // namespace zevrik::test
