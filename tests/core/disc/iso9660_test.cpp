// The ISO9660 index, file reads by path, and SYSTEM.CNF.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/disc/disc_image.h"
#include "core/disc/known_discs.h"
#include "tests/core/disc/disc_fixture.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::CraftedIso;
using test::mkdisc;
using test::TempDir;

// Reproducible pseudo-random bytes from a different generator than the disc image tests, taking
// the top 8 bits of each state. The same size and seed always give the same vector.
std::vector<uint8_t> filePattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        // uint32_t arithmetic wraps modulo 2^32.
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

// Every file of a disc made by xorriso is found where xorriso's listing puts
// it, with its size and bytes, in every layout.
TEST(Iso9660, IndexAgreesWithXorrisoInEveryLayout) {
    // The sizes cover the edges of sector use: 0, 1, exactly 2048, 2049, and files many sectors
    // long, some in nested folders.
    TempDir dir;
    const std::map<std::string, std::vector<uint8_t>> files = {
        {"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\MAIN.EXE;1\nTCB = 4\nSTACK = 801FFF00\n")},
        {"MAIN.EXE", filePattern(70000, 1)},
        {"EMPTY.DAT", {}},
        {"ONE.BIN", filePattern(1, 2)},
        {"EXACT.BIN", filePattern(2048, 3)},
        {"SPILL.BIN", filePattern(2049, 4)},
        {"SOUND/BGM/TRACK01.VAB", filePattern(12345, 5)},
        {"SOUND/SE.VAB", filePattern(4096, 6)},
        {"MOVIE/OPEN.STR", filePattern(40000, 7)},
    };
    test::writeTree(dir / "src", files);
    const fs::path iso = dir / "disc.iso";
    // Both raw forms are built from this ISO, so xorriso's LBAs hold for all three images.
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), iso.string()}), 0);
    ASSERT_EQ(mkdisc({"--iso", iso.string(), "--format", "mode2", (dir / "disc.bin").string()}), 0);
    ASSERT_EQ(mkdisc({"--iso", iso.string(), "--format", "mode1", (dir / "mode1.bin").string()}), 0);

    // xorriso reads the same ISO on its own. Its report_lba lines list files only, so directories
    // are checked separately.
    const auto oracle = test::xorrisoListing(iso);
    // A parse failure in xorrisoListing would show up here as a short listing.
    ASSERT_EQ(oracle.size(), files.size());
    const std::set<std::string> directories{"SOUND", "SOUND/BGM", "MOVIE"};

    for (const fs::path& image : {iso, dir / "disc.bin", dir / "mode1.bin"}) {
        SCOPED_TRACE(image.string());
        DiscImage disc;
        ASSERT_TRUE(disc.openImage(image.string()));
        EXPECT_EQ(disc.volumeId, "ZEVRIK_TEST");
        // With all-upper-case names, each entry has one key. That is 9 files plus 3 directories,
        // 12 keys.
        EXPECT_EQ(disc.index.size(), files.size() + directories.size());  // upper-case names: one key each
        for (const std::string& d : directories) {
            ASSERT_TRUE(disc.index.count(d)) << d;
            EXPECT_TRUE(disc.index.at(d).isDirectory);
        }
        for (const auto& [name, where] : oracle) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(disc.index.count(name));
            const DiscFileEntry& entry = disc.index.at(name);
            EXPECT_EQ(entry.path, name);
            EXPECT_EQ(entry.lba, where.lba);
            EXPECT_EQ(entry.size, where.size);
            EXPECT_FALSE(entry.isDirectory);
            // Pre-filled so the test can see that readFile replaces the vector's contents rather
            // than appending.
            std::vector<uint8_t> bytes{9, 9};
            ASSERT_TRUE(disc.readFile(name, bytes));
            EXPECT_EQ(bytes, files.at(name));
        }
    }
}

