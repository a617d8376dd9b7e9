/*
 * Tests FileRedirect, which lays mod files out back to back in a virtual CD region starting at LBA
 * 0x60000 (393216) and serves raw sectors for it, passing other reads to an underlying
 * SectorSource. addModFiles takes (file index, path, mod name) entries, the disc serial and the
 * disc's FILEPOS.DAT bytes. It returns one GameplayPatch per placed file, which rewrites that
 * file's 8-byte entry in the game's in-memory FILEPOS table. Each call replaces the extents left
 * by the previous call. Sector bytes are checked against a Python disc-authoring script; patch
 * addresses, log lines and space limits are checked against hand-worked numbers.
 */
#include "core/mods/file_redirect.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "mods_test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

using Sector = std::array<uint8_t, hw::kRawSectorSize>;

// Each table entry is 8 bytes, so entry i lies at base + 8 * i; the patch test derives every watch
// and write address this way.
constexpr uint32_t kUsBase = 0x80085068;  // FILEPOS table of SLUS-09427
constexpr uint32_t kJpBase = 0x80083948;  // FILEPOS table of SLPS-09562

// A linear congruential generator whose output is the top byte of each state: the same seed always
// gives the same bytes, so a test can rebuild a file's content to compare one byte, as the check
// on the 2049-byte file does.
std::vector<uint8_t> patternBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// A FILEPOS.DAT of `count` entries; entry i holds LBA 1000 + i and size
// 100 + i, or size 0 for the numbers in `unused`.
std::vector<uint8_t> makeFilepos(uint32_t count, std::initializer_list<uint32_t> unused = {}) {
    std::vector<uint8_t> table;
    for (uint32_t i = 0; i < count; ++i) {
        // Two little-endian 32-bit words per entry, LBA then size, so a table of n entries is 8n
        // bytes; an index at or past n lies outside the table.
        appendLe32(table, 1000 + i);
        appendLe32(table, std::find(unused.begin(), unused.end(), i) != unused.end() ? 0 : 100 + i);
    }
    return table;
}

// Records the LBAs asked of it and answers with a sector filled with 0xAB.
class RecordingSource : public hw::SectorSource {
public:
    // Always succeeds and logs the LBA in call order, so a test can see exactly which reads were
    // forwarded and which were answered from extents.
    bool read(uint32_t lba, uint8_t* out) override {
        asked.push_back(lba);
        std::fill(out, out + hw::kRawSectorSize, uint8_t{0xAB});
        return true;
    }
    std::vector<uint32_t> asked;
};

// The raw sectors that the disc-authoring tool makes for `file` placed at
// `firstLba`, one more all-zero sector after it, concatenated.
std::vector<uint8_t> oracleSectors(const fs::path& file, uint32_t firstLba, const fs::path& out) {
    // The script pads each 2048-byte chunk with zeros and builds count + 1 sectors, count being
    // the ceiling of size / 2048: a 2049-byte file gives 2 data sectors plus 1 zero sector. The
    // last argument to raw_sector is passed through unchanged.
    const std::string script = R"(
import sys
sys.path.insert(0, sys.argv[1])
import mkdisc
data = open(sys.argv[2], 'rb').read()
first = int(sys.argv[3])
count = (len(data) + 2047) // 2048
sectors = b''
for k in range(count + 1):
    chunk = data[k * 2048:(k + 1) * 2048]
    sectors += mkdisc.raw_sector(first + k, chunk + bytes(2048 - len(chunk)), 2)
open(sys.argv[4], 'wb').write(sectors)
)";
    // The arguments are the tools folder for the import, the file, the first LBA and the output
    // path. A nonzero exit fails the test, but the output file is still read.
    EXPECT_EQ(test::runPython(script, {ZEVRIK_TOOLS_DIR, file.string(), std::to_string(firstLba), out.string()}), 0);
    return test::readFile(out);
}

