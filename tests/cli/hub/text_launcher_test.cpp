// The text launcher: loading, migrating and saving zevrik_config.json
// without losing the user's file, the disc scan, the start screen and the
// "--scan", "--diagnostics" and "--config" actions.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/hub/disc_scan.h"
#include "cli/hub/hub_config_file.h"
#include "cli/hub/text_launcher.h"
#include "hub_fixture.h"
#include "support/replace_cases.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::runZevrik;
using test::TempDir;

// File name of the configuration inside each temporary folder; the expected messages below name it
// without its folder, so they can be written out in full.
constexpr const char* kConfig = "zevrik_config.json";

// A key=value file is rewritten as JSON on its first run, and its text is kept byte for byte in
// the .bak. A blank file and a read-only file are the two cases where no copy is made.
TEST(HubConfigFile, OlderFormIsMigratedAndTheOriginalKept) {
    TempDir dir;
    // Legacy text with a leading comment line and both spaced and unspaced "=". Width,
    // turbo_multiplier and rom_path each land in a different JSON section, checked below.
    const std::string legacy = "# my settings\nwidth = 800\nturbo_multiplier=4\nrom_path=game.cue\n";
    test::writeFile(dir / kConfig, legacy);
    auto run = runZevrik("--config", dir.path().string());
    EXPECT_EQ(run.exitCode, 0);
    // rfind at position 0 can match only at the very start, so this asserts the two migration
    // lines come first, before the menu.
    EXPECT_EQ(run.out.rfind("[Launcher] Migrated legacy config to JSON: zevrik_config.json\n"
                            "[Launcher] The original is kept as zevrik_config.json.bak\n",
                            0),
              0u)
        << run.out;
    // Only the width comes from the old file; the height 1080 beside it is the default, which
    // stays in place.
    EXPECT_NE(run.out.find("Current Target: 800x1080 @ 60 FPS (Widescreen: ON)\n\n"), std::string::npos);
    EXPECT_EQ(readText(dir / "zevrik_config.json.bak"), legacy);
    const JsonValue config = test::configIn(dir.path());
    // Each old key moves to a new place and name: width becomes video.width, rom_path becomes
    // game.disc1_path, and turbo_multiplier becomes turbo_speed in the first input profile.
    EXPECT_EQ(jsonNumberOr(*config.find("video"), "width", 0), 800);
    EXPECT_EQ(test::gameString(config, "disc1_path"), "game.cue");
    EXPECT_EQ(jsonNumberOr(config.find("input")->find("profiles")->items.at(0), "turbo_speed", 0), 4);

    // The second run reads the JSON file and migrates nothing.
    run = runZevrik("--config", dir.path().string());
    // The JSON written by the first run is read directly, so no migration line may appear.
    EXPECT_EQ(run.out.find("Migrated"), std::string::npos);

    // A blank file becomes the defaults; there is nothing to keep a copy of.
    TempDir blank;
    // Only spaces, a CR-LF and a tab. The migration line is still printed, but the defaults are
    // written (width 1920) and no .bak is made.
    test::writeFile(blank / kConfig, " \r\n\t");
    run = runZevrik("--version", blank.path().string());
    // --version makes the migration line be followed at once by the version text starting
    // "Zevrik".
    EXPECT_EQ(run.out.rfind("[Launcher] Migrated legacy config to JSON: zevrik_config.json\nZevrik", 0), 0u);
    EXPECT_FALSE(fs::exists(blank / "zevrik_config.json.bak"));
    EXPECT_EQ(jsonNumberOr(*test::configIn(blank.path()).find("video"), "width", 0), 1920);

    // A file the save would refuse is not migrated, and no copy is made.
    TempDir locked;
    // The save would refuse to replace a read-only file, and migration checks this before copying
    // anything. So the error gives the reason, no .bak appears, and the original is unchanged.
    test::writeFile(locked / kConfig, legacy);
    test::place_files::makeReadOnly(locked / kConfig);
    run = runZevrik("--version", locked.path().string());
    EXPECT_EQ(run.err, "[Launcher] Not migrating zevrik_config.json: cannot replace zevrik_config.json: read-only\n");
    EXPECT_EQ(run.out.find("Migrated"), std::string::npos);
    EXPECT_FALSE(fs::exists(locked / "zevrik_config.json.bak"));
    EXPECT_EQ(readText(locked / kConfig), legacy);
    // Gives the owner write permission back before dir's destructor removes the folder.
    fs::permissions(locked / kConfig, fs::perms::owner_write, fs::perm_options::add);
}

