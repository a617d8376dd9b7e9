/*
 * Tests how the launcher reads and writes the player's settings.json next to its own
 * launcher.json. parseSettingsText turns text into a document and readSettingsFields pulls typed
 * fields out of it, falling back to defaults. mergeSettings, built on setJsonPath, writes the
 * launcher's members back in, and settingsText turns the document into text. LauncherApp::load and
 * saveSettings join these to the files in a ScopedDataHome folder and report problems in status.
 * Each file test makes its own data folder, so nothing one test writes is seen by another.
 */
#include <gtest/gtest.h>

#include "launcher/data_folder.h"
#include "launcher/launcher_app.h"
#include "launcher/settings_merge.h"
#include "launcher/utf8_text.h"
#include "launcher/wrapper.h"
#include "launcher_test_support.h"
#include "support/replace_cases.h"

namespace launcher {
namespace {

using nlohmann::json;

TEST(SettingsMergeTest, FieldsFromTheDocument) {
  // Per-game values are looked up under the serials of the default config's first game.
  const std::vector<std::string> serials = LauncherConfig::defaults().games[0].serials;
  // Each case is a document and a check on the fields read from it. Volumes out of 0..100,
  // fractional or quoted fall back to 100, while 60.0 counts as a whole number. 4294967302 is 2^32
  // + 6, and the expected 6 shows the value is kept to 32 bits. A non-object section or a
  // non-boolean mute leaves the default. When several serials carry a text_speed, SLPS-09562 wins
  // over SLUS-09427, and a non-string value gives way to the next serial's string.
  const struct {
    const char* doc;
    std::function<bool(const SettingsFields&)> check;
  } cases[] = {
      {R"({})", [](const SettingsFields& f) {
         return f.language == "ja" && f.fps_target == 60 && f.window_mode == "windowed" && f.widescreen == "off" &&
                f.master_volume == 100 && !f.mute && f.save_dir.empty() && f.pause_on_focus_loss &&
                f.text_speed == "normal";
       }},
      {R"({"audio": {"master_volume": 150}})", [](const SettingsFields& f) { return f.master_volume == 100; }},
      {R"({"audio": {"master_volume": 40}})", [](const SettingsFields& f) { return f.master_volume == 40; }},
      {R"({"audio": {"master_volume": -5}})", [](const SettingsFields& f) { return f.master_volume == 100; }},
      {R"({"audio": {"master_volume": 40.5}})", [](const SettingsFields& f) { return f.master_volume == 100; }},
      {R"({"audio": {"master_volume": "40"}})", [](const SettingsFields& f) { return f.master_volume == 100; }},
      {R"({"video": {"fps_target": 75}})", [](const SettingsFields& f) { return f.fps_target == 75; }},
      {R"({"video": {"fps_target": 60.0}})", [](const SettingsFields& f) { return f.fps_target == 60; }},
      {R"({"video": {"fps_target": "120"}})", [](const SettingsFields& f) { return f.fps_target == 60; }},
      {R"({"video": {"fps_target": 4294967302}})", [](const SettingsFields& f) { return f.fps_target == 6; }},
      {R"({"general": {"language": ""}})", [](const SettingsFields& f) { return f.language.empty(); }},
      {R"({"general": "x"})",
       [](const SettingsFields& f) { return f.language == "ja" && f.save_dir.empty() && f.pause_on_focus_loss; }},
      {R"({"audio": {"mute": 1}, "general": {"pause_on_focus_loss": false}})",
       [](const SettingsFields& f) { return !f.mute && !f.pause_on_focus_loss; }},
      {R"({"game": {"SLUS-09427": {"text_speed": "fast"}}})",
       [](const SettingsFields& f) { return f.text_speed == "fast"; }},
      {R"({"game": {"SLUS-09427": {"text_speed": "fast"}, "SLPS-09562": {"text_speed": "instant"}}})",
       [](const SettingsFields& f) { return f.text_speed == "instant"; }},
      {R"({"game": {"SLPS-09562": {"text_speed": 2}, "SLPS-09563": {"text_speed": "fast"}}})",
       [](const SettingsFields& f) { return f.text_speed == "fast"; }},
  };
  for (const auto& c : cases) {
    // Every case has to parse before its fields are checked.
    const auto doc = parseSettingsText(c.doc);
    ASSERT_TRUE(doc) << c.doc;
    EXPECT_TRUE(c.check(readSettingsFields(*doc, serials))) << c.doc;
  }
  // A top-level array, a syntax error and bytes after an embedded NUL are refused, while a leading
  // UTF-8 byte order mark is skipped.
  EXPECT_FALSE(parseSettingsText("[1, 2]"));
  EXPECT_FALSE(parseSettingsText("{\"a\": }"));
  EXPECT_TRUE(parseSettingsText("\xEF\xBB\xBF{}"));
  EXPECT_FALSE(parseSettingsText(std::string_view("{}\0{", 4)));
  // The player reads values down to depth 64, the document being at depth 0.
  const auto nested = [](std::size_t levels, const char* inner) {
    return "{\"x\": " + std::string(levels, '[') + inner + std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(parseSettingsText(nested(63, "1")));
  EXPECT_FALSE(parseSettingsText(nested(64, "1")));
  EXPECT_TRUE(parseSettingsText(nested(64, "")));
}

// Any non-object on the path, whether a number member or the whole document, is replaced by an
// object before the next key is set.
TEST(SettingsMergeTest, SetJsonPathReplacesNonObjects) {
  json doc = {{"audio", 5}};
  setJsonPath(doc, {"audio", "mute"}, true);
  EXPECT_EQ(doc, json::parse(R"({"audio": {"mute": true}})"));
  json scalar = 3;
  setJsonPath(scalar, {"a", "b", "c"}, "x");
  EXPECT_EQ(scalar, json::parse(R"({"a": {"b": {"c": "x"}}})"));
}

// A non-object "general" is replaced by the launcher's three general members, while keys the
// launcher does not own, such as version, stay. A resolution of 0 leaves an existing
// resolution_scale alone, and 3 overwrites it. text_speed is written under every serial of the
// first game.
TEST(SettingsMergeTest, MergeWritesTheLauncherMembers) {
  LauncherConfig config = LauncherConfig::defaults();
  SettingsFields f;
  f.text_speed = "fast";
  json doc = json::parse(R"({"version": 2, "general": "str", "video": {"resolution_scale": 4}})");
  config.resolution = 0;
  mergeSettings(doc, f, config);
  EXPECT_EQ(doc["version"], 2);
  EXPECT_EQ(doc["general"], json::parse(R"({"language": "ja", "save_dir": "", "pause_on_focus_loss": true})"));
  EXPECT_EQ(doc["video"]["resolution_scale"], 4);  // automatic leaves it
  config.resolution = 3;
  mergeSettings(doc, f, config);
  EXPECT_EQ(doc["video"]["resolution_scale"], 3);
  for (const auto& serial : config.games[0].serials) EXPECT_EQ(doc["game"][serial]["text_speed"], "fast");

  // An empty document gains version 1. A resolution of 6 writes no resolution_scale. The text has
  // no final newline, its keys come out sorted (general, version, video), it is indented by two
  // spaces, and it starts with audio.master_volume.
  json fresh = json::object();
  config.resolution = 6;
  mergeSettings(fresh, f, config);
  EXPECT_EQ(fresh["version"], 1);
  EXPECT_FALSE(fresh["video"].contains("resolution_scale"));
  const std::string text = settingsText(fresh);
  EXPECT_NE(text.back(), '\n');
  EXPECT_LT(text.find("\"general\""), text.find("\"version\""));
  EXPECT_LT(text.find("\"version\""), text.find("\"video\""));
  EXPECT_EQ(text.rfind("{\n  \"audio\": {\n    \"master_volume\": 100,", 0), 0u) << text;
}

// A settings.json with bindings, per-disc entries and keys nobody knows: a
// save changes the launcher's members only. Python's json module is the
// judge of what the file holds before and after.
TEST(SettingsMergeTest, SaveKeepsEveryOtherKey) {
  // The edits set dirty, and a good save clears it and leaves no status. The Python script removes
  // the launcher-owned paths and the four serials' text_speed from both files, then requires the
  // rest to be equal. Python keeps the last "dup", so the file written must still give 2.
  ScopedDataHome home;
  const std::string original = R"({
  "version": 1,
  "input": {"keyboard": {"cross": "X", "circle": ["Z", "Backspace"]}, "gamepad": {"deadzone": 0.25}},
  "video": {"window_scale": 3, "fps_target": 60, "filter": {"kind": "crt", "strength": 1.50}},
  "audio": {"master_volume": 80, "latency_ms": 40},
  "general": {"language": "en", "recent": ["a.cue", "b.cue"], "mods": null},
  "game": {"SLUS-09427": {"text_speed": "normal", "memcard1": "/cards/a.mcd", "mods": ["m1"]},
           "SLUS-99999": {"x": true}},
  "unknown": {"deep": {"deeper": [1, {"e": "\u00e9"}]}},
  "dup": 1, "dup": 2
})";
  writeFile(home.settings(), original);
  auto app = LauncherApp::load();
  EXPECT_EQ(app->settings.language, "en");
  EXPECT_EQ(app->settings.master_volume, 80u);
  app->settings.master_volume = 55;
  app->settings.text_speed = "instant";
  app->config.renderer = "gpu";
  app->dirty = true;
  app->saveSettings();
  EXPECT_FALSE(app->dirty);
  EXPECT_FALSE(app->status);

