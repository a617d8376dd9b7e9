/*
 * Builds the launcher's state at start from launcher.json, the player's settings file and a
 * last-error notice, then carries out the window's actions on that state. saveSettings writes the
 * settings document before launcher.json and skips any file that was there but not read, reporting
 * it through status. play saves first, then starts the launcher's own program again with the run
 * option, the player's path and playerArguments. Update workers run detached and report back only
 * through the update channel, which takeUpdateMessages drains to set updateState, installRunning
 * and closeRequested.
 */
#include "launcher/launcher_app.h"

#include <system_error>
#include <thread>

#include "launcher/data_folder.h"
#include "launcher/platform.h"
#include "launcher/update/release_check.h"
#include "launcher/update/update_install.h"
#include "launcher/utf8_text.h"
#include "launcher/wrapper.h"

namespace launcher {
namespace {

// Only this renderer name allows the automatic scale (resolution 0) and the higher scale cap.
constexpr const char* kGpuRenderer = "gpu";
constexpr std::uint32_t kMaxGpuScale = 9;
constexpr std::uint32_t kMaxSoftwareScale = 4;
// Above this fps_target the resolution-scale option is left out of the arguments altogether.
constexpr std::uint32_t kMaxScaledFps = 60;

std::string saveError(const std::string& reason) { return "Could not save settings: " + reason; }

// `why` must read after the file's name, since the path text is put directly before it.
std::string notReadNotice(const std::filesystem::path& path, const std::string& why) {
  return saveError(platform::pathText(path) + " " + why + "; it was left unchanged.");
}

// One line for every file that was not read at start and is therefore never
// replaced.
std::string keptFilesNotice(const SettingsDocument& settings, const std::string& launcherConfigNotRead) {
  // The player settings file gets at most one line, and a reason it could not be read takes
  // precedence over its being invalid.
  std::string notice;
  if (!settings.notRead.empty()) {
    notice = notReadNotice(playerSettingsPath(), settings.notRead);
  } else if (settings.unreadable) {
    notice = saveError(platform::pathText(playerSettingsPath()) +
                       " is not a valid settings file; it was left unchanged. Fix or remove it.");
  }
  if (!launcherConfigNotRead.empty()) {
    if (!notice.empty()) notice += '\n';
    notice += notReadNotice(launcherConfigPath(), launcherConfigNotRead);
  }
  return notice;
}

}  // namespace

std::unique_ptr<LauncherApp> LauncherApp::load() {
  std::unique_ptr<LauncherApp> app(new LauncherApp(makeUpdateChannel()));
  app->selfProgram = platform::selfProgramPath();

  app->config = readLauncherConfig(&app->launcherConfigNotRead);
  // A configured player that is there keeps the text the user wrote (a
  // relative path keeps a portable folder portable); Play makes it absolute.
  // Otherwise the player beside the launcher, when there, takes its place.
  if (!resolveGameExe(app->config.game_exe, std::nullopt)) {
    // Only when the configured text does not resolve on its own is resolveGameExe asked again with
    // the launcher's own program, and the path it finds replaces game_exe as text.
    if (const auto exe = resolveGameExe(app->config.game_exe, app->selfProgram)) {
      app->config.game_exe = platform::pathText(*exe);
    }
  }

  app->settingsDoc = readSettingsDocument(playerSettingsPath());
  // games is never empty here, because readLauncherConfig falls back to the defaults, which hold
  // one game, whenever parsing fails or yields no games.
  app->settings = readSettingsFields(app->settingsDoc.doc, app->config.games.front().serials);

  // A last-error notice from the previous run is shown once: it is read into status and then
  // deleted, and the error code keeps a missing file from throwing.
  const auto lastError = logsDir() / kLastErrorName;
  if (auto text = readUtf8File(lastError)) app->status = std::move(*text);
  std::error_code ec;
  std::filesystem::remove(lastError, ec);
  // The kept-files notice appears only when there is no last error, so the last error wins the
  // status line at start.
  if (!app->status) {
    if (auto notice = keptFilesNotice(app->settingsDoc, app->launcherConfigNotRead); !notice.empty()) {
      app->status = std::move(notice);
    }
  }

  return app;
}

void LauncherApp::startUpdateCheck() {
  if (!config.check_updates) return;
  // The worker owns its sender and repaint request; it shares nothing else.
  std::thread(checkForUpdate, updateSender, repaint).detach();
}

void LauncherApp::saveSettings() {
  // The notice starts with the kept-files lines, so every save repeats why a file was left alone.
  std::string notice = keptFilesNotice(settingsDoc, launcherConfigNotRead);
  const auto addLine = [&notice](const std::string& line) {
    if (line.empty()) return;
    if (!notice.empty()) notice += '\n';
    notice += line;
  };
  // An unreadable settings document is neither merged nor written back.
  if (!settingsDoc.unreadable) {
    mergeSettings(settingsDoc.doc, settings, config);
    std::string warning;
    // A failed settings write ends the save before launcher.json is touched, and it replaces the
    // whole notice with that error; dirty is cleared all the same.
    if (auto err = writeJsonAtomic(playerSettingsPath(), settingsText(settingsDoc.doc), &warning)) {
      status = saveError(*err);
      dirty = false;
      return;
    }
    addLine(warning);
  }
  // launcher.json is written only when it was read or was missing, and a write error here joins
  // the notice instead of ending the save.
  if (launcherConfigNotRead.empty()) {
    std::string warning;
    if (auto err = writeJsonAtomic(launcherConfigPath(), launcherConfigText(config), &warning)) {
      addLine(saveError(*err));
    }
    addLine(warning);
  }
  // status is left as it was when nothing was noted, so a save that succeeds does not clear an
  // earlier message.
  if (!notice.empty()) status = std::move(notice);
  dirty = false;
}

// Example: software renderer, resolution 6 and fps 60 give the disc, --settings path, --renderer
// software, --resolution-scale 4 (6 capped at 4). With gpu and resolution 0 the scale is "auto";
// with fps 90 or 120 no scale is passed.
std::vector<std::string> playerArguments(const LauncherConfig& config, const SettingsFields& settings,
                                         const std::string& discPath) {
  std::vector<std::string> args = {discPath, "--settings", platform::pathText(playerSettingsPath()), "--renderer",
                                   config.renderer};
  if (settings.fps_target <= kMaxScaledFps) {
    std::string scale;
    const bool gpu = config.renderer == kGpuRenderer;
    if (config.resolution == 0) {
      scale = gpu ? "auto" : "1";
    } else {
      scale = std::to_string(std::min(config.resolution, gpu ? kMaxGpuScale : kMaxSoftwareScale));
    }
    args.push_back("--resolution-scale");
    args.push_back(scale);
  }
  return args;
}

void LauncherApp::play() {
  status.reset();
  if (installRunning) {
    status = "Wait for the update to finish before playing.";
    return;
  }
  // Saving comes before the checks, so edits are kept even when the game cannot be started.
  saveSettings();
  const auto exe = resolveGameExe(config.game_exe, selfProgram);
  if (!exe) {
    status = std::string(platform::kPlayerProgramName) + " not found: pick it under Game executable.";
    return;
  }
  const Game& game = config.games.front();
  // The disc is chosen by the settings language, and an empty path counts as unset.
  const auto disc = game.discs.find(settings.language);
  if (disc == game.discs.end() || disc->second.empty()) {
    status = std::string("Set the ") + (settings.language == "ja" ? "Japanese" : "English") + " disc (.cue) first.";
    return;
  }
  // The run option comes first and the player's path second, then the player's arguments; an
  // unknown own program is passed as an empty path.
  std::vector<std::string> args = {kRunOption, platform::pathText(*exe)};
  for (auto& a : playerArguments(config, settings, disc->second)) args.push_back(std::move(a));
  if (auto err = platform::startDetached(selfProgram.value_or(std::filesystem::path()), args)) {
    status = "Could not start the game: " + *err;
    return;
  }
  // The window closes only after the start succeeded.
  closeRequested = true;
}

void LauncherApp::takeUpdateMessages() {
  // Every waiting message is taken in one frame, so a later message overwrites the state set by an
  // earlier one.
  while (auto m = updates.tryReceive()) {
    if (auto* available = std::get_if<UpdateMessage::Available>(&m->value)) {
      updateState = UpdateState{UpdateState::Kind::Available, available->release, {}};
    } else if (auto* failed = std::get_if<UpdateMessage::Failed>(&m->value)) {
      updateState = UpdateState{UpdateState::Kind::Failed, {}, failed->text};
      installRunning = false;
    } else {
      // The remaining alternative ends the install: the launcher's own program is started again,
      // with its result ignored, and the window closes.
      installRunning = false;
      if (selfProgram) platform::startDetached(*selfProgram, {});
      closeRequested = true;
    }
  }
}

void LauncherApp::startDownload(const ReleaseInfo& release) {
  // installRunning is set before the thread exists so that Play is refused at once; std::thread
  // throws std::system_error when it cannot start a thread, and the state then turns to Failed.
  updateState = UpdateState{UpdateState::Kind::Downloading, {}, {}};
  installRunning = true;
  try {
    std::thread(downloadAndInstall, updateSender, release, repaint).detach();
  } catch (const std::system_error& e) {
    updateState = UpdateState{UpdateState::Kind::Failed, {}, e.what()};
    installRunning = false;
  }
}

}  // namespace launcher