// With 10 FILEPOS entries, F3 (2049 B, 2 sectors) takes LBAs 0x60000-0x60001 and F7 (6144 B, 3
// sectors) follows at once at 0x60002, with no gap.
TEST(FileRedirectTest, VirtualSectorsMatchTheAuthoringToolByteForByte) {
    test::TempDir dir;
    const fs::path a = dir / "F0003.BIN";
    const fs::path b = dir / "F0007.BIN";
    test::writeFile(a, patternBytes(2049, 1));
    test::writeFile(b, patternBytes(3 * 2048, 2));

    FileRedirect redirect;
    test::LogCapture log;
    const auto patches =
        redirect.addModFiles({{3, a.string(), "m"}, {7, b.string(), "m"}}, "SLUS-09427", makeFilepos(10));
    ASSERT_EQ(patches.size(), 2u);
    ASSERT_EQ(redirect.extents.size(), 2u);
    EXPECT_EQ(redirect.extents[0].firstLba, 0x60000u);
    EXPECT_EQ(redirect.extents[0].sectorCount, 2u);
    EXPECT_EQ(redirect.extents[1].firstLba, 0x60002u);
    EXPECT_EQ(redirect.extents[1].sectorCount, 3u);

    // The tool's last sector for each file is the zero-data sector that
    // follows it: for a, b's first sector stands there instead.
    const std::vector<uint8_t> expectA = oracleSectors(a, 0x60000, dir / "a.raw");
    const std::vector<uint8_t> expectB = oracleSectors(b, 0x60002, dir / "b.raw");
    ASSERT_EQ(expectA.size(), 3u * hw::kRawSectorSize);
    ASSERT_EQ(expectB.size(), 4u * hw::kRawSectorSize);
    Sector sector;
    // Only the first 2 of expectA's 3 sectors are compared, because its third LBA, 0x60002, holds
    // b's first sector.
    for (uint32_t k = 0; k < 2; ++k) {
        ASSERT_TRUE(redirect.read(0x60000 + k, sector.data()));
        EXPECT_TRUE(std::equal(sector.begin(), sector.end(), expectA.begin() + k * hw::kRawSectorSize)) << k;
    }
    for (uint32_t k = 0; k < 4; ++k) {  // includes the sector past the last extent
        ASSERT_TRUE(redirect.read(0x60002 + k, sector.data()));
        EXPECT_TRUE(std::equal(sector.begin(), sector.end(), expectB.begin() + k * hw::kRawSectorSize)) << k;
    }

    // The second sector of the 2049-byte file: one byte of data, then zeros.
    ASSERT_TRUE(redirect.read(0x60001, sector.data()));
    // The file's byte 2048 appears at offset 24 of the second raw sector, so data starts 24 bytes
    // into each raw sector.
    EXPECT_EQ(sector[24], patternBytes(2049, 1)[2048]);
    EXPECT_TRUE(std::all_of(sector.begin() + 25, sector.end(), [](uint8_t v) { return v == 0; }));

    // Addresses at both ends of the virtual space.
    const std::vector<std::pair<uint32_t, std::array<uint8_t, 4>>> headers = {
        {0x60000, {0x87, 0x24, 0x66, 0x02}}, {449849, {0x99, 0x59, 0x74, 0x02}}};
    for (const auto& [lba, header] : headers) {
        ASSERT_TRUE(redirect.read(lba, sector.data()));
        EXPECT_TRUE(std::equal(header.begin(), header.end(), sector.begin() + 12)) << lba;
    }
}

// Without an underlying source, reads fail both below the base and inside the virtual region while
// no extent exists.
TEST(FileRedirectTest, ForwardsBelowTheBaseAndWhileEmpty) {
    RecordingSource disc;
    FileRedirect redirect;
    Sector sector;
    EXPECT_FALSE(redirect.read(0, sector.data()));
    EXPECT_FALSE(redirect.read(0x60000, sector.data()));

    redirect.underlying = &disc;
    EXPECT_TRUE(redirect.read(0x60000, sector.data()));  // nothing placed: all goes to the disc
    EXPECT_TRUE(redirect.read(0x70000, sector.data()));
    // A hand-built extent of one sector whose first data byte is 1; that byte appears at sector
    // offset 24.
    redirect.extents.push_back({0x60000, 1, {1, 2, 3}});
    EXPECT_TRUE(redirect.read(0x5FFFF, sector.data()));
    EXPECT_EQ(sector[24], 0xAB);
    EXPECT_TRUE(redirect.read(0x60000, sector.data()));
    EXPECT_EQ(sector[24], 1);
    // 0x60000 appears only once: the read made after the extent was added did not reach the disc.
    EXPECT_EQ(disc.asked, (std::vector<uint32_t>{0x60000, 0x70000, 0x5FFFF}));
    // Without a disc, sectors below the base cannot be read.
    redirect.underlying = nullptr;
    EXPECT_FALSE(redirect.read(0x5FFFF, sector.data()));
}