// Content that is neither usable JSON nor key=value lines is reported on stderr and the defaults
// are shown. The file stays untouched until a save the user asks for, which first copies it to
// .bak.
TEST(HubConfigFile, FilesThatCannotBeUsedAreLeftAlone) {
    struct Case {
        const char* name;
        std::string content;
        std::string err;
    };
    // The first two cases check only the message prefix, because the text in the parentheses
    // varies with the JSON error; the other three share one fixed reason. A leading byte-order
    // mark is rejected, not skipped. The explicit length 16 keeps zero bytes that a plain string
    // literal would stop at.
    const Case cases[] = {
        {"bad JSON", "{\"video\": ", "[Launcher] Invalid zevrik_config.json ("},
        {"byte-order mark", "\xEF\xBB\xBF{}", "[Launcher] Invalid zevrik_config.json ("},
        {"stray byte before JSON", "x{\"video\": {\"width\": 800}}",
         "[Launcher] Invalid zevrik_config.json (neither JSON nor key=value lines); keeping current settings.\n"},
        {"JSON array", "[1, 2]",
         "[Launcher] Invalid zevrik_config.json (neither JSON nor key=value lines); keeping current settings.\n"},
        {"another program's file", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "[Launcher] Invalid zevrik_config.json (neither JSON nor key=value lines); keeping current settings.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::writeFile(dir / kConfig, c.content);
        auto run = runZevrik("--config", dir.path().string());
        EXPECT_EQ(run.exitCode, 0);
        // err must start with the case's text and, below, end with the shared suffix, so the
        // middle may differ per case.
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_TRUE(run.err.ends_with("); keeping current settings.\n")) << run.err;
        EXPECT_NE(run.out.find("Current Target: 1920x1080 @ 60 FPS"), std::string::npos);
        // Loading rejected content leaves the file byte for byte as written.
        EXPECT_EQ(readText(dir / kConfig), c.content);

        // A change the user asks for replaces the file, but its earlier
        // content is kept beside it.
        run = runZevrik("--swap-disc 2", dir.path().string());
        // --swap-disc 2 forces a save: the rejected content moves to .bak, and reading active_disc
        // 2 back shows the new JSON file is readable.
        EXPECT_NE(run.out.find("[Portal] The earlier zevrik_config.json is kept as zevrik_config.json.bak\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(readText(dir / "zevrik_config.json.bak"), c.content);
        EXPECT_EQ(jsonNumberOr(*test::configIn(dir.path()).find("game"), "active_disc", 0), 2);
    }
}

// Entries with unusable values are dropped one by one and counted. The rest of the file is still
// used, and the file itself is not rewritten.
TEST(HubConfigFile, RejectedEntriesAreCountedAndTheFileKept) {
    TempDir dir;
    // Four entries have odd values, but the count is 2. Width 100 is not counted and shows up as
    // 320 in the target, so it is brought into range rather than rejected.
    const std::string text = R"({"video": {"window_mode": "fullscreen", "width": 100},
        "input": {"device_preference": "XBOX"}, "texture_overrides": {"hash_scope": 1}})";
    test::writeFile(dir / kConfig, text);
    auto run = runZevrik("--config", dir.path().string());
    EXPECT_EQ(run.err, "[Launcher] Ignored 2 invalid entries in zevrik_config.json\n");
    EXPECT_NE(run.out.find("Current Target: 320x1080"), std::string::npos);
    EXPECT_EQ(readText(dir / kConfig), text);

    // window_mode "fullscreen" alone is one counted entry; with a count of 1 the message uses the
    // singular "entry".
    test::writeFile(dir / kConfig, R"({"video": {"window_mode": "fullscreen"}})");
    run = runZevrik("--config", dir.path().string());
    EXPECT_EQ(run.err, "[Launcher] Ignored 1 invalid entry in zevrik_config.json\n");
}

// Each block builds a place where the config or its temporary file cannot be used. It checks that
// the run keeps its action's exit code and leaves that place as found.
TEST(HubConfigFile, UnreadableOrUnwritablePlacesAreReported) {
    {
        // A link that leads nowhere but to itself: its status cannot be read,
        // and it is not replaced.
        TempDir dir;
        // The link's relative target is its own name, so resolving it loops and its status cannot
        // be read.
        fs::create_symlink(kConfig, dir / kConfig);
        auto run = runZevrik("--version", dir.path().string());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err.rfind("[Launcher] Cannot inspect zevrik_config.json (", 0), 0u) << run.err;
        EXPECT_TRUE(fs::is_symlink(dir / kConfig));
        // No temporary file is left, so the save stopped before writing anything.
        EXPECT_FALSE(fs::exists(dir / "zevrik_config.json.tmp"));
        // Nor by a change the user asks for.
        run = runZevrik("--swap-disc 2", dir.path().string());
        // A save the user asks for is refused too, and the message carries the system's reason for
        // the failed read.
        EXPECT_TRUE(run.err.ends_with("[Portal] Could not save zevrik_config.json: not replacing "
                                      "zevrik_config.json, which could not be read: Too many levels of symbolic "
                                      "links\n"))
            << run.err;
        EXPECT_TRUE(fs::is_symlink(dir / kConfig));
        EXPECT_FALSE(fs::exists(dir / "zevrik_config.json.tmp"));
    }
    {
        // A folder of that name cannot be read; nothing is written.
        TempDir dir;
        // A directory in place of the config produces no message at all and is neither replaced
        // nor filled.
        fs::create_directory(dir / kConfig);
        auto run = runZevrik("--version", dir.path().string());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(fs::is_directory(dir / kConfig));
    }
    {
        // The temporary file cannot be created: the failure is said, the exit
        // code stays that of the action.
        TempDir dir;
        // A directory at the temporary name makes the save fail at its first step, and since no
        // config existed, none is created.
        fs::create_directory(dir / "zevrik_config.json.tmp");
        auto run = runZevrik("--version", dir.path().string());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "[Launcher] Could not save zevrik_config.json: cannot open zevrik_config.json.tmp for "
                           "writing: already exists and is not a regular file\n");
        EXPECT_FALSE(fs::exists(dir / kConfig));
    }
    {
        // A link at the temporary name (here to a full disk) is not written
        // through: the old configuration stays untouched, and so does the link.
        TempDir dir;
        test::writeFile(dir / kConfig, "{}");
        // The link at the temporary name points at a device where every write fails. It is refused
        // with the same message as a directory there, so neither the link nor "{}" changes.
        fs::create_symlink("/dev/full", dir / "zevrik_config.json.tmp");
        auto run = runZevrik("--swap-disc 2", dir.path().string());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "[Portal] Could not save zevrik_config.json: cannot open zevrik_config.json.tmp for "
                           "writing: already exists and is not a regular file\n");
        EXPECT_EQ(readText(dir / kConfig), "{}");
        EXPECT_TRUE(fs::is_symlink(dir / "zevrik_config.json.tmp"));
    }
}

