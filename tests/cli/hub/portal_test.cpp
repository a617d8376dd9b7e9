// The Portal: disc inspection of known and unknown discs, the slot actions
// of the command line, the menu driven through standard input, the search
// of the Portal's folders and the short boot of the active disc.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/hub/portal.h"
#include "hub_fixture.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;
using test::runZevrik;
using test::TempDir;

// Known discs by their boot file: disc 1, disc 2 and the edition without a
// disc number.
constexpr const char* kDisc1Boot = "SLUS_094.27";
// The last two digits of the product id follow the dot. For example, "SLUS_094.27" is reported as
// SLUS-09427, with region US taken from the prefix.
constexpr const char* kDisc2Boot = "SLUS_094.31";
constexpr const char* kUnnumberedBoot = "SLPM_896.08";

// When the guest programs are not built, this returns nothing, and makeBootDisc then stores a boot
// file that is no program.
std::vector<uint8_t> helloProgram() {
    return test::guestProgramsAvailable() ? test::readFile(test::guestProgram("hello")) : std::vector<uint8_t>{};
}

// A known boot file decides the slot whatever slot was asked for: disc 1 asked as 2 still lands in
// 1. The unnumbered edition (disc number 0) keeps the requested 2. An unknown or missing image
// falls back to slot 1. A file with no file system passes on size alone at 60 MiB and fails at 50
// MiB (52428800 bytes). --verify-disc exits 0 only for a verified image.
TEST(Portal, InspectionOfDiscImages) {
    TempDir dir;
    const std::string disc1 = test::makeBootDisc(dir / "d1/game.iso", kDisc1Boot, {});
    const std::string disc2 = test::makeBootDisc(dir / "d2/game.bin", kDisc2Boot, {}, "cue");
    const std::string unnumbered = test::makeBootDisc(dir / "d0/game.iso", kUnnumberedBoot, {});
    const std::string other = test::makeBootDisc(dir / "other/game.iso", "MAIN.EXE", {});
    test::makeSparseFile(dir / "raw60.bin", uintmax_t{60} << 20);
    test::makeSparseFile(dir / "raw50.bin", 52428800);

    struct Case {
        std::string path;
        int32_t requested;
        bool verified;
        int32_t slot;
        std::string block;  // what "--verify-disc" prints after its first line
    };
    const Case cases[] = {
        {(dir / "missing.cue").string(), 0, false, 1,
         "  - Verified: NO\n  - Boot Executable: N/A\n  - Volume Label: N/A\n  - Files Count: 0\n"},
        {disc1, 2, true, 1,
         "  - Verified: YES\n  - Boot Executable: SLUS_094.27\n  - Volume Label: ZEVRIK_TEST\n"
         "  - Files Count: 2\n  - Product ID: SLUS-09427\n  - Region: US\n  - Edition: Standard\n"
         "  - Disc Number: 1 of 2\n"},
        {disc2, 0, true, 2,
         "  - Verified: YES\n  - Boot Executable: SLUS_094.31\n  - Volume Label: ZEVRIK_TEST\n"
         "  - Files Count: 2\n  - Product ID: SLUS-09431\n  - Region: US\n  - Edition: Standard\n"
         "  - Disc Number: 2 of 2\n"},
        {unnumbered, 2, true, 2,
         "  - Verified: YES\n  - Boot Executable: SLPM_896.08\n  - Volume Label: ZEVRIK_TEST\n"
         "  - Files Count: 2\n  - Product ID: SLPM-89608\n  - Region: JP\n  - Edition: Drennic Best Collection\n"
         "  - Disc Number: 0 of 2\n"},
        {other, 0, true, 1,
         "  - Verified: YES\n  - Boot Executable: MAIN.EXE\n  - Volume Label: ZEVRIK_TEST\n  - Files Count: 2\n"},
        {(dir / "raw60.bin").string(), 0, true, 1,
         "  - Verified: YES\n  - Boot Executable: N/A\n  - Volume Label: RAW_PS1_IMAGE\n  - Files Count: 0\n"},
        {(dir / "raw50.bin").string(), 0, false, 1,
         "  - Verified: NO\n  - Boot Executable: N/A\n  - Volume Label: N/A\n  - Files Count: 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const DiscSlot slot = inspectDiscImage(c.path, c.requested);
        EXPECT_EQ(slot.verified, c.verified);
        EXPECT_EQ(slot.slotNumber, c.slot);
        auto run = runZevrik("--verify-disc " + test::quoted(c.path));
        EXPECT_EQ(run.exitCode, c.verified ? 0 : 1);
        EXPECT_EQ(run.out, "Disc Inspection: " + c.path + "\n" + c.block);
    }
    // A slot option with no value, or with a value starting with '-', is reported as an unknown
    // option, with the usage text on stdout and exit code 1.
    for (const char* args : {"--verify-disc", "--verify-disc -x", "--disc1", "--disc2 -x", "--swap-disc"}) {
        SCOPED_TRACE(args);
        auto run = runZevrik(args);
        EXPECT_EQ(run.exitCode, 1);
        const std::string option = std::string(args).substr(0, std::string(args).find(' '));
        EXPECT_EQ(run.err, "Unknown option: " + option + "\n");
        EXPECT_EQ(run.out.rfind("Usage: ", 0), 0u);
    }
}

// Paths are stored as given, relative to the working folder. Disc 1 also sets rom_path, and the
// game is marked verified after the verified disc 1 is linked, even though disc 2 is not.
TEST(Portal, SlotActionsOfTheCommandLine) {
    TempDir dir;
    const std::string disc1 = test::makeBootDisc(dir / "discs/one.iso", kDisc1Boot, {});
    const std::string work = dir.path().string();

    auto run = runZevrik("--disc1 discs/one.iso", work);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "[Portal] Linked Disc 1: discs/one.iso\n");
    run = runZevrik("--disc2 nowhere.cue", work);  // linked, though not verified
    EXPECT_EQ(run.out, "[Portal] Linked Disc 2: nowhere.cue\n");
    JsonValue config = test::configIn(dir.path());
    EXPECT_EQ(test::gameString(config, "disc1_path"), "discs/one.iso");
    EXPECT_EQ(test::gameString(config, "rom_path"), "discs/one.iso");
    EXPECT_EQ(test::gameString(config, "disc2_path"), "nowhere.cue");
    EXPECT_TRUE(config.find("game")->getBool("verified", false));

    struct Swap {
        const char* value;
        const char* out;
        int stored;
    };
    // "3", "0" and "x" change nothing and print nothing, yet still exit 0. "1st" is taken as 1
    // from its leading digit.
    const Swap swaps[] = {{"3", "", 1}, {"2", "[Portal] Set active disc to: Disc 2\n", 2}, {"0", "", 2},
                          {"1st", "[Portal] Set active disc to: Disc 1\n", 1}, {"x", "", 1}};
    for (const Swap& s : swaps) {
        SCOPED_TRACE(s.value);
        run = runZevrik(std::string("--swap-disc ") + s.value, work);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, s.out);
        EXPECT_EQ(jsonNumberOr(*test::configIn(dir.path()).find("game"), "active_disc", 0), s.stored);
    }

    // A file that names only rom_path links it into slot 1.
    test::writeFile(dir / "zevrik_config.json", R"({"game": {"rom_path": "discs/one.iso", "active_disc": 2}})");
    const fs::path home = fs::current_path();
    fs::current_path(dir.path());
    Portal portal;
    EXPECT_TRUE(portal.loadConfig("zevrik_config.json"));
    fs::current_path(home);
    EXPECT_EQ(portal.firstSlot.path, "discs/one.iso");
    EXPECT_TRUE(portal.firstSlot.verified);
    EXPECT_EQ(portal.activeDisc, 2);
    EXPECT_EQ(test::gameString(test::configIn(dir.path()), "disc1_path"), "discs/one.iso");
}