TEST(FileRedirectTest, PatchesPointTheGameTableAtTheVirtualFiles) {
    test::TempDir dir;
    for (int n : {3, 5, 7, 99, 100}) test::writeFile(dir / std::to_string(n), patternBytes(100 * n + 1, n));
    const auto path = [&](int n) { return (dir / std::to_string(n)).string(); };
    // Files are 100n + 1 bytes: F3 301, F7 701, F99 9901 (ceil(9901 / 2048) = 5 sectors). F5 has a
    // zero size in the table, and F100 is past the 100-entry table.
    const std::vector<uint8_t> filepos = makeFilepos(100, {5});  // 800 bytes; entry 5 unused

    FileRedirect redirect;
    test::LogCapture log;
    const auto patches = redirect.addModFiles(
        {{3, path(3), "a"}, {5, path(5), "b"}, {7, path(7), "c"}, {99, path(99), "d"}, {100, path(100), "e"}},
        "SLPS_095.62", filepos);
    ASSERT_EQ(patches.size(), 3u);

    struct Expect {
        uint32_t index;
        const char* name;
        uint32_t lba;
        uint32_t size;
    };
    const Expect expect[] = {{3, "file F3 (a)", 0x60000, 301}, {7, "file F7 (c)", 0x60001, 701},
                             {99, "file F99 (d)", 0x60002, 9901}};
    for (size_t k = 0; k < 3; ++k) {
        const GameplayPatch& p = patches[k];
        // Each patch waits until the entry's size word at +4 is nonzero, expects the table's
        // original 8 bytes at the entry, and then writes the new LBA and file size there.
        const uint32_t entry = kJpBase + 8 * expect[k].index;
        EXPECT_EQ(p.name, expect[k].name);
        EXPECT_EQ(p.watchAddress, entry + 4);
        EXPECT_EQ(p.watchNonZero, 1);
        ASSERT_EQ(p.expected.size(), 1u);
        EXPECT_EQ(p.expected[0].address, entry);
        EXPECT_EQ(p.expected[0].bytes, std::vector<uint8_t>(filepos.begin() + 8 * expect[k].index,
                                                           filepos.begin() + 8 * expect[k].index + 8));
        EXPECT_EQ(p.writeAddress, entry);
        std::vector<uint8_t> write;
        appendLe32(write, expect[k].lba);
        appendLe32(write, expect[k].size);
        EXPECT_EQ(p.writeBytes, write);
    }
    EXPECT_EQ(redirect.extents[2].firstLba, 0x60002u);
    EXPECT_EQ(redirect.extents[2].sectorCount, 5u);

    const std::string& text = log.text();
    EXPECT_NE(text.find("[FILEMODS] mod b F5: empty FILEPOS entry on this disc, skipped"), std::string::npos);
    EXPECT_NE(text.find("[FILEMODS] mod e F100: no such file on this disc, skipped"), std::string::npos);
    // 393216 is 0x60000; F99 comes two sectors later at 393218, because F3 and F7 take one sector
    // each.
    EXPECT_NE(text.find("[INFO ] [FILEMODS] mod a F3: 301 B at virtual LBA 393216"), std::string::npos);
    EXPECT_NE(text.find("[FILEMODS] mod d F99: 9901 B at virtual LBA 393218"), std::string::npos);

    // The US edition's table lies elsewhere.
    const auto us = redirect.addModFiles({{3, path(3), "a"}}, "SLUS-09427", filepos);
    ASSERT_EQ(us.size(), 1u);
    EXPECT_EQ(us[0].writeAddress, kUsBase + 24);
    EXPECT_EQ(redirect.extents.size(), 1u);  // the earlier extents were replaced
}

