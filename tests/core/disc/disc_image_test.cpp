// Opening disc images of every layout, raw sectors and cue sheets.

#include "core/disc/disc_image.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "core/disc/disc_sector_source.h"
#include "support/odd_files.h"
#include "tests/core/disc/disc_fixture.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::mkdisc;
using test::TempDir;

// A whole raw CD sector: sync, header, subheader, user data and the error-correction tail. Every
// buffer handed to readRawSector is this size.
constexpr size_t kRaw = 2352;

// Gives reproducible pseudo-random bytes. The same size and seed always give the same vector, so a
// file written with it can be checked later against a fresh call. For seed 1, the first state is
// 1103527590; shifted right 16 that is 16838, whose low byte gives the first output byte, 198.
std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        // Unsigned 32-bit arithmetic, so the multiply wraps modulo 2^32 instead of overflowing.
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

// One small disc in every layout, made from the same ISO so that every LBA agrees.
class DiscLayouts : public ::testing::Test {
protected:
    // Builds the ISO once from the source tree, then builds the Mode 2 and Mode 1 raw images from
    // that same ISO with --iso. All three forms therefore hold identical user data at identical
    // LBAs. A failed ASSERT here ends the test before its body runs.
    void SetUp() override {
        // The BOOT line gives bootExecutablePath a name to resolve. LEVEL.BIN, at 2049 bytes,
        // spills one byte into a second sector and sits in a subfolder, so reads cross a sector
        // boundary and follow a path.
        test::writeTree(dir / "src", {{"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\MAIN.EXE;1\r\n")},
                                      {"MAIN.EXE", pattern(5000, 1)},
                                      {"DATA/LEVEL.BIN", pattern(2049, 2)}});
        // The volume id LAYOUTS is what every layout must report as volumeId.
        ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), "--volid", "LAYOUTS", iso.string()}), 0);
        ASSERT_EQ(mkdisc({"--iso", iso.string(), "--format", "mode2", mode2.string()}), 0);
        ASSERT_EQ(mkdisc({"--iso", iso.string(), "--format", "mode1", mode1.string()}), 0);
        // The plain ISO bytes are the reference that raw sectors are compared against.
        isoBytes = test::readFile(iso);
    }
    // User data of one sector of the ISO form.
    std::vector<uint8_t> isoSector(uint32_t lba) const {
        // Slices 2048 bytes at lba*2048, for example 32768 to 34815 for LBA 16. The LBA must lie
        // inside the ISO.
        return {isoBytes.begin() + lba * 2048, isoBytes.begin() + (lba + 1) * 2048};
    }

    // Declared first because members are initialised in declaration order, and the paths below are
    // built from dir.
    TempDir dir;
    fs::path iso = dir / "disc.iso";
    fs::path mode2 = dir / "disc2.bin";
    fs::path mode1 = dir / "disc1.img";
    // Filled by SetUp, not at construction.
    std::vector<uint8_t> isoBytes;
};