// Names recorded in mixed case are found as recorded and in upper case, and by any case in
// lookups.
TEST(Iso9660, NamesAsRecordedAndTheirUpperCaseForm) {
    TempDir dir;
    test::writeTree(dir / "src", {{"Data.bin", bytesOf("data")},
                                  {"README", bytesOf("readme")},
                                  {"sub/Inner.txt", bytesOf("inner")},
                                  {"SYSTEM.CNF", bytesOf("BOOT=cdrom:\\X;1\n")}});
    const fs::path iso = dir / "disc.iso";
    // -allow-lowercase keeps the mixed-case names on the disc.
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), "--mkisofs-arg=-allow-lowercase", iso.string()}), 0);
    DiscImage disc;
    ASSERT_TRUE(disc.openImage(iso.string()));

    const struct {
        const char* path;
        bool found;
    } lookups[] = {{"Data.bin", true},   {"DATA.BIN", true},     {"data.bin", true},
                   {"README.", true},    {"README", false},      {"readme.", true},
                   {"sub/Inner.txt", true}, {"SUB/INNER.TXT", true}, {"sub\\Inner.txt", false},
                   {"/Data.bin", false}, {"SYSTEM.CNF;1", false}, {"cdrom:SYSTEM.CNF", false}};
    // A name recorded without an extension is found with its trailing dot, README., but not bare.
    // Backslashes, a leading slash, a ;1 version and a cdrom: prefix are all not found.
    for (const auto& l : lookups) {
        EXPECT_EQ(disc.hasFile(l.path), l.found) << l.path;
        std::vector<uint8_t> out;
        EXPECT_EQ(disc.readFile(l.path, out), l.found) << l.path;
    }
    ASSERT_TRUE(disc.index.count("DATA.BIN"));
    // Both keys of a mixed-case name lead to the same entry, whose path keeps the recorded case.
    EXPECT_EQ(disc.index.at("DATA.BIN").path, "Data.bin");  // both keys carry the walked path
    std::vector<uint8_t> out;
    ASSERT_TRUE(disc.readFile("data.bin", out));
    EXPECT_EQ(out, bytesOf("data"));
}

// A directory at the ninth level appears in the index, but its own contents do not.
TEST(Iso9660, DirectoriesBelowEightLevelsAreIndexedButNotListed) {
    TempDir dir;
    // Eight folder levels. The files go at level eight and inside a ninth folder below it.
    const std::string eight = "L1/L2/L3/L4/L5/L6/L7/L8";
    test::writeTree(dir / "src", {{eight + "/AT8.TXT", bytesOf("8")}, {eight + "/L9/AT9.TXT", bytesOf("9")}});
    const fs::path iso = dir / "deep.iso";
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), iso.string()}), 0);
    DiscImage disc;
    ASSERT_TRUE(disc.openImage(iso.string()));
    EXPECT_TRUE(disc.hasFile(eight + "/AT8.TXT"));
    EXPECT_TRUE(disc.hasFile(eight + "/L9"));
    // AT9.TXT sits inside the ninth-level folder, so it is never listed.
    EXPECT_FALSE(disc.hasFile(eight + "/L9/AT9.TXT"));
}

