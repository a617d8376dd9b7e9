// Raw sector reads and whole-file reads of the disc image, on a raw Mode 2
// image made here: volume descriptor, a root directory and one 4 MiB file.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/disc/disc_image.h"
#include "core/disc/disc_sector_source.h"

namespace {

namespace fs = std::filesystem;
using zevrik::DiscImage;

// The file starts at sector 20, after the volume descriptor at sector 16 and the root directory at
// sector 18; kSectors comes to 20 + 4 MiB / 2048 = 2068 sectors.
constexpr uint32_t kFileLba = 20;
constexpr uint32_t kFileSize = 4u << 20;
constexpr uint32_t kSectors = kFileLba + kFileSize / 2048;

// Writes v in the both-byte-order form ISO 9660 uses: little-endian in p[0..3], big-endian in
// p[4..7], so 20 gives 14 00 00 00 00 00 00 14 in hex.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fills one directory record: extent LBA at offset 2, data length at 10, flags at 25 (2 when dir
// is set), name length at 32 and the name from 33; the record length keeps the total even, so a
// 9-byte name gives 34 + 9 - 1 = 42.
void record(uint8_t* r, const char* name, uint32_t lba, uint32_t size, bool dir) {
    const size_t n = std::strlen(name);
    r[0] = static_cast<uint8_t>(34 + n - (n & 1));
    put32(r + 2, lba);
    put32(r + 10, size);
    r[25] = dir ? 2 : 0;
    r[32] = static_cast<uint8_t>(n);
    std::memcpy(r + 33, name, n);
}

// The image, written once per process and removed at its end.
struct BenchImage {
    fs::path path = write();
    ~BenchImage() {
        std::error_code ec;
        fs::remove(path, ec);
    }
    static fs::path write() {
        // Lays out the 2048-byte user data of every sector first, then wraps each one in a raw
        // 2352-byte sector below.
        std::vector<uint8_t> iso(size_t{kSectors} * 2048, 0);
        uint8_t* pvd = iso.data() + 16 * 2048;
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        record(pvd + 156, "\0", 18, 2048, true);
        record(iso.data() + 18 * 2048, "BIG.BIN;1", kFileLba, kFileSize, false);
        // File bytes follow i * 31 over the absolute offset, so sectors differ from each other and
        // are not all zero.
        for (size_t i = size_t{kFileLba} * 2048; i < iso.size(); ++i) iso[i] = static_cast<uint8_t>(i * 31);
        const fs::path file = fs::temp_directory_path() / "zevrik-disc-bench.bin";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (uint32_t lba = 0; lba < kSectors; ++lba) {
            std::array<uint8_t, 2352> sector{};
            // Bytes 1 to 10 become 0xFF while 0 and 11 stay zero, byte 15 holds the mode, and the
            // submode is set in both copies of the subheader before the user data at offset 24.
            std::memset(sector.data() + 1, 0xFF, 10);
            sector[15] = 2;
            sector[18] = sector[22] = 0x08;
            std::memcpy(sector.data() + 24, iso.data() + size_t{lba} * 2048, 2048);
            out.write(reinterpret_cast<const char*>(sector.data()), sector.size());
        }
        return file;
    }
};

const fs::path& benchImage() {
    static const BenchImage image;
    return image.path;
}

void BM_RawSectorRead(benchmark::State& state) {
    DiscImage disc;
    if (!disc.openImage(benchImage().string())) {
        state.SkipWithError("image did not open");
        return;
    }
    zevrik::hw::DiscSectorSource source(&disc);
    std::array<uint8_t, 2352> out{};
    uint32_t lba = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.read(lba, out.data()));
        // The linear congruential step taken modulo kSectors keeps every LBA within 0 to 2067.
        lba = (lba * 1103515245u + 12345u) % kSectors;  // scattered, like seeks
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2352);
}
BENCHMARK(BM_RawSectorRead);

void BM_ReadFileRaw(benchmark::State& state) {
    DiscImage disc;
    if (!disc.openImage(benchImage().string())) {
        state.SkipWithError("image did not open");
        return;
    }
    std::vector<uint8_t> out;
    for (auto _ : state) benchmark::DoNotOptimize(disc.readFile("BIG.BIN", out));
    // Counts the file's 4 MiB per read, not the raw sectors behind it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_ReadFileRaw);

}  // namespace