// Calls the save directly for each place in kReplaceCases. expectPlaceOutcome judges the result,
// the error text and what is left at the path.
TEST(HubConfigFile, SavingReplacesOnlyARegularFileWhereLinksLead) {
    TempDir dir;
    const fs::path file = dir / "work" / kConfig;
    for (const test::ReplaceCase& c : test::kReplaceCases) {
        test::arrangePlace(file, c.place);
        std::string error;
        // Default settings and an empty KeptConfigFile: nothing is marked for copying aside before
        // the write.
        const bool saved = writeHubConfigFile(HubSettings{}, file.string(), {}, error);
        test::expectPlaceOutcome(file, c, saved, error);
    }
}

// A configuration that could not be used is copied only before a save that
// goes through, and with the checks of every save.
TEST(HubConfigFile, AFileThatCouldNotBeUsedIsCopiedOnlyBeforeASave) {
    TempDir dir;
    const fs::path file = dir / "work" / kConfig;
    // The lambda is the save under test; expectCopyOnlyBeforeASave calls it with an error string
    // for it to fill.
    test::expectCopyOnlyBeforeASave(file, [&](std::string& error) {
        // As loading leaves it: a file that is there could not be used.
        std::error_code ec;
        // This overload does not throw. When the status cannot be read, the result has no known
        // type and exists() is false, so such a file counts as absent and is not marked for
        // copying.
        const bool there = fs::exists(fs::status(file, ec));
        // The path with an empty second field stands for a file that loading found but could not
        // use.
        const KeptConfigFile kept = there ? KeptConfigFile{file.string(), ""} : KeptConfigFile{};
        return writeHubConfigFile(HubSettings{}, file.string(), kept, error);
    });
}

