/*
 * Tests the mods-folder helpers: listing mod subfolders, reading a mod's manifest.json with a size
 * cap and a three-way status, and reading priority, texture folder and serial filter from a parsed
 * manifest. Serial matching ignores case and punctuation, as alnumUpper does.
 */
#include "core/mods/mods_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "mods_test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

// On a parse failure the test is marked failed but goes on with a default JsonValue.
JsonValue parsed(const std::string& text) {
    std::optional<JsonValue> value = parseJson(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : JsonValue();
}

TEST(ModsFolderTest, AlnumUpperKeepsLettersAndDigits) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SLUS-09427", "SLUS09427"}, {"SLUS_094.27", "SLUS09427"}, {"slus-09427", "SLUS09427"},
        {" - . _", ""},              {"", ""},                     {"a\x80\xFFz9", "AZ9"},
        {"bin", "BIN"}};
    // Bytes at or above 0x80 are dropped like punctuation, and lower-case ASCII is raised.
    for (const auto& [text, key] : cases) EXPECT_EQ(alnumUpper(text), key) << text;
}

TEST(ModsFolderTest, ListsFoldersInByteOrder) {
    test::TempDir dir;
    for (const char* name : {"b", "A", "a", ".hidden", "mod10", "mod2"}) fs::create_directory(dir / name);
    test::writeFile(dir / "readme.txt", std::string("not a mod"));
    fs::create_directory_symlink(dir / "b", dir / "link");
    fs::create_directory_symlink(dir / "missing", dir / "broken");
    fs::create_directory(dir / "A" / "nested");

    std::vector<std::string> names;
    for (const ModFolder& mod : listModFolders(dir.path().string())) {
        names.push_back(mod.name);
        EXPECT_EQ(mod.path, dir / mod.name);
    }
    // Plain byte order puts '.' before upper case before lower case, and "mod10" before "mod2". A
    // link to a folder counts; a broken link, a plain file and nested folders do not.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A", "a", "b", "link", "mod10", "mod2"}));
}

TEST(ModsFolderTest, MissingOrEmptyModsFolderHasNoMods) {
    test::TempDir dir;
    test::writeFile(dir / "file", std::string("x"));
    test::LogCapture log;
    // An empty folder, an absent path, a regular file and an empty string all give no mods and log
    // nothing.
    EXPECT_TRUE(listModFolders(dir.path().string()).empty());
    EXPECT_TRUE(listModFolders((dir / "absent").string()).empty());
    EXPECT_TRUE(listModFolders((dir / "file").string()).empty());
    EXPECT_TRUE(listModFolders("").empty());
    EXPECT_EQ(log.text(), "");
}

TEST(ModsFolderTest, ManifestOutcomes) {
    test::TempDir dir;
    struct Case {
        const char* content;  // null: no file
        JsonFileStatus status;
        bool hasError;
    };
    const std::vector<Case> cases = {
        {nullptr, JsonFileStatus::Absent, false},  {"{\"priority\": 3}", JsonFileStatus::Valid, false},
        {"[]", JsonFileStatus::Invalid, false},    {"", JsonFileStatus::Invalid, true},
        {"{\"a\":", JsonFileStatus::Invalid, true}, {"\"text\"", JsonFileStatus::Invalid, false}};
    int n = 0;
    for (const Case& c : cases) {
        const fs::path mod = dir / ("mod" + std::to_string(n++));
        fs::create_directory(mod);
        if (c.content) test::writeFile(mod / "manifest.json", std::string(c.content));
        const JsonFileRead read = readModManifest(mod);
        EXPECT_EQ(read.status, c.status) << (c.content ? c.content : "(none)");
        EXPECT_EQ(!read.error.empty(), c.hasError) << read.error;
    }
    // A folder in the manifest's place is no readable file.
    fs::create_directories(dir / "dirmod" / "manifest.json");
    EXPECT_EQ(readModManifest(dir / "dirmod").status, JsonFileStatus::Absent);
    // An oversized manifest is not read into memory.
    fs::create_directory(dir / "big");
    // The content is kMaxModJsonBytes plus the surrounding quote and brace bytes, just over the
    // cap.
    test::writeFile(dir / "big" / "manifest.json", "{\"a\":\"" + std::string(kMaxModJsonBytes, 'x') + "\"}");
    const JsonFileRead big = readModManifest(dir / "big");
    EXPECT_EQ(big.status, JsonFileStatus::Invalid);
    EXPECT_EQ(big.error, "file too large");
}

TEST(ModsFolderTest, PriorityTruncatesAndClamps) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"{\"priority\": 1.9}", 1},         {"{\"priority\": 1}", 1},
        {"{\"priority\": -2.9}", -2},       {"{\"priority\": \"5\"}", 0},
        {"{}", 0},                          {"{\"priority\": null}", 0},
        {"{\"priority\": 2147483647}", kMax}, {"{\"priority\": -2147483648}", kMin},
        {"{\"priority\": 1e12}", kMax},     {"{\"priority\": -1e300}", kMin},
        {"{\"priority\": 2147483647.9}", kMax}, {"{\"priority\": -0.5}", 0}};
    for (const auto& [text, priority] : cases) EXPECT_EQ(manifestPriority(parsed(text)), priority) << text;
}

TEST(ModsFolderTest, TextureFolderNameDefaults) {
    EXPECT_EQ(manifestTextureFolder(parsed("{}")), "textures");
    // A non-string value falls back to "textures".
    EXPECT_EQ(manifestTextureFolder(parsed("{\"textures\": 3}")), "textures");
    EXPECT_EQ(manifestTextureFolder(parsed("{\"textures\": \"hd\"}")), "hd");
}

TEST(ModsFolderTest, SerialFilter) {
    struct Case {
        const char* manifest;
        const char* running;
        bool passes;
    };
    // No serial key, or a non-array value, lets every disc pass. An array passes when some string
    // in it equals the running serial after normalising; a number or a shorter prefix does not
    // match. An empty array rejects a known serial but passes when there is no running serial.
    const std::vector<Case> cases = {
        {"{}", "SLUS-09427", true},
        {"{\"serial\": [\"SLUS_094.27\"]}", "SLUS-09427", true},
        {"{\"serial\": [\"slus-09427\"]}", "SLUS-09427", true},
        {"{\"serial\": [\"SLES-00001\", \"SLUS09427\"]}", "SLUS-09427", true},
        {"{\"serial\": [\"SLES-00001\"]}", "SLUS-09427", false},
        {"{\"serial\": []}", "SLUS-09427", false},
        {"{\"serial\": []}", "", true},
        {"{\"serial\": \"SLES-00001\"}", "SLUS-09427", true},
        {"{\"serial\": [9427]}", "SLUS-09427", false},
        {"{\"serial\": [\"SLUS-0942\"]}", "SLUS-09427", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manifestMatchesSerial(parsed(c.manifest), c.running), c.passes) << c.manifest << " " << c.running;
}

}  // namespace
}  // namespace zevrik
