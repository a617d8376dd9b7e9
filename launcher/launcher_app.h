// The launcher's application object: its configuration, the player's
// settings it edits, the status message, the update state and the per-frame
// window code.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "launcher/fallback_font.h"
#include "launcher/launcher_config.h"
#include "launcher/settings_merge.h"
#include "launcher/update/update_message.h"

namespace launcher {

// What the window shows about updates.
struct UpdateState {
  enum class Kind { Idle, Available, Downloading, Failed };
  Kind kind = Kind::Idle;
  ReleaseInfo release;  // Available
  std::string error;    // Failed
};

// Fonts of the window's look, built once per window (launcher_look.cpp).
struct LauncherFonts {
  ImFont* body = nullptr;     // Barlow, body size
  ImFont* small = nullptr;    // Barlow, small text style
  ImFont* title = nullptr;    // Barlow Condensed Bold 30
  ImFont* play = nullptr;     // Barlow Condensed Bold 24
  ImFont* banner = nullptr;   // Barlow Condensed Bold 17
  ImFont* heading = nullptr;  // Barlow Condensed Bold 15 (headings, Update button)
  FallbackFont fallback;      // system glyphs behind body and small
};

class LauncherApp {
 public:
  // Reads launcher.json, settings.json and the last-error notice (deleting
  // it). The window's look is installed separately (installLook).
  static std::unique_ptr<LauncherApp> load();

  // Merges the settings fields into settings.json, then writes launcher.json.
  void saveSettings();
  // The Play button: save, find the player and the disc, start the wrapper.
  void play();
  // One frame: drain update messages, draw, save on change, play on click.
  void update();
  // Starts the release check on a detached worker when the configuration
  // asks for it (called once the window exists).
  void startUpdateCheck();

  LauncherConfig config;
  SettingsFields settings;
  SettingsDocument settingsDoc;
  // Why launcher.json, which is there, could not be read (empty when it was
  // read or is missing): such a file is never replaced.
  std::string launcherConfigNotRead;
  std::optional<std::string> status;
  UpdateState updateState;
  bool dirty = false;

  UpdateSender updateSender;
  UpdateReceiver updates;
  // Given to the update workers: asks the window for a frame. It must stay
  // safe to call after the window has gone.
  RepaintRequest repaint;
  // An update download or install is under way: the window must not end
  // the process until it has finished.
  bool installRunning = false;

  LauncherFonts fonts;
  void* logoTexture = nullptr;
  // The launcher's own program, started again in wrapper mode by Play.
  std::optional<std::filesystem::path> selfProgram;
  // Set when the window should close after this frame.
  bool closeRequested = false;

 private:
  explicit LauncherApp(UpdateChannel channel)
      : updateSender(std::move(channel.sender)), updates(std::move(channel.receiver)) {}
  void takeUpdateMessages();
  void startDownload(const ReleaseInfo& release);

 public:
  // Height of the settings sections in the last frame, so the scrolling
  // area shrinks to its content.
  float sectionsHeight = 0.0f;
};

// The player's command-line arguments for a Play run (after the program).
std::vector<std::string> playerArguments(const LauncherConfig& config, const SettingsFields& settings,
                                         const std::string& discPath);

}  // namespace launcher