// Checks the fields each layout sets: 2048-byte ISO sectors with data at 0; raw 2352-byte sectors
// with user data at 24 (Mode 2: sync, header, subheader) or 16 (Mode 1: sync, header).
TEST_F(DiscLayouts, EachLayoutOpensWithItsSectorGeometry) {
    const fs::path cue = dir / "GAME.CUE";
    // The sheet names its data file relative to its own folder, so opening GAME.CUE must end up
    // reading disc2.bin.
    test::writeFile(cue, "FILE \"disc2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    struct Case {
        fs::path file;
        DiscKind kind;
        uint32_t sectorSize, dataOffset;
        fs::path opened;
    };
    // The cue case expects the same geometry as mode2, because the sheet's track is the Mode 2
    // file itself.
    const Case cases[] = {{iso, DiscKind::Iso, 2048, 0, iso},
                          {mode2, DiscKind::RawBin, 2352, 24, mode2},
                          {mode1, DiscKind::RawBin, 2352, 16, mode1},
                          {cue, DiscKind::RawBin, 2352, 24, mode2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        DiscImage disc;
        // ASSERT inside the loop stops the whole test at the first layout that fails to open.
        ASSERT_TRUE(disc.openImage(c.file.string()));
        EXPECT_TRUE(disc.isOpen);
        EXPECT_EQ(disc.kind, c.kind);
        EXPECT_EQ(disc.sectorSize, c.sectorSize);
        EXPECT_EQ(disc.dataOffset, c.dataOffset);
        EXPECT_EQ(disc.dataSize, 2048u);
        EXPECT_EQ(fs::path(disc.path), c.opened);  // a cue sheet's data file, not the sheet
        EXPECT_EQ(disc.volumeId, "LAYOUTS");
        // The BOOT line "cdrom:\MAIN.EXE;1" comes back without the device prefix and the ;1
        // version.
        EXPECT_EQ(disc.bootExecutablePath(), "MAIN.EXE");
        std::vector<uint8_t> level;
        // The subfolder path and the two-sector size exercise directory lookup and reads across a
        // sector boundary.
        ASSERT_TRUE(disc.readFile("DATA/LEVEL.BIN", level));
        EXPECT_EQ(level, pattern(2049, 2));
    }
}

// After close, every layout field goes back to its default, but path still names the last image.
TEST_F(DiscLayouts, CloseReturnsToTheClosedStateButKeepsThePath) {
    DiscImage disc;
    ASSERT_TRUE(disc.openImage(mode2.string()));
    disc.close();
    EXPECT_FALSE(disc.isOpen);
    EXPECT_EQ(disc.kind, DiscKind::None);
    EXPECT_EQ(disc.sectorSize, 2048u);
    EXPECT_EQ(disc.dataOffset, 0u);
    EXPECT_TRUE(disc.volumeId.empty());
    EXPECT_TRUE(disc.index.empty());
    EXPECT_EQ(fs::path(disc.path), mode2);
    std::array<uint8_t, kRaw> sector{};
    // A closed image serves no sectors.
    EXPECT_FALSE(disc.readRawSector(16, sector.data()));
    // Pre-filled so the test can see that a failed readFile leaves the caller's vector untouched.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(disc.readFile("MAIN.EXE", out));
    EXPECT_EQ(out.size(), 3u);
}

// Whatever the stored format, readRawSector returns a full Mode 2 Form 1 sector. For the ISO and
// Mode 1 images the sync, header and subheader are built. The 2048 user bytes always come from the
// image.
TEST_F(DiscLayouts, RawSectorsOfEveryLayoutAreMode2Form1WithTheImagesData) {
    for (const fs::path& file : {iso, mode2, mode1}) {
        SCOPED_TRACE(file.string());
        DiscImage disc;
        ASSERT_TRUE(disc.openImage(file.string()));
        for (uint32_t lba : {0u, 16u, 20u}) {
            std::array<uint8_t, kRaw> s{};
            ASSERT_TRUE(disc.readRawSector(lba, s.data()));
            // The 12-byte sync: 0x00, ten 0xFF bytes, then 0x00.
            const std::array<uint8_t, 12> sync{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
            EXPECT_TRUE(std::equal(sync.begin(), sync.end(), s.begin()));
            EXPECT_EQ(s[15], 2);  // Mode 1 sectors are served as Mode 2 too
            // The XA subheader (file, channel, submode, coding) appears twice. Submode 0x08 is the
            // data flag.
            const std::array<uint8_t, 8> subheader{0, 0, 8, 0, 0, 0, 8, 0};
            EXPECT_TRUE(std::equal(subheader.begin(), subheader.end(), s.begin() + 16));
            EXPECT_TRUE(std::equal(s.begin() + 24, s.begin() + 2072, isoSector(lba).begin()));
            // Header addresses count from the 150-frame (2-second) lead-in at 75 frames per
            // second. For LBA 20: n is 170, which is 2 seconds and 20 frames, so s[13] is 0x02 and
            // s[14] is 0x20, both in BCD.
            const uint32_t n = lba + 150;
            // Every LBA tried here is under 4350, so the minute byte stays 0.
            EXPECT_EQ(s[12], 0);
            EXPECT_EQ(s[13], ((n / 75 / 10) << 4) | (n / 75 % 10));
            EXPECT_EQ(s[14], ((n % 75 / 10) << 4) | (n % 75 % 10));
        }
    }
}

TEST_F(DiscLayouts, ReadsPastTheEndFailWithoutSpoilingLaterReads) {
    for (const fs::path& file : {iso, mode2, mode1}) {
        SCOPED_TRACE(file.string());
        DiscImage disc;
        ASSERT_TRUE(disc.openImage(file.string()));
        // The last whole sector. Integer division drops any partial sector at the end of the file.
        const uint32_t last = static_cast<uint32_t>(fs::file_size(file) / disc.sectorSize) - 1;
        std::array<uint8_t, kRaw> s{};
        EXPECT_TRUE(disc.readRawSector(last, s.data()));
        EXPECT_FALSE(disc.readRawSector(last + 1, s.data()));
        // The largest 32-bit LBA, whose byte offset 0xFFFFFFFF * 2352 does not fit in 32 bits,
        // must also fail.
        EXPECT_FALSE(disc.readRawSector(0xFFFFFFFFu, s.data()));
        // After the failed reads, file reads and the last sector still work. A past-the-end read
        // leaves the image usable.
        std::vector<uint8_t> main;
        EXPECT_TRUE(disc.readFile("MAIN.EXE", main));
        EXPECT_EQ(main, pattern(5000, 1));
        EXPECT_TRUE(disc.readRawSector(last, s.data()));
    }
}

// DiscSectorSource forwards reads to a DiscImage it only points at.
TEST_F(DiscLayouts, SectorSourceServesTheImagesRawSectors) {
    DiscImage disc;
    ASSERT_TRUE(disc.openImage(mode2.string()));
    std::array<uint8_t, kRaw> first{}, second{};
    {
        // Scoped so the adapter is destroyed before the image is read again below.
        hw::DiscSectorSource source(&disc);
        // Reading the same LBA twice gives the same bytes.
        ASSERT_TRUE(source.read(17, first.data()));
        ASSERT_TRUE(source.read(17, second.data()));
        EXPECT_EQ(first, second);
        const std::vector<uint8_t> stored = test::readFile(mode2);
        // For a raw Mode 2 file the served sector is the stored one verbatim, at 17 * 2352 bytes
        // into the file.
        EXPECT_TRUE(std::equal(first.begin(), first.end(), stored.begin() + 17 * kRaw));
    }
    // The adapter owns nothing: the image stays open after it is gone.
    EXPECT_TRUE(disc.readRawSector(17, second.data()));
    EXPECT_EQ(first, second);

    // A default-constructed adapter has no image and fails every read.
    hw::DiscSectorSource unbound;
    EXPECT_FALSE(unbound.read(17, first.data()));
    disc.close();
    // An adapter bound to a closed image fails too.
    hw::DiscSectorSource overClosed(&disc);
    EXPECT_FALSE(overClosed.read(17, first.data()));
}

// Raw sectors built from an ISO must carry BCD minute:second:frame addresses, including a minute
// rollover.
TEST(DiscImage, BuiltHeadersOfIsoImagesCarryBcdAddresses) {
    TempDir dir;
    test::writeTree(dir / "src", {{"A.TXT", bytesOf("a")}});
    const fs::path iso = dir / "big.iso";
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), iso.string()}), 0);
    // Pads the image with zero bytes to 4351 sectors, so LBA 4350 exists.
    fs::resize_file(iso, 4351 * 2048);
    DiscImage disc;
    ASSERT_TRUE(disc.openImage(iso.string()));
    const struct {
        uint32_t lba;
        uint8_t m, s, f;
    } cases[] = {{0, 0x00, 0x02, 0x00}, {16, 0x00, 0x02, 0x16}, {4350, 0x01, 0x00, 0x00}, {74, 0x00, 0x02, 0x74}};
    for (const auto& c : cases) {
        std::array<uint8_t, kRaw> s{};
        // The buffer starts as 0xAA, so a tail the read did not write would show up as non-zero.
        s.fill(0xAA);
        ASSERT_TRUE(disc.readRawSector(c.lba, s.data()));
        EXPECT_EQ(s[12], c.m) << c.lba;
        EXPECT_EQ(s[13], c.s) << c.lba;
        EXPECT_EQ(s[14], c.f) << c.lba;
        // Bytes 2072 to 2351, after the user data, come back as zeros in a built sector.
        EXPECT_TRUE(std::all_of(s.begin() + 2072, s.end(), [](uint8_t b) { return b == 0; }));
    }
}

