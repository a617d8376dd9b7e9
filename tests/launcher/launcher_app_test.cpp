// The application object in process: frames drawn without a window (the GUI
// toolkit needs no graphics context to lay out), update messages, and the
// Play action's checks and argument list.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cerrno>
#include <thread>

#include "launcher/launcher_app.h"
#include "launcher/launcher_look.h"
#include "launcher/platform.h"
#include "launcher_test_support.h"

namespace launcher {
namespace {

class HeadlessGui {
 public:
  HeadlessGui() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(560, 870);
    io.DeltaTime = 1.0f / 60.0f;
  }
  ~HeadlessGui() { ImGui::DestroyContext(); }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  void frame(LauncherApp& app) {
    ImGui::NewFrame();
    app.update();
    ImGui::Render();
  }
};

UpdateMessage available(const std::string& tag) {
  return UpdateMessage{
      UpdateMessage::Available{{tag, "https://example.invalid/p.zip", "https://example.invalid/p.zip.sha256"}}};
}

UpdateMessage failed(const std::string& why) { return UpdateMessage{UpdateMessage::Failed{why}}; }

TEST(LauncherAppTest, FramesDrainUpdateMessagesInOrder) {
  ScopedDataHome home;
  HeadlessGui gui;
  auto app = LauncherApp::load();
  installLook(*app);
  gui.frame(*app);
  EXPECT_EQ(app->updateState.kind, UpdateState::Kind::Idle);
  // A frame without a change writes nothing.
  EXPECT_FALSE(std::filesystem::exists(home.settings()));
  EXPECT_FALSE(std::filesystem::exists(home.config()));

  auto sender = app->updateSender;
  ASSERT_TRUE(sender.send(failed("first")));
  ASSERT_TRUE(sender.send(available("v0.2.0")));
  gui.frame(*app);
  EXPECT_EQ(app->updateState.kind, UpdateState::Kind::Available);
  EXPECT_EQ(app->updateState.release.tag, "v0.2.0");
  gui.frame(*app);  // the banner draws

  ASSERT_TRUE(sender.send(available("v0.3.0")));
  ASSERT_TRUE(sender.send(failed("network down")));
  gui.frame(*app);
  EXPECT_EQ(app->updateState.kind, UpdateState::Kind::Failed);
  EXPECT_EQ(app->updateState.error, "network down");
  gui.frame(*app);

  // An installed update closes the window (after the frame), and later
  // messages are still taken in the same frame.
  app->selfProgram.reset();
  app->installRunning = true;
  ASSERT_TRUE(sender.send(UpdateMessage{UpdateMessage::Installed{}}));
  ASSERT_TRUE(sender.send(available("v0.4.0")));
  gui.frame(*app);
  EXPECT_TRUE(app->closeRequested);
  EXPECT_FALSE(app->installRunning);
  EXPECT_EQ(app->updateState.release.tag, "v0.4.0");
}

// A worker keeps only its sender: once the window's object is gone, sending
// reports a closed channel and touches nothing freed.
TEST(LauncherAppTest, WorkerOutlivingTheWindow) {
  ScopedDataHome home;
  std::optional<UpdateSender> sender;
  {
    auto app = LauncherApp::load();
    sender = app->updateSender;
    EXPECT_TRUE(sender->send(failed("x")));
  }
  std::thread worker([s = *sender] { EXPECT_FALSE(s.send(failed("late"))); });
  worker.join();
}

TEST(LauncherAppTest, PlayChecksAndArguments) {
  ScopedDataHome home;
  const auto dir = home.root() / "install";
  auto app = LauncherApp::load();
  app->selfProgram = dir / "launcher";

  app->play();
  EXPECT_EQ(app->status, std::string(platform::kPlayerProgramName) + " not found: pick it under Game executable.");
  EXPECT_FALSE(app->closeRequested);
  EXPECT_TRUE(std::filesystem::exists(home.settings()));  // saved first

  writeScript(dir / platform::kPlayerProgramName, "exit 0\n");
  app->config.game_exe = (dir / "missing").string();  // falls back to the player beside the launcher
  app->settings.language = "en";
  app->config.games[0].discs["ja"] = "/j.cue";
  app->play();
  EXPECT_EQ(app->status, "Set the English disc (.cue) first.");
  app->settings.language = "fr";
  app->play();
  EXPECT_EQ(app->status, "Set the English disc (.cue) first.");
  app->settings.language = "ja";
  app->config.games[0].discs["ja"] = "";
  app->play();
  EXPECT_EQ(app->status, "Set the Japanese disc (.cue) first.");

  // The launcher's own program cannot be started: the window stays.
  app->config.games[0].discs["ja"] = "/j.cue";
  app->play();
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->rfind("Could not start the game: ", 0), 0u) << *app->status;
  EXPECT_FALSE(app->closeRequested);