TEST(Iso9660, HostileDirectoryRecordsEndTheWalkQuickly) {
    // Root (LBA 18) holds X; X (LBA 19, 8 sectors) holds hundreds of records,
    // all named D, that point back at the root. Listed as written, the walk
    // would visit the root and X some 480^4 times.
    CraftedIso image(40);
    // The root is one 2048-byte sector at LBA 18.
    image.volumeDescriptor(18, 2048);
    image.selfAndParent(18, 2048, 18, 2048);
    // X spans the eight sectors 19 to 26.
    image.addRecord(18, "X", 19, 8 * 2048, true);
    image.addRecord(18, "SELF", 18, 2048, true);        // points at its own directory
    image.addRecord(18, "ZERO", 30, 0, true);           // empty directory
    image.addRecord(18, "PAST", 5000, 2048, true);      // beyond the end of the image
    image.addRecord(18, "HUGE", 20, 0xFFFFF800u, true); // claims 4 GiB of directory
    image.selfAndParent(19, 8 * 2048, 18, 2048);
    // Each D record is 34 bytes, so a sector takes 60 of them. Sector 19 loses two to "." and
    // "..", giving 478 D records in all.
    for (uint32_t s = 19; s < 27; ++s) {
        while (image.addRecord(s, "D", 18, 2048, true)) {
        }
    }
    TempDir dir;
    test::writeFile(dir / "loop.iso", image.bytes);
    DiscImage disc;
    ASSERT_TRUE(disc.openImage((dir / "loop.iso").string()));
    // Each odd directory record is itself indexed, even though its extent is empty,
    // self-referencing, outside the image or oversized.
    for (const char* p : {"X", "X/D", "SELF", "ZERO", "PAST", "HUGE"}) EXPECT_TRUE(disc.hasFile(p)) << p;
    // Hundreds of D records point back at the root, yet the index holds at most 20 keys.
    EXPECT_LE(disc.index.size(), 20u);
}

// Deep folders, 221-character names and many entries: every path is long
// and stored under two keys, so a small image could make the index take far
// more memory than the key ceiling suggests. The bytes of stored paths have
// a ceiling of their own.
TEST(Iso9660, LongDeepPathsStayWithinTheIndexBytes) {
    // A 221-character name makes a 254-byte record (33 + 221, already even). Eight records use
    // 2032 bytes, and a ninth would not fit in 2048.
    constexpr uint32_t kFileSectors = 2000;  // eight 254-byte records each
    // 18 sectors before the root, then 9 directory sectors at 18 to 26, then the file sectors from
    // 27.
    CraftedIso image(18 + 9 + kFileSectors);
    image.volumeDescriptor(18, 2048);
    image.selfAndParent(18, 2048, 18, 2048);
    // Pads a letter and a number to 221 characters, for example 'd' and 1 give "d1" followed by
    // 219 x's.
    auto name = [](char first, uint32_t i) {
        std::string n = first + std::to_string(i);
        return n + std::string(221 - n.size(), 'x');  // lower case: a second, upper-case key
    };
    // Folders 1..8 at LBA 19..26, each in the one before; the last holds the files.
    for (uint32_t level = 1; level <= 8; ++level) {
        // Levels 1 to 7 each get a one-sector directory with "." and "..". Level 8's record points
        // at 27 with a 2000-sector extent that holds only file records.
        const uint32_t lba = 18 + level, parent = lba - 1;
        const uint32_t size = level == 8 ? kFileSectors * 2048 : 2048;
        ASSERT_TRUE(image.addRecord(parent, name('d', level), level == 8 ? 27 : lba, size, true));
        if (level < 8) image.selfAndParent(lba, 2048, parent, 2048);
    }
    // 2000 sectors of 8 records each make 16000 files. Each path is 9 names plus 8 slashes, 1997
    // bytes, counted in both keys and both stored paths.
    uint32_t files = 0;
    for (uint32_t s = 27; s < 27 + kFileSectors; ++s) {
        while (image.addRecord(s, name('f', files), 20, 4, false)) ++files;
    }
    TempDir dir;
    test::writeFile(dir / "deep.iso", image.bytes);
    DiscImage disc;
    ASSERT_TRUE(disc.openImage((dir / "deep.iso").string()));
    size_t bytes = 0;
    // The same measure the ceiling applies: key bytes plus stored path bytes for each map entry.
    // Indexed in full, this disc would come to about 128 million bytes.
    for (const auto& [key, entry] : disc.index) bytes += key.size() + entry.path.size();
    EXPECT_LE(bytes, DiscImage::kMaxIndexPathBytes);
    // The walk must not stop far short of the ceiling.
    EXPECT_GT(bytes, DiscImage::kMaxIndexPathBytes / 2) << "the walk fills the index up to its ceiling";
    // The first-level folder is still indexed.
    EXPECT_TRUE(disc.hasFile(name('d', 1)));
}

