// The launcher window driven like a user: clicks and typing through
// xdotool on a virtual display, the written files read back.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "launcher/launcher_config.h"
#include "launcher/wrapper.h"
#include "window_test_support.h"

namespace launcher {
namespace {

using nlohmann::json;

#define SKIP_WITHOUT_DISPLAY(display) \
  if (!(display).ok()) GTEST_SKIP() << "Xvfb, xdotool or imagemagick missing"

// Control positions in the window (no window manager: the window sits at
// the screen's origin), with the default settings (frame rate 60, so no
// note line under the VIDEO grid). A combo box's entries follow it 26, 48,
// 70 ... pixels lower.
struct Point {
  int x, y;
};
constexpr Point kLanguage{250, 140};
constexpr Point kJapaneseDisc{290, 172};
constexpr Point kJapaneseBrowse{458, 172};
constexpr Point kRenderer{250, 300};
constexpr Point kResolution{250, 332};
constexpr Point kFps120{245, 364};
constexpr Point kWidescreen{250, 396};
constexpr Point kWindowMode{250, 428};
constexpr Point kVolumeLow{171, 492};
constexpr Point kMute{367, 492};
constexpr Point kTextSpeed{250, 556};
constexpr Point kPause{180, 620};
constexpr Point kCheckUpdates{180, 652};
constexpr Point kPlay{280, 707};

constexpr Point entry(Point combo, int index) { return {combo.x, combo.y + 26 + 22 * index}; }

std::optional<json> readJson(const std::filesystem::path& path) {
  const auto text = readFile(path);
  if (!text) return std::nullopt;
  json j = json::parse(*text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

class WindowControlsTest : public ::testing::Test {
 protected:
  VirtualDisplay display;
  ScopedDataHome home;

  // Removes both files, runs `act`, and waits until both are written again
  // with `check` true of the pair (settings.json, launcher.json).
  void expectSaved(const char* what, const std::function<void()>& act,
                   const std::function<bool(const json&, const json&)>& check) {
    SCOPED_TRACE(what);
    std::filesystem::remove(home.settings());
    std::filesystem::remove(home.config());
    act();
    std::optional<json> settings, config;
    const bool ok = waitUntil(
        [&] {
          settings = readJson(home.settings());
          config = readJson(home.config());
          return settings && config && check(*settings, *config);
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(ok) << (settings ? settings->dump() : "no settings.json") << "\n"
                    << (config ? config->dump() : "no launcher.json");
  }
};

TEST_F(WindowControlsTest, EachSectionChangesItsKey) {
  SKIP_WITHOUT_DISPLAY(display);
  // A stub dialog program first on PATH answers the Browse button.
  const auto bin = home.root() / "bin";
  const auto dialogArgs = home.root() / "zenity-args.txt";
  writeScript(bin / "zenity", "printf '%s\\n' \"$@\" > " + shellQuote(dialogArgs.string()) +
                                  "\necho '/picked/My Disc (JP).cue'\n");
  LauncherWindow w(display, home, bin.string());
  ASSERT_TRUE(w.waitShown());

  // Opens a combo box, waits for its list (the current entry shows the
  // selection fill) and clicks an entry.
  auto pick = [&](Point combo, int index, int entries = 3) {
    w.click(combo.x, combo.y);
    const bool open = w.waitFor([&](const Picture& p) {
      return p.count(175, combo.y + 14, 330, combo.y + 16 + 22 * entries, {215, 23, 42}, 10) > 500;
    });
    EXPECT_TRUE(open) << "list of the combo box at y " << combo.y;
    const Point e = entry(combo, index);
    w.click(e.x, e.y);
  };
  expectSaved("language", [&] { pick(kLanguage, 1, 2); },
              [](const json& s, const json&) { return s["general"]["language"] == "en"; });
  expectSaved("frame rate", [&] { w.click(kFps120.x, kFps120.y); },
              [](const json& s, const json&) { return s["video"]["fps_target"] == 120; });
  expectSaved("widescreen", [&] { pick(kWidescreen, 1); },
              [](const json& s, const json&) { return s["video"]["widescreen"] == "16:9"; });
  expectSaved("window mode", [&] { pick(kWindowMode, 2); },
              [](const json& s, const json&) { return s["video"]["window_mode"] == "borderless"; });
  expectSaved("renderer", [&] { pick(kRenderer, 1, 2); },
              [](const json&, const json& c) { return c["renderer"] == "gpu"; });
  expectSaved("automatic resolution", [&] { pick(kResolution, 0, 10); },
              [](const json&, const json& c) { return c["resolution"] == 0; });
  // Back to software: the automatic choice becomes 1, written to both files.
  expectSaved("software renderer", [&] { pick(kRenderer, 0, 2); },
              [](const json& s, const json& c) {
                return c["renderer"] == "software" && c["resolution"] == 1 && s["video"]["resolution_scale"] == 1;
              });
  expectSaved("resolution 3x", [&] { pick(kResolution, 2, 4); },
              [](const json& s, const json& c) { return c["resolution"] == 3 && s["video"]["resolution_scale"] == 3; });
  expectSaved("gpu again", [&] { pick(kRenderer, 1, 2); },
              [](const json&, const json& c) { return c["renderer"] == "gpu" && c["resolution"] == 3; });
  expectSaved("resolution 7x", [&] { pick(kResolution, 7, 8); },
              [](const json& s, const json& c) { return c["resolution"] == 7 && s["video"]["resolution_scale"] == 3; });
  expectSaved("software caps at 4", [&] { pick(kRenderer, 0, 2); },
              [](const json& s, const json& c) { return c["resolution"] == 4 && s["video"]["resolution_scale"] == 4; });
  expectSaved("volume", [&] { w.click(kVolumeLow.x, kVolumeLow.y); },
              [](const json& s, const json&) {
                return s["audio"]["master_volume"].is_number_unsigned() && s["audio"]["master_volume"] < 10;
              });
  expectSaved("mute", [&] { w.click(kMute.x, kMute.y); },
              [](const json& s, const json&) { return s["audio"]["mute"] == true; });
  expectSaved("text speed", [&] { pick(kTextSpeed, 1); },
              [](const json& s, const json&) {
                for (const char* serial : {"SLPS-09562", "SLPS-09563", "SLUS-09427", "SLUS-09431"}) {
                  if (s["game"][serial]["text_speed"] != "fast") return false;
                }
                return true;
              });
  expectSaved("pause", [&] { w.click(kPause.x, kPause.y); },
              [](const json& s, const json&) { return s["general"]["pause_on_focus_loss"] == false; });
  expectSaved("updates", [&] { w.click(kCheckUpdates.x, kCheckUpdates.y); },
              [](const json&, const json& c) { return c["check_updates"] == false; });
  expectSaved("typed disc path",
              [&] {
                w.click(kJapaneseDisc.x, kJapaneseDisc.y);
                // Characters typed before the field is active are dropped:
                // give the click a few frames.
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                w.type("/d/a b.cue");
              },
              [](const json&, const json& c) { return c["games"][0]["discs"]["ja"] == "/d/a b.cue"; });
  expectSaved("picked disc", [&] { w.click(kJapaneseBrowse.x, kJapaneseBrowse.y); },
              [](const json&, const json& c) {
                return c["games"][0]["discs"]["ja"] == "/picked/My Disc (JP).cue";
              });
  const auto args = readFile(dialogArgs);
  EXPECT_EQ(args, "--file-selection\n--file-filter=Disc image | *.cue\n");

  // Frames without a change write nothing, picking the entry already
  // selected included.
  std::filesystem::remove(home.settings());
  std::filesystem::remove(home.config());
  pick(kRenderer, 0, 2);
  display.run("xdotool mousemove 540 800 sleep 0.3 mousemove 530 810");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_FALSE(std::filesystem::exists(home.settings()));
  EXPECT_FALSE(std::filesystem::exists(home.config()));
}

// Ends the launcher window a wrapper run started again (it is not our child).
void closeLauncherWindows(const VirtualDisplay& display) {
  const auto pids = display.run("xdotool search --name '^Zevrik$' getwindowpid %@ 2>/dev/null").out;
  std::istringstream in(pids);
  pid_t pid = 0;
  while (in >> pid) {
    if (pid > 0) kill(pid, SIGTERM);
  }
}

TEST_F(WindowControlsTest, PlayRunsThePlayerThroughTheWrapper) {
  SKIP_WITHOUT_DISPLAY(display);
  const auto record = home.root() / "argv.txt";
  const auto player = home.root() / "players" / "stub player";
  writeScript(player, "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + shellQuote(record.string()) +
                          "\necho 'cannot open disc' >&2\nexit 1\n");
  LauncherConfig config = LauncherConfig::defaults();
  config.game_exe = player.string();
  config.resolution = 3;
  const std::string disc = "/discs/My Game (Disc 1) \"JP\".cue";
  config.games[0].discs["ja"] = disc;
  writeFile(home.config(), launcherConfigText(config));
  writeFile(home.settings(), R"({"input": {"keyboard": {"cross": "X"}}})");

  {
    LauncherWindow w(display, home);
    ASSERT_TRUE(w.waitShown());
    w.click(kPlay.x, kPlay.y);
    EXPECT_TRUE(w.waitExit(std::chrono::seconds(10)));  // Play closes the window
  }
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(record); }, std::chrono::seconds(10)));
  EXPECT_EQ(readFile(record), "[" + disc + "]\n[--settings]\n[" + home.settings().string() +
                                  "]\n[--renderer]\n[software]\n[--resolution-scale]\n[3]\n");
  // Play saved first: the key bindings are still there.
  const auto settings = readJson(home.settings());
  ASSERT_TRUE(settings);
  EXPECT_EQ((*settings)["input"]["keyboard"]["cross"], "X");

  // The wrapper starts the window again, which shows the player's failure
  // in the error colour above Play and removes the notice file.
  const bool shown = waitUntil(
      [&] {
        const auto p = display.screenshot();
        if (!p) return false;
        const int play = LauncherWindow::playButtonTop(*p);
        return play > 0 && p->countIf(28, play - 40, 400, play, Picture::reddish) > 50;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(home.logs() / kLastErrorName); },
                        std::chrono::seconds(5)));
  EXPECT_EQ(readFile(home.logs() / kPlayerLogName), "cannot open disc\n");
  closeLauncherWindows(display);
}

}  // namespace
}  // namespace launcher