  const std::string script = R"(
import json, sys
before = json.load(open(sys.argv[1]))
after = json.load(open(sys.argv[2]))
assert after['audio']['master_volume'] == 55, after
for serial in ['SLPS-09562', 'SLPS-09563', 'SLUS-09427', 'SLUS-09431']:
    assert after['game'][serial]['text_speed'] == 'instant'
    del after['game'][serial]['text_speed']
    if serial in before['game']:
        del before['game'][serial]['text_speed']
    if not after['game'][serial]:
        del after['game'][serial]
for path in ['general.language', 'general.save_dir', 'general.pause_on_focus_loss', 'video.fps_target',
             'video.window_mode', 'video.widescreen', 'video.resolution_scale', 'audio.master_volume', 'audio.mute']:
    a, b = path.split('.')
    before[a].pop(b, None)
    after[a].pop(b, None)
assert before == after, (before, after)
assert after['dup'] == 2
)";
  writeFile(home.root() / "check.py", script);
  writeFile(home.root() / "before.json", original);
  // Standard error is merged into the captured output, so a failed Python assertion shows its
  // message in the test failure.
  const auto r = runCommand("python3 " + shellQuote((home.root() / "check.py").string()) + " " +
                            shellQuote((home.root() / "before.json").string()) + " " +
                            shellQuote(home.settings().string()) + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  const auto written = readFile(home.settings());
  ASSERT_TRUE(written);
  EXPECT_NE(written->find("\"strength\": 1.5"), std::string::npos);
  EXPECT_NE(written->find("\"e\": \"\xC3\xA9\""), std::string::npos);
  const auto config = parseLauncherConfig(readFile(home.config()).value_or(""));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->renderer, "gpu");
}