// Records with bad lengths are skipped without reading past their sector. Good records in the same
// directory are still indexed, and later sectors are still read.
TEST(Iso9660, DamagedRecordsStayInsideTheirSector) {
    CraftedIso image(24);
    // The root spans three sectors, 18 to 20, so damage in one sector can be followed by a healthy
    // one.
    image.volumeDescriptor(18, 3 * 2048);
    image.selfAndParent(18, 3 * 2048, 18, 3 * 2048);
    // Stored with a ;1 version, but indexed and found as GOOD.TXT.
    image.addRecord(18, "GOOD.TXT;1", 22, 5, false);
    std::memcpy(image.sector(22), "hello", 5);
    // Sector 18 ends in a record whose name length runs past the record.
    uint8_t* bad = image.sector(18) + 200;
    bad[0] = 40;
    bad[32] = 200;
    // Sector 19 holds a record too short for its fixed fields.
    image.sector(19)[0] = 10;
    // Sector 20 ends in a record that would pass the end of the sector.
    image.addRecord(20, "LATE.TXT", 22, 5, false);
    // A record at 2040 with length 60 would end at 2100, past the sector's 2048 bytes.
    image.sector(20)[2040] = 60;
    TempDir dir;
    test::writeFile(dir / "bad.iso", image.bytes);
    DiscImage disc;
    ASSERT_TRUE(disc.openImage((dir / "bad.iso").string()));
    EXPECT_TRUE(disc.hasFile("GOOD.TXT"));
    // LATE.TXT, in sector 20, is still found after the damage in sectors 18 and 19.
    EXPECT_TRUE(disc.hasFile("LATE.TXT"));
    std::vector<uint8_t> out;
    // Looked up in lower case.
    ASSERT_TRUE(disc.readFile("good.txt", out));
    EXPECT_EQ(out, bytesOf("hello"));
}

// The image is 20 sectors, so sector 19 is the last. Any extent that reaches past byte 40960 must
// fail.
TEST(Iso9660, FileExtentsPastTheEndOfTheImageFailWithoutAllocating) {
    CraftedIso image(20);
    image.volumeDescriptor(18, 2048);
    image.selfAndParent(18, 2048, 18, 2048);
    // 19 * 2048 + 2048 = 40960 ends exactly at the end of the image.
    image.addRecord(18, "LAST.BIN;1", 19, 2048, false);     // exactly the last sector
    image.addRecord(18, "OVER.BIN;1", 19, 2049, false);     // one byte too many
    image.addRecord(18, "HUGE.BIN;1", 19, 0xFFFFFFF0u, false);
    image.addRecord(18, "FAR.BIN;1", 0xFFFFFFF0u, 100, false);
    TempDir dir;
    test::writeFile(dir / "short.iso", image.bytes);
    // The same short image in raw form, so the bound is checked against raw sectors too.
    ASSERT_EQ(mkdisc({"--iso", (dir / "short.iso").string(), "--format", "mode2", (dir / "short.bin").string()}), 0);
    for (const char* file : {"short.iso", "short.bin"}) {
        SCOPED_TRACE(file);
        DiscImage disc;
        ASSERT_TRUE(disc.openImage((dir / file).string()));
        std::vector<uint8_t> out;
        EXPECT_TRUE(disc.readFile("LAST.BIN", out));
        EXPECT_EQ(out.size(), 2048u);
        for (const char* name : {"OVER.BIN", "HUGE.BIN", "FAR.BIN"}) {
            EXPECT_FALSE(disc.readFile(name, out)) << name;
            // Capacity stays under 1 MiB after each failure, so the size claimed by the record is
            // not reserved before the check. The capacity left from LAST.BIN is 2048 bytes.
            EXPECT_LT(out.capacity(), 1u << 20) << name;
        }
    }
}

