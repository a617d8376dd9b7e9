/*
 * Tests the file-mod scanner. parseFileModName accepts F plus four digits plus .BIN in any letter
 * case and rejects other shapes. scanFileMods walks each mod folder under a mods directory, reads
 * its optional manifest for priority and disc serials, and takes files only from its files/
 * folder. It keeps one entry per file index, warns when mods collide, and leaves out bad names,
 * broken manifests, other discs' mods and links leading outside a mod. Entries come back ordered
 * by index.
 */
#include "core/mods/file_mods.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mods_test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

TEST(FileModsTest, ParsesFileModNames) {
    const std::vector<std::pair<std::string, int64_t>> cases = {
        {"F0012.BIN", 12},  {"F0012.bin", 12}, {"f0012.BiN", 12},  {"F0000.BIN", 0},   {"F9999.BIN", 9999},
        {"F12.BIN", -1},    {"F001A.BIN", -1}, {"F0012.BIN.bak", -1}, {"G0012.BIN", -1}, {"F0012_BIN", -1},
        {"F0012.BIX", -1},  {"F0012.B-N", -1}, {"F-012.BIN", -1},  {"", -1},          {"F0012.BI", -1}};
    for (const auto& [name, index] : cases) {
        // parsed is preset to 77 so a successful parse is seen to overwrite it; after a failure it
        // is not checked.
        uint32_t parsed = 77;
        EXPECT_EQ(parseFileModName(name, parsed), index >= 0) << name;
        if (index >= 0) {
            EXPECT_EQ(parsed, static_cast<uint32_t>(index)) << name;
        }
    }
}

// A mod folder with a manifest (when not null) and files/ holding `files`.
void makeMod(const fs::path& mods, const std::string& name, const char* manifest,
             const std::vector<std::string>& files) {
    fs::create_directories(mods / name / "files");
    if (manifest) test::writeFile(mods / name / "manifest.json", std::string(manifest));
    // Each file holds "mod/file", so contents tell mods apart.
    for (const std::string& file : files) test::writeFile(mods / name / "files" / file, name + "/" + file);
}

std::string modOf(const std::vector<FileModEntry>& entries, int32_t index) {
    for (const FileModEntry& e : entries) {
        if (e.index == index) return e.mod;
    }
    // Returns "(none)" when no entry has that index.
    return "(none)";
}

TEST(FileModsTest, PriorityDecidesBetweenModsAndTiesGoToTheEarlierMod) {
    test::TempDir mods;
    makeMod(mods.path(), "a", R"({"priority": 0})", {"F0001.BIN", "F0002.BIN"});
    makeMod(mods.path(), "b", R"({"priority": 5})", {"F0001.BIN"});
    makeMod(mods.path(), "c", R"({"priority": 3})", {"F0001.BIN"});
    // F0001: b (5) beats c (3) and a (0). F0002: d has no manifest and ties with a, so a, earlier
    // in name order, keeps it. F0003 and f0003 in d share index 3.
    makeMod(mods.path(), "d", nullptr, {"F0002.BIN", "F0003.BIN", "f0003.bin"});

    test::LogCapture log;
    const std::vector<FileModEntry> entries = scanFileMods(mods.path().string(), "SLUS-09427");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].index, 1);
    EXPECT_EQ(entries[0].mod, "b");
    EXPECT_EQ(entries[0].path, (mods / "b" / "files" / "F0001.BIN").string());
    EXPECT_EQ(modOf(entries, 2), "a");
    EXPECT_EQ(modOf(entries, 3), "d");
    // Upper-case F0003.BIN sorts before f0003.bin and wins.
    EXPECT_EQ(entries[2].path, (mods / "d" / "files" / "F0003.BIN").string());  // first in name order

    const std::string& text = log.text();
    const size_t first = text.find("[WARN ] [FILEMODS] F0001.BIN is in mods a and b; using b");
    const size_t second = text.find("[WARN ] [FILEMODS] F0001.BIN is in mods b and c; using b");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    // Mods are visited in name order, so the a-b clash is logged before b-c.
    EXPECT_LT(first, second);
    EXPECT_EQ(log.count("F0002.BIN is in mods a and d; using a"), 1u);
    EXPECT_EQ(log.count("f0003.bin is in mods d and d; using d"), 1u);
}