#ifndef _WIN32
// A configuration that is there but could not be read is never replaced, by
// a change the user asks for either: the save says which file and why.
TEST(HubConfigFile, AFileThatCouldNotBeReadIsNeverReplaced) {
    // Each entry sets up a config the program cannot read. useUnreadableFile passes the matching
    // reason, which must end the save error.
    for (const test::UnreadableFile& c : test::kUnreadableFiles) {
        TempDir dir;
        const fs::path zevrik = test::programCopy(test::builtProgram("cli/zevrik"), dir.path());
        test::useUnreadableFile(dir / kConfig, c, 16 * 1024 * 1024, [&](const std::string& reason) {
            // Runs the copied program, given as the last argument, in the folder that holds the
            // unreadable config.
            const auto run = runZevrik("--swap-disc 2", dir.path().string(), "", zevrik);
            EXPECT_TRUE(run.err.ends_with("[Portal] Could not save zevrik_config.json: not replacing "
                                          "zevrik_config.json, which could not be read: " + reason + "\n"))
                << run.err;
        });
    }
}
#endif

// Fixture with a games tree that mixes matches at several depths, names that must not match, and
// links to folders and files.
class DiscScan : public testing::Test {
protected:
    void SetUp() override {
        const fs::path root = dir / "games";
        // The extensions vary in case, while ".iso", "iso" and notes.txt must not match. The last
        // path climbs out of games, so hidden.iso sits outside the tree and is reachable only
        // through the link made below.
        for (const char* file : {"a.iso", "deep/er/still/deeper/B.BIN", "deep/GAME.ISO", "kept/game.cue",
                                 "kept/game.bin", "kept/boot.Elf", "kept/disk.img", "kept/.iso", "kept/notes.txt",
                                 "kept/iso", "../outside/hidden.iso"}) {
            fs::create_directories((root / file).parent_path());
            test::writeFile(root / file, "x");
        }
        // A folder whose name ends in .iso must not be listed.
        fs::create_directory(root / "kept/folder.iso");
        fs::create_directory_symlink(dir / "outside", root / "link");  // not followed
        fs::create_directory_symlink(root, root / "deep/loop");       // not followed either
        // A broken link is left out; the "--scan" run below still expects an empty stderr.
        fs::create_symlink(root / "gone.iso", root / "dangling.bin");  // leads nowhere
        // alias.bin is listed under its own name next to a.iso, so one file can appear twice.
        fs::create_symlink(root / "a.iso", root / "alias.bin");        // a link to a file is a file
    }