// A raw image cut short fails only reads of files that reach past the cut.
TEST(Iso9660, TruncatedImageReadsWhatIsThere) {
    TempDir dir;
    test::writeTree(dir / "src", {{"A.TXT", bytesOf("first")}, {"Z.BIN", filePattern(100000, 9)}});
    const fs::path iso = dir / "disc.iso";
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), iso.string()}), 0);
    const auto oracle = test::xorrisoListing(iso);
    const test::OracleFile z = oracle.at("Z.BIN");
    // Cut the raw image in the middle of Z.BIN's last sector.
    const long cut = static_cast<long>((z.lba + z.size / 2048) * 2352 + 100);
    ASSERT_EQ(mkdisc({"--iso", iso.string(), "--format", "mode2", "--truncate", std::to_string(cut),
                      (dir / "cut.bin").string()}),
              0);
    DiscImage disc;
    ASSERT_TRUE(disc.openImage((dir / "cut.bin").string()));
    std::vector<uint8_t> out;
    // Z.BIN fails as a whole, not with a short read. A.TXT still reads in full.
    EXPECT_FALSE(disc.readFile("Z.BIN", out));
    EXPECT_TRUE(disc.readFile("A.TXT", out));
    EXPECT_EQ(out, bytesOf("first"));
}

// parseSystemCnfBoot returns nothing when no usable BOOT line is found. The keyword must be upper
// case, and "cdrom:" must be followed by a backslash or slash. The first usable line wins. A
// ;version and trailing blanks or CR are cut off. An empty name gives an empty string, not
// nothing.
TEST(SystemCnf, BootLines) {
    const struct {
        const char* text;
        std::optional<std::string> boot;
    } cases[] = {
        {"BOOT = cdrom:\\SLUS_094.27;1\r\nTCB = 4\r\n", "SLUS_094.27"},
        {"BOOT=cdrom:SLUS_094.27;1\n", std::nullopt},
        {"BOOT=cdrom:NOSEP;1\nBOOT = cdrom:\\SECOND.EXE;1\n", "SECOND.EXE"},
        {"BOOT = cdrom:\\GAME\\MAIN.EXE;1\n", "GAME\\MAIN.EXE"},
        {"BOOT = cdrom:/MAIN.EXE\n", "MAIN.EXE"},
        {"BOOT = cdrom:\\MAIN.EXE  \r", "MAIN.EXE"},
        {"BOOT = cdrom:\\;1\n", ""},
        {"boot = cdrom:\\LOWER.EXE;1\n", std::nullopt},
        {"TCB = 4\nEVENT = 10\n", std::nullopt},
        {"", std::nullopt},
        {"\\BOOT", "BOOT"},
    };
    // The text is printed with a failure to show which case broke.
    for (const auto& c : cases) EXPECT_EQ(parseSystemCnfBoot(c.text), c.boot) << c.text;
}