TEST(FileModsTest, LeavesOutBadNamesManifestsAndOtherDiscs) {
    test::TempDir mods;
    makeMod(mods.path(), "names", nullptr, {"F12.BIN", "F001A.BIN", "F0012.BIN.bak", "F0004.BIN"});
    // A folder named like a mod file is skipped without a warning.
    fs::create_directory(mods / "names" / "files" / "F0001.BIN");  // a folder: no message
    // The broken manifest drops the whole mod.
    makeMod(mods.path(), "broken", "{\"priority\": ", {"F0005.BIN"});
    makeMod(mods.path(), "japan", R"({"serial": ["SLPS-09562"]})", {"F0006.BIN"});
    // The serial written in lower case with an underscore still matches SLUS-09427, and the extra
    // gameplay key does not stop the files being used.
    makeMod(mods.path(), "us", R"({"serial": ["slus_094.27"], "gameplay": "x"})", {"F0007.BIN"});
    // Files outside files/ and plain files at the top level are not mods.
    fs::create_directories(mods / "nofiles");
    test::writeFile(mods / "nofiles" / "F0008.BIN", std::string("not in files/"));
    test::writeFile(mods / "plain", std::string("a file, not a mod"));

    test::LogCapture log;
    const std::vector<FileModEntry> entries = scanFileMods(mods.path().string(), "SLUS-09427");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].index, 4);
    EXPECT_EQ(entries[1].index, 7);
    for (const char* name : {"F12.BIN", "F001A.BIN", "F0012.BIN.bak"}) {
        EXPECT_EQ(log.count(std::string("mod names: ignoring files/") + name + " (expected Fnnnn.BIN)"), 1u) << name;
    }
    // That makes three warnings in all.
    EXPECT_EQ(log.count("[WARN ]"), 3u) << log.text();

    // An unrecognised disc has no serial to filter by.
    test::LogCapture quiet;
    // With an empty serial the japan mod's F0006 is kept too; the broken mod still is not. A
    // missing mods folder gives no entries.
    EXPECT_EQ(scanFileMods(mods.path().string(), "").size(), 3u);
    EXPECT_TRUE(scanFileMods((mods / "absent").string(), "").empty());
}

TEST(FileModsTest, LinksMustStayInsideTheMod) {
    test::TempDir root;
    const fs::path mods = root / "mods";
    makeMod(mods, "m", nullptr, {"data.bin"});
    test::writeFile(root / "secret", std::string("outside every mod"));
    // F0001 links outside the mod and is dropped. F0002 links to a file inside the mod and is
    // kept.
    fs::create_symlink(root / "secret", mods / "m" / "files" / "F0001.BIN");
    fs::create_symlink(mods / "m" / "files" / "data.bin", mods / "m" / "files" / "F0002.BIN");
    // A mod whose files folder is a link out of it.
    fs::create_directories(root / "elsewhere");
    test::writeFile(root / "elsewhere" / "F0003.BIN", std::string("outside"));
    fs::create_directories(mods / "n");
    fs::create_directory_symlink(root / "elsewhere", mods / "n" / "files");
    // A mod that is itself a link to a folder outside the mods folder.
    makeMod(root.path(), "linked", nullptr, {"F0004.BIN"});
    // The mod folder is itself a link out of the mods folder, yet its F0004 is kept under the
    // link's name, while n's linked-out files folder yields nothing.
    fs::create_directory_symlink(root / "linked", mods / "linked");

    test::LogCapture log;
    const std::vector<FileModEntry> entries = scanFileMods(mods.string(), "");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].index, 2);
    EXPECT_EQ(entries[1].index, 4);
    EXPECT_EQ(entries[1].mod, "linked");
}

}  // namespace
}  // namespace zevrik