// An empty serial is logged as "(unrecognized)". A serial with no known table address gets one
// warning counting every skipped entry, and no patches or extents.
TEST(FileRedirectTest, UnknownDiscsGetNoFileMods) {
    test::TempDir dir;
    test::writeFile(dir / "f", patternBytes(10, 1));
    const std::vector<FileModEntry> entries = {{1, (dir / "f").string(), "m"}, {2, (dir / "f").string(), "m"}};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "disc (unrecognized): FILEPOS table address unknown, 2 file mod(s) skipped"},
        {"SLUS-09431", "disc SLUS-09431: FILEPOS table address unknown, 2 file mod(s) skipped"}};
    for (const auto& [serial, message] : cases) {
        FileRedirect redirect;
        test::LogCapture log;
        EXPECT_TRUE(redirect.addModFiles(entries, serial, makeFilepos(10)).empty());
        EXPECT_TRUE(redirect.extents.empty());
        EXPECT_NE(log.text().find("[WARN ] [FILEMODS] " + message), std::string::npos) << log.text();
    }
}

TEST(FileRedirectTest, UnreadableAndEmptyFilesAreSkipped) {
    test::TempDir dir;
    test::writeFile(dir / "empty", std::vector<uint8_t>{});
    fs::create_directory(dir / "folder");
    test::writeFile(dir / "good", patternBytes(5, 1));
    const std::vector<std::string> bad = {(dir / "empty").string(), (dir / "folder").string(),
                                          (dir / "absent").string()};
    FileRedirect redirect;
    test::LogCapture log;
    // Each bad path is logged once with the same message and takes no space, so the good file F4
    // still starts at 0x60000.
    const auto patches = redirect.addModFiles(
        {{1, bad[0], "m"}, {2, bad[1], "m"}, {3, bad[2], "m"}, {4, (dir / "good").string(), "m"}}, "SLUS-09427",
        makeFilepos(10));
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(redirect.extents[0].firstLba, 0x60000u);
    for (size_t k = 0; k < bad.size(); ++k) {
        const std::string message = "mod m F" + std::to_string(k + 1) + ": cannot read " + bad[k] + " (or empty), skipped";
        EXPECT_EQ(log.count(message), 1u) << message;
    }
}

// Files larger than the virtual space are measured, never read: sparse files
// of gigabytes cost nothing. Sizes near 4 GiB must not wrap to few sectors.
TEST(FileRedirectTest, VirtualSpaceIsCheckedBeforeReading) {
    test::TempDir dir;
    const auto sparse = [&](const std::string& name, uint64_t size) {
        test::writeFile(dir / name, std::vector<uint8_t>{});
        fs::resize_file(dir / name, size);
        return (dir / name).string();
    };
    // 0xFFFFFFFF + 2047 wraps to 2046 in 32 bits, which would round to 0 sectors; the expected
    // result is "no space" instead.
    const std::string huge = sparse("huge", 0xFFFFFFFFull);        // would wrap in 32 bits
    const std::string tooBig = sparse("toobig", 0x100000000ull);   // more than a size word holds
    // 56633 sectors from 393216 reach 449848, leaving only 449849.
    const std::string fill = sparse("fill", 56633ull * 2048);      // all but one virtual sector
    const std::string last = sparse("last", 2048);
    const std::string small = sparse("small", 1);

    FileRedirect redirect;
    test::LogCapture log;
    // Worked through in order: F1 is too large for the space; F2 cannot be read; F3 fills all but
    // one sector; F4 needs 2 sectors and gets none; F5 takes the last sector; F6 finds nothing
    // left. That gives 2 patches and 2 extents.
    const auto patches = redirect.addModFiles({{1, huge, "m"},
                                               {2, tooBig, "m"},
                                               {3, fill, "m"},
                                               {4, sparse("twosectors", 2049), "m"},
                                               {5, last, "m"},
                                               {6, small, "m"}},
                                              "SLUS-09427", makeFilepos(10));
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(log.count("mod m F1: no virtual CD space left, skipped"), 1u);
    EXPECT_EQ(log.count("mod m F2: cannot read " + tooBig + " (or empty), skipped"), 1u);
    EXPECT_EQ(log.count("mod m F4: no virtual CD space left, skipped"), 1u);
    EXPECT_EQ(log.count("mod m F6: no virtual CD space left, skipped"), 1u);
    ASSERT_EQ(redirect.extents.size(), 2u);
    EXPECT_EQ(redirect.extents[1].firstLba, 449849u);  // the last sector there is
    EXPECT_EQ(redirect.extents[1].sectorCount, 1u);
}

}  // namespace
}  // namespace zevrik