    // The eight paths the scan must return, joined with "/" and sorted, because the walk order is
    // not fixed.
    std::vector<std::string> expected() const {
        const std::string root = (dir / "games").string();
        std::vector<std::string> paths;
        for (const char* file : {"a.iso", "alias.bin", "deep/er/still/deeper/B.BIN", "deep/GAME.ISO",
                                 "kept/game.cue", "kept/game.bin", "kept/boot.Elf", "kept/disk.img"}) {
            paths.push_back(root + "/" + file);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TempDir dir;
};

TEST_F(DiscScan, FindsCandidatesAtEveryDepthWithoutFollowingFolderLinks) {
    // The results are sorted before comparing, and a folder that does not exist gives an empty
    // list.
    std::vector<std::string> found = scanForDiscImages((dir / "games").string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected());
    EXPECT_TRUE(scanForDiscImages((dir / "none").string()).empty());

    // The "--scan" listing of the program.
    const std::string folder = (dir / "games").string();
    auto run = runZevrik("--scan " + test::quoted(folder));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Scanning for game images in '" + folder + "'...");
    std::getline(lines, line);
    EXPECT_EQ(line, "Found 8 candidate(s):");
    // Each line after the header and the count is one candidate; substr(4) drops its
    // four-character prefix, leaving the bare path.
    std::vector<std::string> listed;
    while (std::getline(lines, line)) listed.push_back(line.substr(4));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected());

    run = runZevrik("--scan " + test::quoted((dir / "none").string()));
    EXPECT_TRUE(run.out.ends_with("Found 0 candidate(s):\n")) << run.out;
}

TEST_F(DiscScan, WalkIsBoundedAndSaysSo) {
    testing::internal::CaptureStderr();
    // Going by the messages, ScanLimits takes an entry limit, then a depth limit. At depth 1,
    // deep/ and kept/ are searched but deep/er and below are skipped, so B.BIN is lost and 7 of 8
    // remain.
    std::vector<std::string> found = scanForDiscImages((dir / "games").string(), ScanLimits{1000, 1});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[Launcher] Scan skipped folders more than 1 levels below '" + (dir / "games").string() + "'.\n");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const std::string& p) { return p.ends_with("B.BIN"); }), 0);
    EXPECT_EQ(found.size(), 7u);

    testing::internal::CaptureStderr();
    // With a limit of 3 entries the walk stops early and says so. At most 3 paths come back, and
    // which ones depends on walk order.
    found = scanForDiscImages((dir / "games").string(), ScanLimits{3, 32});
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[Launcher] Scan stopped after 3 entries in '" + (dir / "games").string() +
                       "'; the rest of the tree was not searched.\n");
    EXPECT_LE(found.size(), 3u);
}

