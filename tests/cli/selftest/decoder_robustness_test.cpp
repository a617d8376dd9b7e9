// Random, mutated and truncated inputs for every decoder of this program:
// none may crash, read outside its buffer (the sanitizer build checks) or
// allocate more than its input can justify.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/selftest/executable_probe.h"
#include "cli/selftest/mdec_frame_decoder.h"
#include "cli/selftest/save_manager.h"
#include "cli/selftest/str_demuxer.h"
#include "cli/selftest/system_cnf.h"
#include "cli/selftest/tim_parser.h"
#include "cli/selftest/vag_decoder.h"
#include "core/engine/engine.h"
#include "core/util/byte_order.h"

namespace zevrik {
namespace {

// Runs `decode` on every prefix of `seed` and on mutations of it: bytes
// flipped, header words replaced by extremes.
template <typename Decode>
void hammer(const std::vector<uint8_t>& seed, Decode decode, uint32_t rounds = 400) {
    // Every prefix length from 0 up to the whole seed is tried; the empty prefix is passed as a
    // null pointer with size 0.
    for (size_t n = 0; n <= seed.size(); ++n) {
        std::vector<uint8_t> prefix(seed.begin(), seed.begin() + static_cast<long>(n));
        decode(prefix.empty() ? nullptr : prefix.data(), prefix.size());
    }
    // A fixed seed repeats the same mutations on every run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    // These are values at the edges of length and count fields, including ones where adding 1
    // overflows 32 bits.
    const uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 0x10000};
    for (uint32_t r = 0; r < rounds; ++r) {
        std::vector<uint8_t> bytes = seed;
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = rng() % bytes.size();
            if (rng() & 1) {
                bytes[at] = static_cast<uint8_t>(rng());
            } else if (at + 4 <= bytes.size()) {
                writeLe32(&bytes[at], extremes[rng() % std::size(extremes)]);
            }
        }
        decode(bytes.data(), bytes.size());
        // Each round also feeds 0 to 599 bytes of pure noise, unrelated to the seed.
        std::vector<uint8_t> noise(rng() % 600);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
        decode(noise.data(), noise.size());
    }
}

// A minimal TIM: an 8-byte header, a 44-byte palette block (a 12-byte block header plus 16
// two-byte colours) and a 28-byte image block (a 12-byte header plus 4 × 2 16-bit words).
std::vector<uint8_t> timSeed() {
    std::vector<uint8_t> t(8 + 44 + 12 + 16, 0);
    t[0] = 0x10;
    t[4] = 8;
    writeLe32(&t[8], 44);
    writeLe16(&t[16], 16);
    writeLe16(&t[18], 1);
    writeLe32(&t[52], 28);
    writeLe16(&t[60], 4);
    writeLe16(&t[62], 2);
    return t;
}

TEST(DecoderRobustness, Tim) {
    size_t decoded = 0;
    for (uint8_t mode = 0; mode < 4; ++mode) {
        auto seed = timSeed();
        // Bit 3 keeps the palette flag, while the low bits select each of the four pixel modes in
        // turn.
        seed[4] = static_cast<uint8_t>(8 | mode);
        hammer(seed, [&](const uint8_t* d, size_t n) {
            const TimImage image = TimParser::parse(d, n);
            if (!image.ok) return;
            ++decoded;
            // The pixels never outnumber what the bytes can describe.
            EXPECT_LE(image.pixels.size(), 2 * n);
            EXPECT_EQ(image.pixels.size(), size_t{image.width} * image.height);
        });
    }
    // At least one input must parse, which proves the seed itself is decodable.
    EXPECT_GT(decoded, 0u);
}

TEST(DecoderRobustness, Vag) {
    std::vector<uint8_t> seed(48 + 64, 0);
    std::memcpy(seed.data(), "VAGp", 4);
    // The header is 48 bytes, with the data size stored big-endian at 12..15; here it is 64, for
    // four 16-byte blocks.
    seed[15] = 64;
    for (int b = 0; b < 4; ++b) {
        seed[48 + 16 * b] = static_cast<uint8_t>(0x40 + b * 5);
        for (int i = 2; i < 16; ++i) seed[48 + 16 * b + i] = static_cast<uint8_t>(0x7F + 31 * i * b);
    }
    hammer(seed, [](const uint8_t* d, size_t n) {
        const VagSound s = VagDecoder::decode(d, n);
        if (s.ok) {
            // Each 16-byte block yields at most 28 samples, two per byte of its 14 data bytes.
            EXPECT_LE(s.samples.size(), (n / 16) * 28);
        }
    });
}