TEST(SettingsMergeTest, UnreadableSettingsFileIsNeverReplaced) {
  ScopedDataHome home;
  // The trailing comma makes the file unparseable. Load already reports it, and fps_target keeps
  // its default of 60 rather than the file's 120.
  const std::string broken = R"({"input": {"keyboard": {"cross": "X"},}, "video": {"fps_target": 120}})";
  writeFile(home.settings(), broken);
  auto app = LauncherApp::load();
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->rfind("Could not save settings: ", 0), 0u);
  EXPECT_EQ(app->settings.fps_target, 60u);
  app->settings.mute = true;
  app->saveSettings();
  // The save leaves the bytes exactly as they were and says so in status.
  EXPECT_EQ(readFile(home.settings()), broken);
  ASSERT_TRUE(app->status);
  EXPECT_NE(app->status->find("left unchanged"), std::string::npos);
  // The launcher's own file is still written.
  EXPECT_TRUE(std::filesystem::exists(home.config()));

  // The same for a document that parses but is not an object.
  writeFile(home.settings(), "[1, 2]");
  // Reloading is needed so that the array document is the one read and later refused.
  app = LauncherApp::load();
  app->saveSettings();
  EXPECT_EQ(readFile(home.settings()), "[1, 2]");
}

// A file the launcher did not read is kept as it is, and the status says why.
TEST(SettingsMergeTest, FilesNotReadAreNeverReplaced) {
  // The wrapper adds 9 bytes, so the large text is just over kMaxReadBytes. The deep text nests
  // far past the depth the parser allows.
  const std::string large = R"({"x": ")" + std::string(kMaxReadBytes, 'a') + R"("})";
  const std::string deep = R"({"x": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const struct {
    const char* name;
    bool settings;  // else launcher.json
    std::string text;
    const char* notice;
    bool writeOnly;  // mode 0200: not readable for a user the mode binds
  } cases[] = {
      {"settings.json nested too deep", true, deep, " is not a valid settings file", false},
      {"settings.json with a NUL", true, std::string("{}\0{", 4), " is not a valid settings file", false},
      {"settings.json too large", true, large, " is too large (over 16 MiB); it was left unchanged.", false},
      {"launcher.json too large", false, large, " is too large (over 16 MiB); it was left unchanged.", false},
      {"settings.json not readable", true, R"({"audio": {"mute": false}})",
       " could not be read (Permission denied); it was left unchanged.", true},
      {"launcher.json not readable", false, R"({"renderer": "gpu"})",
       " could not be read (Permission denied); it was left unchanged.", true},
  };
  // Each case writes only one of the two files. The same notice must appear after load and again
  // after save. The other file must still be written, and the kept one must end byte for byte
  // unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedDataHome home;
    const auto kept = c.settings ? home.settings() : home.config();
    const auto written = c.settings ? home.config() : home.settings();
    writeFile(kept, c.text);
    const auto loadAndSave = [&] {
      auto app = LauncherApp::load();
      const std::string notice = "Could not save settings: " + kept.string() + c.notice;
      EXPECT_NE(app->status.value_or("").find(notice), std::string::npos) << app->status.value_or("");
      app->settings.mute = true;
      app->saveSettings();
      EXPECT_NE(app->status.value_or("").find(notice), std::string::npos) << app->status.value_or("");
      EXPECT_TRUE(std::filesystem::exists(written));
    };
    if (c.writeOnly) {
      // Mode 0200 leaves only write permission. The load and save run through asUnprivilegedUser,
      // which must report success, because the mode does not bind a privileged user. Read
      // permission is given back afterwards so the final comparison can read the file.
      std::filesystem::permissions(kept, std::filesystem::perms::owner_write);
      EXPECT_TRUE(zevrik::test::asUnprivilegedUser(home.root(), loadAndSave));
      std::filesystem::permissions(kept, std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
    } else {
      loadAndSave();
    }
    EXPECT_TRUE(readFile(kept) == c.text);
  }
}