// Empty standard input prints the status screen and menu once and exits 0 at the prompt. Disc 1
// shows its product id line, and the unverified disc 2 shows none.
TEST(Portal, StatusScreenAndMenuThroughStandardInput) {
    TempDir dir;
    test::makeBootDisc(dir / "discs/one.iso", kDisc1Boot, {});
    const std::string work = dir.path().string();
    runZevrik("--disc1 discs/one.iso", work);
    runZevrik("--disc2 nowhere.cue", work);

    auto run = runZevrik("--portal", work, "");
    EXPECT_EQ(run.exitCode, 0);
    const std::string rule(71, '=');
    EXPECT_EQ(run.out,
              "\n" + rule + "\n"
              "       \xF0\x9F\x8E\xAE Zevrik \xE2\x80\x94 Portal & Launcher Hub for Kalidor 2 AV          \n"
              "              Native PC Runtime \xE2\x80\xA2 Bring Your Own Copy (BYOC)          \n" +
                  rule +
                  "\n\n[DISC SLOTS]\n"
                  "  Disc 1 (Main Story) : [VERIFIED] discs/one.iso\n"
                  "    ID: SLUS-09427 (US, Standard, Boot: SLUS_094.27)\n"
                  "  Disc 2 (Bonus/Swap) : [UNVERIFIED] nowhere.cue\n"
                  "  Active Disc Target  : Disc 1\n"
                  "\n[SETTINGS & ENHANCEMENTS]\n"
                  "  Resolution          : 1920x1080 @ 60 FPS (VSync: ON)\n"
                  "  Widescreen Viewport : 16:9 Active\n"
                  "  Turbo Mode          : 3x Fast-Forward\n"
                  "  Audio Volume        : Master 100%, BGM 80%\n" +
                  std::string(71, '-') +
                  "\nPortal Actions:\n"
                  "  1. Launch Game (Boot Active Disc)\n"
                  "  2. Switch Active Disc (Current: Disc 1)\n"
                  "  3. Auto-Scan Storage for Game Discs\n"
                  "  4. Set Disc 1 Path\n"
                  "  5. Set Disc 2 Path\n"
                  "  6. Toggle Widescreen (16:9 / 4:3)\n"
                  "  7. Set Turbo Multiplier\n"
                  "  8. Exit Portal\n"
                  "Select option (1-8): ");

    const std::string before = test::readText(dir / "zevrik_config.json");
    // Exit, an empty line, "2 " with a trailing space and the out-of-range 9 all end at the prompt
    // and leave the file byte for byte unchanged.
    for (const char* nothing : {"8\n", "\n", "2 \n", "9\n"}) {
        run = runZevrik("--portal", work, nothing);
        EXPECT_TRUE(run.out.ends_with("Select option (1-8): ")) << nothing;
    }
    EXPECT_EQ(test::readText(dir / "zevrik_config.json"), before);

    struct Step {
        const char* input;
        const char* tail;
    };
    // Each step is a separate runZevrik call, so a step sees the earlier ones only through what
    // they stored. The two "2" steps therefore end back on disc 1. Turbo 5 is refused and stays
    // 3x, and an empty path leaves disc 2 as it was.
    const Step steps[] = {
        {"2\n", "Switched active disc to: Disc 2\n"},
        {"2\n", "Switched active disc to: Disc 1\n"},
        {"6\n", "Widescreen viewport is now: 4:3\n"},
        {"7\n5\n", "Enter turbo multiplier (2-4): Turbo multiplier must be 2 to 4; it stays 3x.\n"},
        {"7\n4\n", "Enter turbo multiplier (2-4): Turbo multiplier is now: 4x\n"},
        {"5\n", "Enter path to Disc 2 image: \nNo path given; Disc 2 is unchanged.\n"},
        {"5\ndiscs/one.iso\n", "Enter path to Disc 2 image: [Portal] Linked Disc 2: discs/one.iso\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.input);
        run = runZevrik("--portal", work, step.input);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.ends_with(std::string("Select option (1-8): ") + step.tail)) << run.out;
    }
    // The final status reflects every stored step, including disc 2 now pointing at the verified
    // image of disc 1.
    run = runZevrik("--portal", work, "8\n");
    EXPECT_NE(run.out.find("  Disc 2 (Bonus/Swap) : [VERIFIED] discs/one.iso\n"), std::string::npos);
    EXPECT_NE(run.out.find("  Widescreen Viewport : Original 4:3\n"), std::string::npos);
    EXPECT_NE(run.out.find("  Turbo Mode          : 4x Fast-Forward\n"), std::string::npos);
}