// A raw XA sector placed into the image is served byte for byte from the mode byte on. Only the
// address bytes come from its position.
TEST(DiscImage, PlacedXaSectorsArePassedOnAsStored) {
    TempDir dir;
    test::writeTree(dir / "src", {{"A.TXT", bytesOf("a")}});
    // One Mode 2 Form 2 audio sector: subheader file 1, channel 0, submode 0x64.
    std::vector<uint8_t> xa(kRaw, 0);
    // Mode byte 2.
    xa[15] = 2;
    // The subheader is written twice, at 16 and 20, as in a real XA sector.
    const uint8_t sub[4] = {1, 0, 0x64, 0x01};
    std::copy(sub, sub + 4, xa.begin() + 16);
    std::copy(sub, sub + 4, xa.begin() + 20);
    // Payload byte i is i*7 truncated to 8 bits, through offset 2347. The last four bytes stay
    // zero.
    for (size_t i = 24; i < 2348; ++i) xa[i] = static_cast<uint8_t>(i * 7);
    test::writeFile(dir / "xa.raw", xa);
    const fs::path bin = dir / "xa.bin";
    // --place 300:file puts the raw sector at LBA 300. The built image ends right after it.
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), "--format", "mode2", "--place", "300:" + (dir / "xa.raw").string(),
                      bin.string()}),
              0);
    DiscImage disc;
    ASSERT_TRUE(disc.openImage(bin.string()));
    std::array<uint8_t, kRaw> s{};
    ASSERT_TRUE(disc.readRawSector(300, s.data()));
    // The placed sector had zero address bytes, yet the served header reads 00:06:00, matching LBA
    // 300 + 150.
    EXPECT_EQ(s[12], 0x00);
    EXPECT_EQ(s[13], 0x06);  // 450 frames = 00:06:00
    EXPECT_EQ(s[14], 0x00);
    EXPECT_TRUE(std::equal(s.begin() + 15, s.end(), xa.begin() + 15));
    // No sector follows the placed one, so LBA 301 fails.
    EXPECT_FALSE(disc.readRawSector(301, s.data()));

    // Placed over the extent of a file of the disc, found by its path.
    test::writeFile(dir / "src" / "MUSIC.XA", std::vector<uint8_t>(2048, 0));
    // The same sector is placed by disc path this time, over MUSIC.XA's one-sector extent.
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), "--format", "mode2", "--place",
                      "/MUSIC.XA:" + (dir / "xa.raw").string(), bin.string()}),
              0);
    // openImage on an already-open DiscImage opens the new image in its place.
    ASSERT_TRUE(disc.openImage(bin.string()));
    ASSERT_TRUE(disc.hasFile("MUSIC.XA"));
    // The index entry's lba is where the placed sector must now be read.
    ASSERT_TRUE(disc.readRawSector(disc.index.at("MUSIC.XA").lba, s.data()));
    EXPECT_TRUE(std::equal(s.begin() + 15, s.end(), xa.begin() + 15));
}

