/*
 * Tests the player settings file from text to disk: readSettings turns JSON into PlayerSettings
 * and adds one warning per rejected value, writeSettings turns settings back into text, and
 * loadSettingsFile and saveSettingsFile wrap both around a file path. A loaded PlayerSettings
 * carries state that the next save acts on: the parsed document, whose unknown keys are written
 * back; fileNotParsed, which makes the save keep the old file as "<path>.bak"; and fileNotRead,
 * which makes the save refuse. applyCommandLine merges options into the entry for one disc serial
 * before saving. Filesystem situations come from shared helpers in test support.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "player/settings_file.h"
#include "support/replace_cases.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

// Pairs a JSON text with the exact warnings readSettings must give, in order; an empty list means
// the text is accepted without a word.
struct WarnCase {
    const char* json;
    std::vector<std::string> warnings;
};

// Going by these cases, a section of the wrong type such as "video": 5 is dropped silently, while
// a top level that is not an object warns. 3.0 passes as an integer, but 3.5, 0 and 1e300 fall
// back to 3. fps_target 45 lies inside 30..120 yet is not an allowed step, so it gets a different
// message from 200. Warnings follow the reader's field order, not the text's: vsync comes first in
// the JSON but is reported last. Games are visited by serial, so SCUS-1 comes before SLUS-09427. A
// version of 2.9 is read as 2.
TEST(SettingsFile, WarningsForBadValues) {
    const std::vector<WarnCase> cases = {
        {R"({"video": 5, "audio": [], "general": "x"})", {}},
        {R"([1])", {"settings: top level is not an object, using defaults"}},
        {R"({"video": {"window_scale": 3.0}})", {}},
        {R"({"video": {"window_scale": 3.5}})", {"video.window_scale: expected an integer 1..8, using 3"}},
        {R"({"video": {"window_scale": 0}})", {"video.window_scale: expected an integer 1..8, using 3"}},
        {R"({"video": {"window_scale": 1e300}})", {"video.window_scale: expected an integer 1..8, using 3"}},
        {R"({"video": {"fps_target": 45}})", {"video.fps_target: expected 30, 60, 90 or 120, using 60"}},
        {R"({"video": {"fps_target": 200}})", {"video.fps_target: expected an integer 30..120, using 60"}},
        {R"({"video": {"resolution_scale": "Auto"}})",
         {"video.resolution_scale: expected an integer 1..9, using 1"}},
        {R"({"video": {"widescreen": "3:4"}})",
         {"video.widescreen: expected off or W:H at least 4:3 (16:9, 21:9), using off"}},
        {R"({"video": {"widescreen": "16:9!"}})",
         {"video.widescreen: expected off or W:H at least 4:3 (16:9, 21:9), using off"}},
        {R"({"video": {"widescreen": 169}})", {"video.widescreen: expected a string, ignored"}},
        {R"({"video": {"vsync": 1, "aspect": "wide", "window_mode": 2}})",
         {"video.window_mode: not one of the documented values, using \"windowed\"",
          "video.aspect: not one of the documented values, using \"4:3\"",
          "video.vsync: expected true/false, using false"}},
        {R"({"general": {"pause_on_focus_loss": 0}})",
         {"general.pause_on_focus_loss: expected true/false, using true"}},
        {R"({"input": {"keyboard": {"cross": ["Space", 5, ""], "jump": ["J"], "start": "Return"}}})",
         {"input.keyboard.cross: entry is not a non-empty string, skipped",
          "input.keyboard.cross: entry is not a non-empty string, skipped",
          "input.keyboard.jump: unknown action, kept untouched",
          "input.keyboard.start: expected a list of names, using the default"}},
        {R"({"game": {"SLUS-09427": 7, "SCUS-1": {"recomp": "yes", "text_speed": "Fast"}}})",
         {"game.SCUS-1.text_speed: not one of the documented values, using \"\"",
          "game.SCUS-1.recomp: expected true/false, ignored", "game.SLUS-09427: expected an object, ignored"}},
        {R"({"version": 3})",
         {"version 3 is newer than this host (1): unknown keys are kept, known ones read as-is"}},
        {R"({"version": 0})", {"version: expected a positive integer, assuming 1"}},
        {R"({"version": "1"})", {"version: expected a positive integer, assuming 1"}},
        {R"({"version": 1e10})", {"version: expected a positive integer, assuming 1"}},
        {R"({"version": 2.9})",
         {"version 2 is newer than this host (1): unknown keys are kept, known ones read as-is"}},
    };
    // Each case gets a fresh list so that warnings do not pile up across cases, and the JSON is
    // printed when a case fails.
    for (const WarnCase& c : cases) {
        WarningList warnings;
        readSettings(c.json, &warnings);
        EXPECT_EQ(warnings, c.warnings) << c.json;
    }
}

// Only lowercase "auto" is accepted for resolution_scale, and it is read as 0; "Auto" in the case
// list above is rejected. An empty language falls back to the default "ja". memcard2 lands in
// memcard[1], so the index counts from zero.
TEST(SettingsFile, ValuesRead) {
    WarningList warnings;
    PlayerSettings s = readSettings(R"({"version": 1, "video": {"resolution_scale": "auto", "fps_target": 120,
        "widescreen": "21:9", "renderer": "gpu", "aspect": "stretch"},
        "general": {"language": "", "save_dir": "/s"},
        "input": {"keyboard": {"cross": ["Space", 5, ""], "l1": []}, "gamepad": 3},
        "game": {"SLUS-09427": {"recomp": false, "memcard2": "b.mcd"}}})",
                                    &warnings);
    // Both warnings come from the 5 and the "" under cross. The gamepad section, which is the
    // number 3, adds none and keeps its defaults, the same as "video": 5 above.
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(s.resolution_scale, 0);
    EXPECT_EQ(s.fps_target, 120);
    EXPECT_EQ(s.widescreen, "21:9");
    EXPECT_EQ(s.renderer, "gpu");
    EXPECT_EQ(s.aspect, "stretch");
    EXPECT_EQ(s.language, "ja");
    EXPECT_EQ(s.save_dir, "/s");
    EXPECT_EQ(s.keyboard.at("cross"), std::vector<std::string>{"Space"});
    EXPECT_TRUE(s.keyboard.at("l1").empty());  // an empty list unbinds
    EXPECT_EQ(s.gamepad, defaultSettings().gamepad);
    const GameEntry& e = s.games.at("SLUS-09427");
    // recompGiven tells an explicit false apart from a missing key, which also reads as false.
    EXPECT_TRUE(e.recompGiven);
    EXPECT_FALSE(e.recomp);
    EXPECT_EQ(e.memcard[1], "b.mcd");

    warnings.clear();
    // Empty text fails to parse at offset 0, so the warning names that offset, the defaults are
    // used and the kept document has no members.
    s = readSettings("", &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("settings: ", 0), 0u);
    EXPECT_NE(warnings[0].find(" at offset 0, using defaults"), std::string::npos) << warnings[0];
    EXPECT_EQ(s.window_scale, 3);
    EXPECT_TRUE(s.document.members.empty());

    // Names are flattened to one entry per bound key and sorted by action. There are 14 default
    // keyboard actions, and select has two keys, which gives 15 entries.
    std::vector<NamedBinding> names = bindingNames(defaultSettings().keyboard);
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names[0].name, "Z");  // "circle" is the first action by name
    EXPECT_EQ(names[0].mask, 0x2000);
}

TEST(SettingsFile, SavingDefaults) {
    // The text must end in a newline and have no carriage returns on any platform.
    const std::string text = writeSettings(defaultSettings());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // python's json reads the file back; compare its canonical form.
    test::TempDir dir;
    test::writeFile(dir / "s.json", text);
    std::string out;
    // Python parses the file and prints it with sorted keys and compact separators, so the
    // comparison below ignores the writer's layout and key order.
    ASSERT_EQ(test::runPython("import json,sys\nd=json.load(open(sys.argv[1]))\n"
                              "print(json.dumps(d,sort_keys=True,separators=(',',':')))\n",
                              {(dir / "s.json").string()}, &out),
              0);
    EXPECT_EQ(out,
              R"({"audio":{"master_volume":100,"mute":false},"game":{},"general":{"language":"ja",)"
              R"("pause_on_focus_loss":true,"save_dir":""},"input":{"gamepad":{"circle":["b"],"cross":["a"],)"
              R"("down":["dpdown"],"l1":["leftshoulder"],"l2":["lefttrigger"],"left":["dpleft"],)"
              R"("r1":["rightshoulder"],"r2":["righttrigger"],"right":["dpright"],"select":["back"],)"
              R"("square":["x"],"start":["start"],"triangle":["y"],"up":["dpup"]},"keyboard":{"circle":["Z"],)"
              R"("cross":["X"],"down":["Down"],"l1":["Q"],"l2":["1"],"left":["Left"],"r1":["W"],"r2":["2"],)"
              R"("right":["Right"],"select":["Backspace","Right Shift"],"square":["S"],"start":["Return"],)"
              R"("triangle":["A"],"up":["Up"]}},"version":1,"video":{"aspect":"4:3","fast_forward_max":4,)"
              R"("fps_target":60,"integer_scaling":false,"renderer":"software","resolution_scale":1,)"
              R"("vsync":false,"widescreen":"off","window_mode":"windowed","window_scale":3}})"
              "\n");
    // Checks the writer's own layout: two-space indentation and ": " after each key.
    EXPECT_NE(text.find("\n  \"audio\": {\n    \"master_volume\": 100,"), std::string::npos) << text;
}

TEST(SettingsFile, SaveKeepsUnknownKeysAndMergesPerDisc) {
    test::TempDir dir;
    const std::string path = (dir / "sub" / "settings.json").string();
    // The file mixes in things this host must keep on save: a newer version, a top-level key it
    // does not know, an unknown video key, an unknown keyboard action, "auto" stored as text and
    // per-disc keys it does not read.
    const std::string original = R"({"version": 3, "extra": {"keep": [1, 2]},
        "video": {"window_scale": 9, "future": true, "resolution_scale": "auto"},
        "input": {"keyboard": {"jump": ["J"]}},
        "game": {"SLUS-09427": {"mods": "m", "note": "x"}, "SCUS-0": {}}})";
    // The parent folder exists before the write. Creating it is not what this test checks.
    fs::create_directories(dir / "sub");
    test::writeFile(path, original);

    WarningList warnings;
    PlayerSettings loaded = loadSettingsFile(path, &warnings);
    // The three warnings are the newer version, window_scale 9 outside 1..8 and the unknown action
    // "jump".
    EXPECT_EQ(warnings.size(), 3u);  // newer version, window_scale, unknown action
    PlayerOptions o;
    o.memcard1 = "card.mcd";
    o.textSpeed = "fast";
    PlayerSettings disc = applyCommandLine(loaded, o, "SLUS-09427");
    std::string error;
    ASSERT_TRUE(saveSettingsFile(path, disc, &error)) << error;
    // The save writes "<path>.tmp" first and renames it over the target, so no temporary file is
    // left after success.
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    warnings.clear();
    PlayerSettings again = loadSettingsFile(path, &warnings);
    EXPECT_EQ(again.version, 3);
    // The version and the unknown keys survive, but the rejected 9 is written back as the 3 that
    // was used. resolution_scale stays the text "auto" in the document, while it reads as 0.
    EXPECT_EQ(again.window_scale, 3);  // the bad value is replaced by the one used
    EXPECT_EQ(again.resolution_scale, 0);
    const JsonValue& doc = again.document;
    ASSERT_NE(doc.find("extra"), nullptr);
    EXPECT_EQ(doc.find("extra")->dump(), R"({"keep":[1,2]})");
    EXPECT_TRUE(doc.find("video")->find("future")->boolValue);
    EXPECT_EQ(doc.find("video")->find("resolution_scale")->text, "auto");
    EXPECT_EQ(doc.find("input")->find("keyboard")->find("jump")->dump(), R"(["J"])");
    const JsonValue* game = doc.find("game");
    // The options add memcard1 and text_speed to the existing per-disc keys mods and note. The
    // empty SCUS-0 entry is kept, so there are still exactly two games.
    EXPECT_EQ(game->find("SLUS-09427")->dump(),
              R"({"memcard1":"card.mcd","mods":"m","note":"x","text_speed":"fast"})");
    EXPECT_EQ(game->find("SCUS-0")->dump(), "{}");
    EXPECT_EQ(game->members.size(), 2u);

    // An entry under the empty serial (no disc identified) is never written.
    PlayerSettings run = applyCommandLine(defaultSettings(), o, "");
    // The file is written from run, which starts from the defaults, so the disc entries that were
    // on disk before do not carry over, and the empty serial adds none.
    ASSERT_TRUE(saveSettingsFile(path, run, &error));
    EXPECT_EQ(loadSettingsFile(path, nullptr).document.find("game")->dump(), "{}");
}

TEST(SettingsFile, LoadAndSaveFailures) {
    test::TempDir dir;
    WarningList warnings;
    // A missing file gives the defaults with no warning. fileNotRead stays empty, so the first
    // save may create the file.
    const PlayerSettings missing = loadSettingsFile((dir / "none.json").string(), &warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(missing.window_scale, 3);
    // Nothing was there, so nothing stands in the way of the first save.
    EXPECT_TRUE(missing.fileNotRead.empty());
    std::string firstError;
    EXPECT_TRUE(saveSettingsFile((dir / "none.json").string(), missing, &firstError)) << firstError;
    EXPECT_TRUE(fs::is_regular_file(dir / "none.json"));

    // The temporary file cannot be made: a folder stands in its place.
    const std::string path = (dir / "settings.json").string();
    test::writeFile(path, std::string("{\"old\": 1}"));
    // A folder at "<path>.tmp" blocks the temporary file. The save fails before touching the 10
    // bytes of the old file.
    fs::create_directories(path + ".tmp");
    std::string error;
    EXPECT_FALSE(saveSettingsFile(path, defaultSettings(), &error));
    EXPECT_EQ(error, "cannot write " + path + ".tmp: already exists and is not a regular file");
    EXPECT_EQ(test::readFile(path).size(), 10u);  // untouched

    // The target is a folder: the rename fails and no temporary file stays.
    fs::remove_all(path + ".tmp");
    const std::string folder = (dir / "folder").string();
    // The target is a non-empty folder, so the rename over it fails, and the temporary file
    // already written must be removed.
    fs::create_directories(fs::path(folder) / "inside");
    EXPECT_FALSE(saveSettingsFile(folder, defaultSettings(), &error));
    EXPECT_EQ(error.rfind("cannot replace " + folder + ": ", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(folder + ".tmp"));
}

TEST(SettingsFile, SavingReplacesOnlyARegularFileWhereLinksLead) {
    test::TempDir dir;
    const fs::path file = dir / "prefs" / "settings.json";
    // Each shared case arranges what stands at the path before the save, then checks whether the
    // save went through and what the error says.
    for (const test::ReplaceCase& c : test::kReplaceCases) {
        test::arrangePlace(file, c.place);
        std::string error;
        const bool saved = saveSettingsFile(file.string(), defaultSettings(), &error);
        test::expectPlaceOutcome(file, c, saved, error);
    }
}

// The copy of a file that did not parse is made only by a save that goes
// through, and with the checks of every save; a refused save names no copy.
TEST(SettingsFile, AFileThatDidNotParseIsCopiedOnlyBeforeASave) {
    test::TempDir dir;
    const fs::path file = dir / "prefs" / "settings.json";
    // kept is set exactly when the save succeeded and something stands at "<path>.bak".
    // symlink_status also counts a link whose target is gone.
    test::expectCopyOnlyBeforeASave(file, [&](std::string& error) {
        std::string kept;
        const bool saved = saveSettingsFile(file.string(), loadSettingsFile(file.string(), nullptr), &error, &kept);
        std::error_code ignored;
        EXPECT_EQ(!kept.empty(), saved && fs::exists(fs::symlink_status(file.string() + ".bak", ignored)));
        return saved;
    });
}

#ifndef _WIN32
// A settings file that is there but could not be read gives the defaults,
// and a save never replaces it: it says which file and why.
TEST(SettingsFile, AFileThatCouldNotBeReadIsNeverReplaced) {
    // For each way a file can be unreadable, the load records the reason in fileNotRead. The save
    // then refuses, repeats that reason and keeps no copy.
    for (const test::UnreadableFile& c : test::kUnreadableFiles) {
        test::TempDir dir;
        const std::string path = (dir / "settings.json").string();
        test::useUnreadableFile(path, c, kMaxSettingsFileBytes, [&](const std::string& reason) {
            const PlayerSettings s = loadSettingsFile(path, nullptr);
            EXPECT_EQ(s.fileNotRead, reason);
            std::string error;
            std::string kept;
            EXPECT_FALSE(saveSettingsFile(path, s, &error, &kept));
            EXPECT_EQ(error, "not replacing " + path + ", which could not be read: " + reason);
            EXPECT_TRUE(kept.empty());
        });
    }
}
#endif

// Paths that hold no settings file a person wrote: the defaults with one
// warning, never an abort or a read without end.
TEST(SettingsFile, NoRegularFileOrAHugeOneGivesTheDefaults) {
    // The huge file starts with valid JSON but is padded with kMaxSettingsFileBytes spaces, so it
    // exceeds the limit and is never parsed: window_scale stays 3, not 5.
    test::TempDir dir;
    const std::string folder = (dir / "folder").string();
    fs::create_directories(folder);
    const std::string huge = (dir / "huge.json").string();
    test::writeFile(huge, "{\"video\": {\"window_scale\": 5}}" + std::string(kMaxSettingsFileBytes, ' '));
    struct Case {
        std::string path;
        std::string warning;
    };
    const Case cases[] = {
        {folder, "settings: " + folder + " is not a regular file, using defaults"},
        {"/dev/zero", "settings: /dev/zero is not a regular file, using defaults"},
        {"/dev/null", "settings: /dev/null is not a regular file, using defaults"},
        {huge, "settings: " + huge + " is larger than 1048576 bytes, using defaults"},
    };
    // Each case gives one warning and the defaults. Because fileNotRead is set and fileNotParsed
    // is not, a later save refuses rather than replacing the file or keeping a copy.
    for (const Case& c : cases) {
        WarningList warnings;
        const PlayerSettings s = loadSettingsFile(c.path, &warnings);
        EXPECT_EQ(warnings, WarningList{c.warning}) << c.path;
        EXPECT_EQ(s.window_scale, 3) << c.path;
        EXPECT_FALSE(s.fileNotParsed) << c.path;
        EXPECT_FALSE(s.fileNotRead.empty()) << c.path;  // so a save leaves it alone
    }

    // Saving never replaces something that is no regular file (here a pipe)
    // and leaves no temporary file.
    const std::string pipe = (dir / "pipe").string();
    // mkfifo makes a named pipe; the save must reject it as not a regular file and leave it in
    // place.
    ASSERT_EQ(test::runCommand("mkfifo " + test::quoted(pipe)), 0);
    std::string error;
    EXPECT_FALSE(saveSettingsFile(pipe, defaultSettings(), &error));
    EXPECT_EQ(error, "cannot replace " + pipe + ": not a regular file");
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_FALSE(fs::exists(pipe + ".tmp"));
}

// A save over a file that did not parse keeps the file as "<path>.bak"; a
// file that parsed is replaced without a copy.
TEST(SettingsFile, AFileThatDidNotParseIsKeptBesideTheSave) {
    // These are a trailing comma with a comment, a top level that is a list and empty text. Each
    // counts as not parsed, even the list, which is valid JSON.
    const std::string cases[] = {
        "{\"video\": {\"window_scale\": 2,}  // my notes\n",
        "[\"a list\"]",
        "",
    };
    for (const std::string& original : cases) {
        test::TempDir dir;
        const std::string path = (dir / "settings.json").string();
        test::writeFile(path, original);
        // A stale "<path>.bak" is already there; the save must overwrite it with the current file.
        test::writeFile(path + ".bak", std::string("an older copy"));
        PlayerSettings s = loadSettingsFile(path, nullptr);
        EXPECT_TRUE(s.fileNotParsed) << original.substr(0, 40);
        std::string error;
        std::string kept;
        ASSERT_TRUE(saveSettingsFile(path, s, &error, &kept)) << error;
        EXPECT_EQ(kept, path + ".bak");
        const std::vector<uint8_t> copy = test::readFile(path + ".bak");
        EXPECT_EQ(std::string(copy.begin(), copy.end()), original);
        WarningList warnings;
        // The saved file parses with no warnings, so a second save would not make another copy.
        EXPECT_FALSE(loadSettingsFile(path, &warnings).fileNotParsed);
        EXPECT_TRUE(warnings.empty());
    }

    test::TempDir dir;
    const std::string path = (dir / "settings.json").string();
    test::writeFile(path, std::string("{\"video\": {}}"));
    std::string error;
    std::string kept;
    // A file that parsed is replaced directly: kept stays empty and no .bak appears.
    ASSERT_TRUE(saveSettingsFile(path, loadSettingsFile(path, nullptr), &error, &kept)) << error;
    EXPECT_TRUE(kept.empty());
    EXPECT_FALSE(fs::exists(path + ".bak"));

    // No copy, no save: the file that did not parse stays as it was.
    test::writeFile(path, std::string("{oops"));
    // A non-empty folder at "<path>.bak" makes the copy fail. The save is then refused, and the
    // five bytes of "{oops" stay as they were.
    fs::create_directories(fs::path(path + ".bak") / "inside");
    const PlayerSettings broken = loadSettingsFile(path, nullptr);
    EXPECT_FALSE(saveSettingsFile(path, broken, &error, &kept));
    EXPECT_EQ(error.rfind("cannot keep a copy of " + path + " as " + path + ".bak: ", 0), 0u) << error;
    EXPECT_EQ(test::readFile(path).size(), 5u);
}

}  // namespace
}  // namespace zevrik