TEST(Portal, SearchLinksKnownDiscsIntoEmptySlots) {
    TempDir dir;
    const std::string work = dir.path().string();
    test::makeBootDisc(dir / "roms/a/first.iso", kDisc1Boot, {});
    test::makeBootDisc(dir / "roms/b/second.iso", kDisc1Boot, {});
    test::makeBootDisc(dir / "discs/swap.bin", kDisc2Boot, {}, "cue");
    test::makeBootDisc(dir / "docs/research/best.iso", kUnnumberedBoot, {});
    test::makeSparseFile(dir / "docs/junk.img", 1024);

    auto run = runZevrik("--portal", work, "3\n");
    // "." holds the other folders, so their images are met twice: five
    // under "." (the cue sheet and the data file of disc 2 both count, the
    // small junk image does not), then two, two and one again.
    EXPECT_TRUE(run.out.ends_with("Scanning local directories for game discs...\nDiscovered 10 valid disc image(s).\n"))
        << run.out;
    const JsonValue config = test::configIn(dir.path());
    const std::string disc1 = test::gameString(config, "disc1_path");
    // Either copy of disc 1 may be met first, depending on directory order. Disc 2 may be linked
    // through its cue sheet or its data file.
    EXPECT_TRUE(disc1 == "./roms/a/first.iso" || disc1 == "./roms/b/second.iso") << disc1;
    EXPECT_EQ(test::gameString(config, "disc2_path").rfind("./discs/swap.", 0), 0u);

    // The first disc found stays linked; a later copy does not replace it.
    const fs::path home = fs::current_path();
    fs::current_path(dir.path());
    Portal portal;
    portal.loadConfig("zevrik_config.json");
    // Scanning "roms" alone finds both copies of disc 1 but leaves the filled slot as it was.
    const std::vector<std::string> found = portal.scanForDiscs({"roms"});
    fs::current_path(home);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(portal.firstSlot.path, disc1);
}