// A folder in place of settings.json, or a read-only file, makes the save report and clear dirty.
// Unlike an unreadable settings file, these cases also skip writing launcher.json.
TEST(SettingsMergeTest, FailedSaveReportsAndSkipsLauncherJson) {
  ScopedDataHome home;
  auto app = LauncherApp::load();
  EXPECT_FALSE(app->status);
  // A folder where settings.json should be: it is not replaced.
  std::filesystem::create_directories(home.settings() / "x");
  app->dirty = true;
  app->saveSettings();
  EXPECT_EQ(app->status, "Could not save settings: " + home.settings().string() + ": not a regular file");
  EXPECT_FALSE(app->dirty);
  EXPECT_FALSE(std::filesystem::exists(home.config()));

  // A read-only settings.json is read, but never replaced.
  std::filesystem::remove_all(home.settings());
  writeFile(home.settings(), R"({"audio": {"mute": false}})");
  std::filesystem::permissions(home.settings(), std::filesystem::perms::owner_read);
  app = LauncherApp::load();
  app->settings.mute = true;
  app->saveSettings();
  EXPECT_EQ(app->status, "Could not save settings: " + home.settings().string() + ": read-only");
  EXPECT_EQ(readFile(home.settings()), R"({"audio": {"mute": false}})");
  EXPECT_FALSE(std::filesystem::exists(home.config()));
}

// The last-error file in logs becomes the status verbatim, CRLF included, and is deleted. That is
// why a second load has no status. The config's games take the place of the defaults, and
// text_speed is read under serial B of that config.
TEST(LauncherAppTest, StartUpReadsFilesAndTakesTheLastError) {
  ScopedDataHome home;
  writeFile(home.logs() / kLastErrorName, "The game exited with code 1.\r\nboom");
  writeFile(home.config(), R"({"games": [{"name": "G", "serials": ["A", "B"]}], "game_exe": ""})");
  writeFile(home.settings(), R"({"game": {"B": {"text_speed": "fast"}}, "general": {"language": "en"}})");
  auto app = LauncherApp::load();
  EXPECT_EQ(app->status, "The game exited with code 1.\r\nboom");
  EXPECT_FALSE(std::filesystem::exists(home.logs() / kLastErrorName));
  EXPECT_EQ(app->config.games[0].name, "G");
  EXPECT_EQ(app->settings.text_speed, "fast");
  EXPECT_EQ(app->settings.language, "en");
  EXPECT_EQ(app->updateState.kind, UpdateState::Kind::Idle);
  EXPECT_FALSE(LauncherApp::load()->status);
}

}  // namespace
}  // namespace launcher