// parseSystemCnfStack reads hex after "STACK =" and returns kDefaultStackPointer when nothing
// parses or the value is 0. For example, 100000000 cut to 32 bits is 0, so it falls back to the
// default. -10 is negated to 0xFFFFFFF0.
TEST(SystemCnf, StackSetting) {
    const struct {
        const char* text;
        uint32_t stack;
    } cases[] = {
        {"BOOT = cdrom:\\A;1\nSTACK = 801FFF00\n", 0x801FFF00},
        {"STACK=0x801FF000", 0x801FF000},
        {"STACK =\t  801fff10 garbage", 0x801FFF10},
        {"STACK = 0\n", kDefaultStackPointer},
        {"STACK = xyz\n", kDefaultStackPointer},
        {"STACK = \n", kDefaultStackPointer},
        {"STACK 801FFF00\n", kDefaultStackPointer},
        {"BOOT = cdrom:\\A;1\n", kDefaultStackPointer},
        {"STACK", kDefaultStackPointer},
        {"STACK = 0x\n", kDefaultStackPointer},
        {"STACK = 1FFFFFFFFF\n", 0xFFFFFFFF},
        // As strtoul with base 16 reads it: a sign, and values above 32
        // bits cut to their low 32 bits (all ones past 64 bits).
        {"STACK = 1801FFF00\n", 0x801FFF00},
        {"STACK = +801FFF00\n", 0x801FFF00},
        {"STACK = -10\n", 0xFFFFFFF0},
        {"STACK = -0x20\n", 0xFFFFFFE0},
        {"STACK = 100000000\n", kDefaultStackPointer},
        {"STACK = 1FFFFFFFFFFFFFFFFF\n", 0xFFFFFFFF},
        {"STACK = -1FFFFFFFFFFFFFFFFF\n", 0xFFFFFFFF},
        {"STACK = + 5\n", kDefaultStackPointer},
        {"STACK = -\n", kDefaultStackPointer},
    };
    // Each case must match the listed value.
    for (const auto& c : cases) {
        EXPECT_EQ(parseSystemCnfStack(c.text), c.stack) << c.text;
        // Where unsigned long has 64 bits, the C library's strtoul agrees.
        if constexpr (sizeof(unsigned long) == 8) {
            const std::string text = c.text;
            // The first '=' after STACK, so a BOOT line before it is skipped.
            const size_t equals = text.find('=', text.find("STACK"));
            // Cases with no STACK or no '=', such as "STACK 801FFF00", are not cross-checked.
            if (text.find("STACK") == std::string::npos || equals == std::string::npos) continue;
            // A 0 from strtoul maps to the default here too, just as the parser does.
            const auto value = static_cast<uint32_t>(std::strtoul(text.c_str() + equals + 1, nullptr, 16));
            EXPECT_EQ(value == 0 ? kDefaultStackPointer : value, c.stack) << c.text;
        }
    }
}

// A disc of files made here whose boot file carries a known disc's boot name.
TEST(SystemCnf, BootFileFallsBackToKnownBootNames) {
    // Each case builds its own disc. When no SYSTEM.CNF gives a usable BOOT line, the boot file
    // comes from a file on the disc that carries a known boot name.
    TempDir dir;
    std::vector<uint8_t> exe = filePattern(3000, 11);
    // Uses the built hello guest program when it exists, else pattern bytes. Either way, the bytes
    // read back are compared with exe.
    if (test::guestProgramsAvailable() && fs::exists(test::guestProgram("hello"))) {
        exe = test::readFile(test::guestProgram("hello"));
    }
    struct Case {
        const char* what;
        std::map<std::string, std::vector<uint8_t>> files;
        std::string boot;
    } cases[] = {
        {"no SYSTEM.CNF", {{"SLPS_095.63", exe}}, "SLPS_095.63"},
        {"BOOT line without separator",
         {{"SYSTEM.CNF", bytesOf("BOOT=cdrom:SLUS_094.27;1\n")}, {"SLUS_094.27", exe}, {"SLPM_896.08", exe}},
         "SLUS_094.27"},
        {"SYSTEM.CNF decides even for a missing file",
         {{"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\GONE.EXE;1\n")}, {"SLUS_094.27", exe}},
         "GONE.EXE"},
        {"nothing to boot", {{"README.TXT", bytesOf("x")}}, ""},
    };
    // When SYSTEM.CNF's BOOT line parses, it decides, even if the named file is missing. With
    // nothing to boot, the result is "".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so each build stands alone.
        TempDir disc;
        test::writeTree(disc / "src", c.files);
        ASSERT_EQ(mkdisc({"--src", (disc / "src").string(), "--format", "mode2", (disc / "d.bin").string()}), 0);
        DiscImage image;
        ASSERT_TRUE(image.openImage((disc / "d.bin").string()));
        const std::string boot = image.bootExecutablePath();
        EXPECT_EQ(boot, c.boot);
        // Only a boot name that is a file of the tree is read back and looked up. GONE.EXE and ""
        // skip this.
        if (c.files.count(boot)) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(image.readFile(boot, bytes));
            EXPECT_EQ(bytes, exe);
            // The fallback must have picked a name that identifyDisc recognises.
            EXPECT_TRUE(identifyDisc(boot).found);
        }
    }
}

}  // namespace
}  // namespace zevrik