// Files that hold an executable open as one with no index or volume id. Unrecognised, empty and
// missing files fail.
TEST(DiscImage, ExecutablesAndUnknownFiles) {
    TempDir dir;
    std::vector<uint8_t> exe(4096, 0);
    // The first 8 bytes carry the "PS-X EXE" text.
    std::copy_n("PS-X EXE", 8, exe.begin());
    test::writeFile(dir / "game.bin", exe);
    std::vector<uint8_t> elf(100, 0);
    // Split into two literals so the hex escape \x7F does not swallow the following E.
    std::copy_n("\x7F" "ELF", 4, elf.begin());
    test::writeFile(dir / "prog", elf);
    // Named .ELF but holding text; the case below still expects it to open as an executable, with
    // 2048/0 geometry.
    test::writeFile(dir / "anything.ELF", bytesOf("not an elf at all"));
    // 40000 bytes of 0x5A contain no ISO volume at either sector size.
    test::writeFile(dir / "noise.iso", std::vector<uint8_t>(40000, 0x5A));
    test::writeFile(dir / "empty.iso", std::vector<uint8_t>());

    struct Case {
        std::string name;
        bool opens;
        DiscKind kind;
        uint32_t sectorSize, dataOffset;
    } cases[] = {{"game.bin", true, DiscKind::Executable, 2352, 16},
                 {"prog", true, DiscKind::Executable, 2352, 16},
                 {"anything.ELF", true, DiscKind::Executable, 2048, 0},
                 {"noise.iso", false, DiscKind::None, 2352, 16},
                 {"empty.iso", false, DiscKind::None, 2352, 16},
                 {"missing.iso", false, DiscKind::None, 2048, 0}};
    // Files that exist but fail, and both executables read as files, end with 2352/16. The missing
    // file keeps the defaults 2048/0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscImage disc;
        EXPECT_EQ(disc.openImage((dir / c.name).string()), c.opens);
        EXPECT_EQ(disc.kind, c.kind);
        EXPECT_EQ(disc.sectorSize, c.sectorSize);
        EXPECT_EQ(disc.dataOffset, c.dataOffset);
        // No case, not even an executable, leaves an index or a volume id.
        EXPECT_TRUE(disc.index.empty());
        EXPECT_TRUE(disc.volumeId.empty());
    }
}

