/*
 * Checks loadMods, which fills VramTextureHook's packs from the subfolders of a mods folder. A
 * manifest may set priority, the texture folder and a serial list, and subfolders without their
 * texture folder are not packs. Packs are sorted by priority and then name, each call replaces the
 * previous packs, and the return value is the number of textures indexed over all packs. Standard
 * output is captured to count warnings.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/mods/vram_texture_hook.h"
#include "core/util/json.h"
#include "core/util/png.h"
#include "mods_test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

// A mod folder with an optional manifest and one picture in `textureFolder`
// (none when empty).
void makeMod(const fs::path& mods, const std::string& name, const char* manifest,
             const std::string& textureFolder = "textures", uint32_t hash = 1) {
    // Each picture is a 1 x 1 PNG named after hash, so every pack made here indexes one texture.
    // An ASSERT failing here returns from this helper only.
    const fs::path mod = mods / name;
    fs::create_directories(mod);
    if (manifest) test::writeFile(mod / "manifest.json", std::string(manifest));
    if (textureFolder.empty()) return;
    fs::create_directories(mod / textureFolder);
    const uint8_t pixel[4] = {1, 2, 3, 255};
    ASSERT_TRUE(writePngFile((mod / textureFolder / (formatHash(hash) + ".png")).string(), 1, 1, pixel));
}

std::vector<std::string> packNames(const VramTextureHook& hook) {
    std::vector<std::string> names;
    for (const auto& mod : hook.packs) names.push_back(mod->name);
    return names;
}

// Expected order: B (5.7, stored as 5), then A and D at priority 1 in name order, then C and bad,
// which have no usable priority and sort below 1 and above -3. Uppercase C comes before lowercase
// bad, and a at -3 comes last. The bad manifest is warned about, but the mod still loads its
// textures/. files-only and no-hd lack their texture folder and loose.png is not a folder, so none
// of these is a pack and none warns.
TEST(TextureModsTest, PacksOrderedByPriorityThenName) {
    test::TempDir dir;
    makeMod(dir.path(), "A", R"({"priority": 1})");
    makeMod(dir.path(), "B", R"({"priority": 5.7})");
    makeMod(dir.path(), "C", nullptr);
    makeMod(dir.path(), "D", R"({"priority": 1, "textures": "hd"})", "hd", 2);
    makeMod(dir.path(), "a", R"({"priority": -3})");
    makeMod(dir.path(), "bad", "{not json", "textures", 3);
    makeMod(dir.path(), "files-only", nullptr, "");
    fs::create_directories(dir / "files-only" / "files");
    makeMod(dir.path(), "no-hd", R"({"textures": "hd"})");  // has textures/, not hd/
    test::writeFile(dir / "loose.png", std::string("a file, not a mod"));

    VramTextureHook hook;
    test::LogCapture log;
    const uint64_t total = hook.loadMods(dir.path().string());
    log.text();
    // Six packs with one texture each.
    EXPECT_EQ(total, 6u);
    EXPECT_EQ(packNames(hook), (std::vector<std::string>{"B", "A", "D", "C", "bad", "a"}));
    EXPECT_EQ(hook.packs[0]->priority, 5);
    EXPECT_EQ(hook.packs[2]->pack.folder, (dir / "D" / "hd").string());
    EXPECT_EQ(log.count("[WARN ] [TextureHook] Ignoring invalid manifest of mod bad: "), 1u);
    EXPECT_EQ(log.count("[WARN ]"), 1u);
    EXPECT_EQ(log.count("Indexed 1 HD textures from "), 6u);

    // Loading again replaces every pack.
    fs::remove_all(dir / "B");
    // Removing B and loading again drops it, so the list is rebuilt rather than added to.
    hook.loadMods(dir.path().string());
    EXPECT_EQ(packNames(hook), (std::vector<std::string>{"A", "D", "C", "bad", "a"}));
}

// Nested relative folders are kept. Any "..", even inside a name like a..b, an absolute or UNC
// path, a drive letter or an empty string drops the mod without a warning. This holds even though
// each of those mods still has a textures/ folder with a picture.
TEST(TextureModsTest, TextureFolderMustStayInsideTheMod) {
    test::TempDir dir;
    const fs::path mods = dir / "mods";
    // Its textures/ holds a picture, so "../other" or the absolute path would find one if they
    // were followed.
    makeMod(dir.path(), "other", nullptr);  // a sibling of the mods folder
    const std::vector<std::pair<std::string, bool>> cases = {
        {"hd", true},
        {"deep/hd", true},
        {"../other", false},
        {"..", false},
        {"a..b", false},
        {(dir / "other" / "textures").string(), false},  // absolute
        {"\\\\server\\share", false},
        {"C:/textures", false},
        {"", false},
    };
    std::vector<std::string> kept;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [folder, inside] = cases[i];
        const std::string name = "mod" + std::to_string(i);
        JsonValue manifest;
        // Building the manifest with JsonValue gets backslashes and quotes in the folder escaped
        // in the written JSON.
        manifest.set("textures", JsonValue(std::string(folder)));
        makeMod(mods, name, manifest.dump().c_str());
        if (inside) {
            fs::create_directories(mods / name / folder);
            // Only kept cases get the picture in the chosen folder, copied from the textures/ that
            // makeMod wrote.
            fs::copy_file(mods / name / "textures" / "00000001.png", mods / name / folder / "00000001.png");
            kept.push_back(name);
        }
    }

    VramTextureHook hook;
    test::LogCapture log;
    hook.loadMods(mods.string());
    log.text();
    EXPECT_EQ(packNames(hook), kept);
    EXPECT_EQ(log.count("[WARN ]"), 0u);
}

// With discSerial empty, no mod is filtered. Once it is set, a list naming another disc or an
// empty list drops the mod, and "SLUS_094.27" still matches SLUS-09427. A serial given as a string
// instead of a list does not filter. All mods share one priority, so the order is by name.
TEST(TextureModsTest, SerialFilterWhenTheHookKnowsTheDisc) {
    test::TempDir dir;
    makeMod(dir.path(), "any", nullptr);
    makeMod(dir.path(), "mine", R"({"serial": ["SLUS_094.27"]})");
    makeMod(dir.path(), "theirs", R"({"serial": ["SLES-00001"]})");
    makeMod(dir.path(), "none", R"({"serial": []})");
    makeMod(dir.path(), "string", R"({"serial": "SLES-00001"})");

    VramTextureHook hook;
    test::LogCapture log;
    hook.loadMods(dir.path().string());
    EXPECT_EQ(packNames(hook), (std::vector<std::string>{"any", "mine", "none", "string", "theirs"}));
    hook.discSerial = "SLUS-09427";
    hook.loadMods(dir.path().string());
    log.text();
    EXPECT_EQ(packNames(hook), (std::vector<std::string>{"any", "mine", "string"}));
}

// A missing folder clears the packs loaded before, returns 0 and warns with the full path.
TEST(TextureModsTest, MissingModsFolder) {
    test::TempDir dir;
    VramTextureHook hook;
    makeMod(dir.path(), "m", nullptr);
    hook.loadMods(dir.path().string());
    ASSERT_EQ(hook.packs.size(), 1u);
    test::LogCapture log;
    const uint64_t total = hook.loadMods((dir / "absent").string());
    log.text();
    EXPECT_EQ(total, 0u);
    EXPECT_TRUE(hook.packs.empty());
    EXPECT_EQ(log.count("[WARN ] [TextureHook] Mods directory not found: " + (dir / "absent").string()), 1u);
}

}  // namespace
}  // namespace zevrik