TEST(Portal, LaunchBootsTheActiveDiscForThreeFrames) {
    if (!test::guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    TempDir dir;
    const std::string work = dir.path().string();

    // In an empty folder the auto-scan finds nothing, so the launch stops with the BYOC notice and
    // still exits 0.
    auto run = runZevrik("--portal", work, "1\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Select option (1-8): \n[Portal] Preparing to launch Kalidor 2: Ashen Verdict (Disc 1)...\n"
                           "[Portal] No verified disc in slot 1. Running auto-scan...\n\n" +
                           std::string(71, '=') + "\n  [BYOC NOTICE] Legitimate game disc image not found."),
              std::string::npos)
        << run.out;

    // The disc is found by the auto-scan of "discs", linked and booted.
    test::makeBootDisc(dir / "discs/game.iso", kDisc1Boot, helloProgram());
    run = runZevrik("--portal", work, "1\n");
    EXPECT_NE(run.out.find("[Portal] Mounting disc image: ./discs/game.iso\n"), std::string::npos) << run.out;
    // The guest's line comes from its first frame; the Engine's shutdown
    // line, at the end of the process, follows the last line of the Portal.
    const size_t booted = run.out.find("[Portal] Game booted successfully into Zevrik Engine!\n"
                                       "[Portal] CPU Entry Point initialized. Engine state: RUNNING.\n");
    const size_t guest = run.out.find("[BIOS_TTY] hello from the guest\n");
    const size_t frames = run.out.find("[Portal] Executed initial hardware frames successfully.\n");
    // An absent line gives npos, the largest value. With frames checked to be found, the two
    // ordered checks therefore also prove that the booted and guest lines are present.
    EXPECT_LT(booted, guest) << run.out;
    EXPECT_LT(guest, frames) << run.out;
    EXPECT_NE(frames, std::string::npos) << run.out;
    EXPECT_EQ(test::gameString(test::configIn(dir.path()), "disc1_path"), "./discs/game.iso");

    // A disc whose boot file is no program: the Engine's reason, then the Portal's.
    test::makeBootDisc(dir / "bad/game.iso", kDisc2Boot, {});
    runZevrik("--disc2 bad/game.iso", work);
    // Option 2 first makes disc 2 the active disc, and the next run launches it. The Engine's
    // message goes to stderr before the Portal's own failure line, which is last.
    run = runZevrik("--portal", work, "2\n");
    run = runZevrik("--portal", work, "1\n");
    EXPECT_NE(run.out.find("[Portal] Mounting disc image: bad/game.iso\n"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.ends_with("[Portal] Engine failed to boot disc: bad/game.iso\n")) << run.err;
    EXPECT_NE(run.err.find("[ENGINE]"), std::string::npos);
}

}  // namespace
}  // namespace zevrik