  // While an update installs, Play waits for it.
  app->installRunning = true;
  app->play();
  EXPECT_EQ(app->status, "Wait for the update to finish before playing.");
  app->installRunning = false;

  // A stand-in for the launcher records what Play starts.
  const auto record = home.root() / "argv.txt";
  writeScript(dir / "launcher", "printf '%s|' \"$@\" > " + shellQuote(record.string()) + "\n");
  app->play();
  EXPECT_FALSE(app->status);
  EXPECT_TRUE(app->closeRequested);
  ASSERT_TRUE(waitForFile(record));
  EXPECT_EQ(readFile(record), "--run|" + (dir / platform::kPlayerProgramName).string() + "|/j.cue|--settings|" +
                                  home.settings().string() + "|--renderer|software|--resolution-scale|1|");
}

// The player path keeps the text the user wrote through a start and a save,
// so a relative one keeps a portable folder portable; Play starts the file
// it names as an absolute path.
TEST(LauncherAppTest, RelativeGameExeIsKeptAsWritten) {
  ScopedDataHome home;
  const auto dir = home.root() / "portable";
  writeScript(dir / "bin" / "player", "exit 0\n");
  writeFile(home.config(), R"({"game_exe": "bin/player", "games": [{"name": "G", "serials": [], "discs": {"ja": "/j.cue"}}]})");
  const auto working = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  auto app = LauncherApp::load();
  EXPECT_EQ(app->config.game_exe, "bin/player");
  app->saveSettings();
  EXPECT_EQ(readLauncherConfig().game_exe, "bin/player");

  const auto record = home.root() / "argv.txt";
  app->selfProgram = dir / "launcher";
  writeScript(dir / "launcher", "printf '%s|' \"$@\" > " + shellQuote(record.string()) + "\n");
  app->play();
  std::filesystem::current_path(working);
  EXPECT_TRUE(app->closeRequested) << app->status.value_or("");
  ASSERT_TRUE(waitForFile(record));
  EXPECT_EQ(readFile(record)->rfind("--run|" + (dir / "bin" / "player").string() + "|/j.cue|", 0), 0u) << *readFile(record);
  EXPECT_EQ(readLauncherConfig().game_exe, "bin/player");
}

// A file system that refuses permission bits does not stop a save: the file
// is written, and the status says which bits could not be kept. Bits that
// come out right as the file is made are not set again at all.
TEST(LauncherAppTest, SaveGoesOnWhenPermissionsCannotBeSet) {
  ScopedDataHome home;
  auto app = LauncherApp::load();
  app->saveSettings();
  ASSERT_FALSE(app->status);
  const mode_t mask = ::umask(022);
  ASSERT_EQ(chmod(home.settings().c_str(), 0666), 0);  // the mask takes group and others' write away
  ASSERT_EQ(chmod(home.config().c_str(), 0640), 0);    // the mask leaves it as it is
  static int calls = 0;
  struct Restore {
    mode_t mask;
    ~Restore() {
      platform::setFileMode = ::fchmod;
      ::umask(mask);
    }
  } restore{mask};
  platform::setFileMode = [](int, mode_t) {
    ++calls;
    errno = EPERM;
    return -1;
  };

  app->settings.window_mode = "borderless";
  app->config.renderer = "gpu";
  app->saveSettings();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(app->status, home.settings().string() + ": saved, but its permissions could not be kept: " +
                             platform::errorText(EPERM));
  EXPECT_NE(readFile(home.settings())->find("\"borderless\""), std::string::npos);
  EXPECT_EQ(readLauncherConfig().renderer, "gpu");
  struct stat info {};
  ASSERT_EQ(stat(home.settings().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(home.config().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(LauncherAppTest, PlayerArgumentTable) {
  ScopedDataHome home;
  const struct {
    const char* renderer;
    std::uint32_t resolution;
    std::uint32_t fps;
    std::vector<std::string> tail;  // after "--renderer", renderer
  } cases[] = {
      {"gpu", 0, 60, {"--resolution-scale", "auto"}},
      {"gpu", 12, 30, {"--resolution-scale", "9"}},
      {"gpu", 5, 60, {"--resolution-scale", "5"}},
      {"software", 0, 60, {"--resolution-scale", "1"}},
      {"software", 7, 60, {"--resolution-scale", "4"}},
      {"GPU", 7, 60, {"--resolution-scale", "4"}},
      {"gpu", 3, 90, {}},
      {"software", 2, 120, {}},
  };
  for (const auto& c : cases) {
    LauncherConfig config = LauncherConfig::defaults();
    config.renderer = c.renderer;
    config.resolution = c.resolution;
    SettingsFields settings;
    settings.fps_target = c.fps;
    std::vector<std::string> expected = {"/d/a b.cue", "--settings", home.settings().string(), "--renderer",
                                         c.renderer};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(playerArguments(config, settings, "/d/a b.cue"), expected) << c.renderer << " " << c.resolution;
  }
}

}  // namespace
}  // namespace launcher