// The error text must name the file actually refused and the reason. For a cue sheet whose data
// file is refused, that is the data file.
TEST(DiscImage, FailedOpensNameTheFileAndTheReason) {
    TempDir dir;
    // Builds the full path that the messages quote.
    auto at = [&](const std::string& name) { return (dir / name).string(); };
    test::writeFile(dir / "lost.cue", "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n");
    test::writeFile(dir / "bare.cue", "TRACK 01 MODE2/2352\n");
    test::writeFile(dir / "notes.txt", std::vector<uint8_t>(5000, 'x'));
    test::writeFile(dir / "empty.iso", std::vector<uint8_t>());
    // The shared tail of the message for content that is neither an image nor an executable.
    const std::string notImage = ": not a disc image (no ISO9660 volume in 2048- or 2352-byte sectors) nor an executable";
    struct Case {
        std::string name;
        std::string error;
    };
    std::vector<Case> cases = {
        {"missing.cue", "cannot open " + at("missing.cue") + ": no such file"},
        {"lost.cue", "cannot open " + at("lost.bin") + ": no such file"},
        {"notes.txt", at("notes.txt") + notImage},
        {"empty.iso", at("empty.iso") + ": the file is empty"},
        {"bare.cue", at("bare.cue") + ": the cue sheet names no data file in its own folder"},
    };
    // Anything but a regular file is refused before it is read, as the image
    // itself, as a cue sheet and as the data file a cue sheet names.
    for (const test::OddFileCase& odd : test::oddFileCases(false)) {
        // Each odd file kind is tried three ways: as the image, as a cue sheet, and as the data
        // file a cue sheet names.
        const std::string stem = "odd " + std::string(odd.name);
        test::makeOddFile(dir / (stem + ".iso"), odd.kind);
        test::makeOddFile(dir / (stem + " sheet.cue"), odd.kind);
        test::makeOddFile(dir / (stem + ".bin"), odd.kind);
        // This sheet is a regular file. The error must name the odd .bin it points at, not the
        // sheet.
        test::writeFile(dir / (stem + ".cue"), "FILE \"" + stem + ".bin\" BINARY\n");
        cases.push_back({stem + ".iso", "cannot open " + at(stem + ".iso") + ": not a regular file"});
        cases.push_back({stem + " sheet.cue", "cannot open " + at(stem + " sheet.cue") + ": not a regular file"});
        cases.push_back({stem + ".cue", "cannot open " + at(stem + ".bin") + ": not a regular file"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscImage disc;
        std::string error;
        // The optional second argument receives the message when opening fails.
        EXPECT_FALSE(disc.openImage((dir / c.name).string(), &error));
        EXPECT_EQ(error, c.error);
    }
}

// resolveCueDataFile returns the full path of the first FILE entry, or "" when there is none or it
// leaves the sheet's folder. It does not require the file to exist.
TEST(CueSheet, DataFileNames) {
    TempDir dir;
    const fs::path games = dir / "games";
    test::writeTree(games, {{"My Game (Disc 1).bin", bytesOf("x")},
                            {"plain.bin", bytesOf("x")},
                            {"good.bin", bytesOf("x")},
                            {"UPPER.BIN", bytesOf("x")},
                            {"tracks/t1.bin", bytesOf("x")}});
    // This file exists but lies outside games/, so the escape cases below must be refused even
    // though a file is there.
    test::writeFile(dir / "outside.bin", "x");
    const std::string outside = (dir / "outside.bin").string();

    struct Case {
        const char* what;
        std::string cue;
        std::string expected;  // relative to games/, "" for no data file
    } cases[] = {
        {"quoted name with blanks", "FILE \"My Game (Disc 1).bin\" BINARY\n", "My Game (Disc 1).bin"},
        {"unquoted name", "REM x\r\nFILE plain.bin BINARY\r\n", "plain.bin"},
        {"unclosed quote, next FILE line", "FILE \"broken.bin BINARY\nFILE \"good.bin\" BINARY\n", "good.bin"},
        {"first FILE line decides", "FILE good.bin BINARY\nFILE plain.bin BINARY\n", "good.bin"},
        {"case differs from the folder", "FILE \"upper.bin\" BINARY\n", "UPPER.BIN"},
        {"subfolder", "FILE \"tracks/t1.bin\" BINARY\n", "tracks/t1.bin"},
        {"missing data file", "FILE \"gone.bin\" BINARY\n", "gone.bin"},
        {"no FILE line", "TRACK 01 MODE2/2352\n", ""},
        {"empty name", "FILE \"\" BINARY\n", ""},
        {"parent folder", "FILE \"../outside.bin\" BINARY\n", ""},
        {"parent inside a path", "FILE \"tracks/../../outside.bin\" BINARY\n", ""},
        {"absolute path", "FILE \"" + outside + "\" BINARY\n", ""},
        {"drive letter", "FILE \"C:\\outside.bin\" BINARY\n", ""},
        {"UNC name", "FILE \"\\\\server\\share\\outside.bin\" BINARY\n", ""},
        {"device name", "FILE \"NUL\" BINARY\n", ""},
        {"device name with extension", "FILE \"com1.bin\" BINARY\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One sheet path, rewritten for each case.
        const fs::path cue = games / "sheet.cue";
        test::writeFile(cue, c.cue);
        // The gone.bin case still resolves, so only the name is judged, not whether the file
        // exists.
        const std::string resolved = resolveCueDataFile(cue.string());
        if (c.expected.empty()) {
            EXPECT_EQ(resolved, "");
        } else {
            // Normalised on both sides, so dots and separators do not matter. The upper.bin case
            // expects UPPER.BIN, the folder's own spelling, so names are matched regardless of
            // case.
            EXPECT_EQ(fs::path(resolved).lexically_normal(), (games / c.expected).lexically_normal());
        }
    }
    // A sheet that does not exist resolves to "".
    EXPECT_EQ(resolveCueDataFile((games / "nothing.cue").string()), "");
}

// A cue sheet whose FILE line reaches a parent folder fails to open, even though the named file
// exists.
TEST(CueSheet, RefusedDataFileFailsTheOpen) {
    TempDir dir;
    test::writeTree(dir / "src", {{"A.TXT", bytesOf("a")}});
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), "--format", "mode2", (dir / "disc.bin").string()}), 0);
    fs::create_directories(dir / "sub");
    test::writeFile(dir / "sub" / "evil.cue", "FILE \"../disc.bin\" BINARY\n");
    DiscImage disc;
    EXPECT_FALSE(disc.openImage((dir / "sub" / "evil.cue").string()));
    // The failed open leaves kind None, and path names the sheet that was tried.
    EXPECT_EQ(disc.kind, DiscKind::None);
    EXPECT_EQ(fs::path(disc.path), dir / "sub" / "evil.cue");
}