TEST(DiscScanErrors, AStatusThatCannotBeReadEndsTheScanWithALine) {
    TempDir dir;
    // A link to itself has a status that cannot be read. The scan writes one error line naming it,
    // then reports zero candidates.
    fs::create_symlink("self.iso", dir / "self.iso");  // a link to itself
    auto run = runZevrik("--scan " + test::quoted(dir.path().string()));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.rfind("[Launcher] Scan error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("self.iso"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.ends_with("Found 0 candidate(s):\n")) << run.out;
}

// Only the text after the last dot counts, lowercased. A dot at index 0 gives no extension, so
// ".iso" yields "", while "..iso", whose last dot is at index 1, yields ".iso".
TEST(ScanExtension, LastDotLowerCasedUnlessItIsTheFirstCharacter) {
    EXPECT_EQ(scanExtension("GAME.ISO"), ".iso");
    EXPECT_EQ(scanExtension("a.b.Cue"), ".cue");
    EXPECT_EQ(scanExtension(".iso"), "");
    EXPECT_EQ(scanExtension("..iso"), ".iso");
    EXPECT_EQ(scanExtension("iso"), "");
}

TEST(TextLauncher, StartScreenLinksTheFirstUsableCandidate) {
    // The boot disc carries a program built for the guest, so this test cannot run without that
    // toolchain.
    if (!test::guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    TempDir dir;
    test::makeBootDisc(dir / "disc/game.iso", "SLUS_094.27", test::readFile(test::guestProgram("hello")));
    // First launch: nothing is linked yet, so the folder is scanned and the disc verified by its
    // boot executable. The link is saved as a path relative to the folder.
    auto run = runZevrik("--launch", dir.path().string());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("[NOTICE] No user-provided game copy linked yet.\n"
                           "Scanning local folder for compatible disc images...\n"
                           "Found candidate: ./disc/game.iso\n"
                           "[Launcher] Verified Disc Image: ./disc/game.iso (Boot Executable: SLUS_094.27)\n"
                           "\n[Engine] Initializing Memory Manager...\n"),
              std::string::npos)
        << run.out;
    JsonValue config = test::configIn(dir.path());
    EXPECT_EQ(test::gameString(config, "id"), "SLUS_094.27");
    EXPECT_EQ(test::gameString(config, "rom_path"), "./disc/game.iso");
    EXPECT_TRUE(config.find("game")->getBool("verified", false));

    // The second launch reads the saved link and skips the scan entirely.
    run = runZevrik("--launch", dir.path().string());
    EXPECT_NE(run.out.find("---\nLinked game copy: ./disc/game.iso (Verified)\n\n[Engine]"), std::string::npos);
    EXPECT_EQ(run.out.find("Scanning"), std::string::npos);
}

TEST(TextLauncher, RawImagesCountAboveFiftyMebibytes) {
    // 52428800 bytes is exactly 50 MiB and 60 << 20 is 60 MiB. The comparison is strict, so the
    // first is found but not linked, while the second is linked and marked verified.
    for (const uintmax_t size : {uintmax_t{52428800}, uintmax_t{60} << 20}) {
        SCOPED_TRACE(size);
        TempDir dir;
        test::makeSparseFile(dir / "raw.bin", size);
        auto run = runZevrik("--launch", dir.path().string());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("Found candidate: ./raw.bin\n\n[Engine]"), std::string::npos) << run.out;
        const JsonValue config = test::configIn(dir.path());
        const bool linked = size > 52428800;
        EXPECT_EQ(test::gameString(config, "rom_path"), linked ? "./raw.bin" : "");
        EXPECT_EQ(config.find("game")->getBool("verified", false), linked);
        // The game id is the same whether or not the raw image was linked.
        EXPECT_EQ(test::gameString(config, "id"), "K2AV");
    }
}

TEST(TextLauncher, EmptyFolderDiagnosticsAndMenu) {
    TempDir dir;
    // An empty folder gives the preview notice, and the output opens with the banner.
    auto run = runZevrik("--launch", dir.path().string());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Place your legitimate copy of Kalidor 2 (.iso/.bin/.cue) in the game directory.\n"
                           "Running runtime in self-test / preview mode...\n"),
              std::string::npos);
    EXPECT_EQ(run.out.rfind("\n========================================================\n"
                            "  Starting Kalidor 2: Ashen Verdict Native Engine  \n",
                            0),
              0u);

    // Both files are empty, yet diagnostics count them by extension alone, upper-case .ISO
    // included, giving 2.
    test::writeFile(dir / "x.cue", "");
    test::writeFile(dir / "y.ISO", "");
    run = runZevrik("--diagnostics", dir.path().string());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              "[Diagnostics] Running Zevrik diagnostic suite...\n"
              "  - Scanned storage: Found 2 disc images\n"
              "  - Config load/save: OK\n"
              "  - Virtual Action Mapper: OK\n"
              "  - Diagnostics passed successfully.\n");

    // "--config" prints the menu and reads nothing, even with input waiting.
    run = runZevrik("--config", dir.path().string(), "1\n");
    // The "1\n" waiting on stdin shows that --config does not read a choice: the output is only
    // the menu and the target line.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              "\n=======================================================\n"
              "            Zevrik - Game Launcher & Hub           \n"
              "       Native Port: Kalidor 2 Ashen Verdict      \n"
              "=======================================================\n"
              "  1. Launch Game\n"
              "  2. Video & Display Settings\n"
              "  3. Input & Controller Configuration\n"
              "  4. Scan & Link Legitimate Game Copy\n"
              "  5. Run System Diagnostics & Tests\n"
              "  6. Exit\n"
              "=======================================================\n"
              "Current Target: 1920x1080 @ 60 FPS (Widescreen: ON)\n\n");
}

}  // namespace
}  // namespace zevrik