TEST(DecoderRobustness, StrAndMdec) {
    std::vector<uint8_t> sector(2352, 0);
    writeLe16(&sector[24 + 4], 0x0160);
    writeLe16(&sector[24 + 10], 2);
    writeLe32(&sector[24 + 12], 3);
    writeLe32(&sector[24 + 16], 2000);
    writeLe16(&sector[24 + 20], 48);
    writeLe16(&sector[24 + 22], 32);
    std::mt19937 rng(7);
    // Fixed words sit at offset 24 and on, and from byte 48 the rest of the 2352-byte raw sector
    // is random.
    for (size_t i = 48; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(rng());
    StrDemuxer demuxer;
    MdecFrameDecoder decoder;
    // Only 100 rounds are run, since each one feeds the demuxer once and decodes twice.
    hammer(sector, [&](const uint8_t* d, size_t n) {
        StrFrame frame;
        demuxer.feedSector(d, n, frame);
        // The demuxer's buffer must stay within its limit after every sector, however malformed.
        ASSERT_LE(demuxer.buffer.size(), StrDemuxer::kMaxFrameBytes);
        MdecFrame out;
        // Frame dimensions come from the input itself, with the height kept below 600 and 16 used
        // when too few bytes exist. The second call uses 33x17, which are not multiples of 16.
        const uint16_t w = n >= 2 ? readLe16(d) : 16;
        const uint16_t h = n >= 4 ? readLe16(d + 2) % 600 : 16;
        decoder.decodeFrame(d, n, w, h, out);
        decoder.decodeFrame(d, n, 33, 17, out);
    }, 100);
}

TEST(DecoderRobustness, ExecutableProbeAndSystemCnf) {
    std::vector<uint8_t> elf(256, 0);
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F';
    writeLe32(&elf[28], 52);
    writeLe16(&elf[42], 32);
    writeLe16(&elf[44], 6);
    // Six entries of type 1 start at offset 52.
    for (int i = 0; i < 6; ++i) writeLe32(&elf[52 + 32 * i], 1);
    hammer(elf, [](const uint8_t* d, size_t n) {
        const ExecutableInfo info = probeExecutable(d, n);
        // Every reported segment needs its own 32-byte entry inside the buffer, hence the bound n
        // / 32 + 1.
        EXPECT_LE(info.segments.size(), n / 32 + 1);
        // A null pointer becomes an empty string rather than being passed to std::string.
        parseSystemCnfText(d ? std::string(reinterpret_cast<const char*>(d), n) : std::string());
    });
    std::vector<uint8_t> exe(2048, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    hammer(exe, [](const uint8_t* d, size_t n) { probeExecutable(d, n); }, 50);
    const std::string cnf = "BOOT = cdrom:\\SLUS_094.27;1\r\nTCB = 4\nSTACK = 801FFF00\n";
    hammer(std::vector<uint8_t>(cnf.begin(), cnf.end()), [](const uint8_t* d, size_t n) {
        parseSystemCnfText(d ? std::string(reinterpret_cast<const char*>(d), n) : std::string());
    });
}

TEST(DecoderRobustness, QuickSaveHeaders) {
    Engine engine;
    EngineConfig config;
    config.hleBios = false;
    ASSERT_TRUE(engine.init(config));
    std::vector<uint8_t> snapshot;
    ASSERT_TRUE(SaveManager::CaptureQuickSave(engine, snapshot));
    // Only the header is mutated; each truncation is refused.
    std::vector<uint8_t> header(snapshot.begin(), snapshot.begin() + 184);
    std::mt19937 rng(3);
    for (int r = 0; r < 300; ++r) {
        std::vector<uint8_t> bytes = header;
        // One of the length words at 20, 24 or 28 in the 184-byte header is replaced by a random
        // value. The buffer is then sized to at most 4095 bytes past the header, far short of a
        // snapshot, so every restore must fail.
        writeLe32(&bytes[20 + 4 * (rng() % 3)], static_cast<uint32_t>(rng()));
        bytes.resize(184 + rng() % 4096);
        EXPECT_FALSE(SaveManager::RestoreQuickSave(engine, bytes.data(), bytes.size()));
    }
    // Truncations from empty up to one byte short are all refused.
    for (size_t n : {size_t{0}, size_t{183}, size_t{184}, snapshot.size() / 2, snapshot.size() - 1}) {
        EXPECT_FALSE(SaveManager::RestoreQuickSave(engine, snapshot.data(), n)) << n;
    }
}

}  // namespace
}  // namespace zevrik