// Sheets written by mkdisc open whether the data file name has blanks, is unquoted, or differs in
// case from the sheet.
TEST(CueSheet, MkdiscSheetsWithBlanksAndOtherCase) {
    TempDir dir;
    test::writeTree(dir / "src", {{"A.TXT", bytesOf("a")}});
    const fs::path bin = dir / "out" / "My Game.BIN";
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), "--format", "mode2", "--cue", (dir / "out" / "quoted.cue").string(),
                      bin.string()}),
              0);
    // The sheet's extension is .Cue, and it names mode1.bin unquoted while the file on disk is
    // MODE1.BIN.
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), "--format", "mode1", "--cue", (dir / "out" / "lower.Cue").string(),
                      "--cue-name", "mode1.bin", "--cue-unquoted", (dir / "out" / "MODE1.BIN").string()}),
              0);
    DiscImage disc;
    ASSERT_TRUE(disc.openImage((dir / "out" / "quoted.cue").string()));
    // The first sheet opens its quoted data file, whose name contains a blank.
    EXPECT_EQ(fs::path(disc.path), bin);
    ASSERT_TRUE(disc.openImage((dir / "out" / "lower.Cue").string()));
    // The case-insensitive match resolves to the real MODE1.BIN, a raw Mode 1 file with user data
    // at 16.
    EXPECT_EQ(fs::path(disc.path), dir / "out" / "MODE1.BIN");
    EXPECT_EQ(disc.dataOffset, 16u);
    EXPECT_TRUE(disc.hasFile("A.TXT"));
}

}  // namespace
}  // namespace zevrik
