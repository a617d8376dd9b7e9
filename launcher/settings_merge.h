// The player's settings.json as the launcher sees it: the few members it
// shows and edits, read from the document, and merged back into it without
// touching any other member.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_config.h"

namespace launcher {

// The settings the launcher edits, named after their settings.json keys.
struct SettingsFields {
  std::string language = "ja";
  std::string window_mode = "windowed";
  std::string widescreen = "off";
  std::string text_speed = "normal";
  std::string save_dir;
  std::uint32_t fps_target = 60;
  std::uint32_t master_volume = 100;
  bool mute = false;
  bool pause_on_focus_loss = true;
};

inline constexpr std::uint32_t kMaxVolume = 100;

struct SettingsDocument {
  nlohmann::json doc = nlohmann::json::object();  // always an object
  // The file exists but could not be read as a JSON object. It is never
  // replaced: the user's key bindings and per-disc entries live there.
  bool unreadable = false;
  // ... because it could not be read at all (unreadable is set too): why,
  // in words that follow the file's name.
  std::string notRead;
};

// Parses settings.json text (one leading byte order mark allowed); none
// when it is not one JSON object, or nests deeper than the player reads.
std::optional<nlohmann::json> parseSettingsText(std::string_view text);

// Reads the file at `path`; a missing file gives an empty document.
SettingsDocument readSettingsDocument(const std::filesystem::path& path);

// The fields from the document; every missing or mistyped member keeps its
// default. text_speed comes from the first game.<serial> (in `serials`
// order) whose text_speed is a string.
SettingsFields readSettingsFields(const nlohmann::json& doc, const std::vector<std::string>& serials);

// Sets the member at `keys` (not empty), turning every node on the way that
// is not an object into an empty object.
void setJsonPath(nlohmann::json& root, std::initializer_list<std::string_view> keys, nlohmann::json value);

// Writes the launcher's members into the document.
void mergeSettings(nlohmann::json& doc, const SettingsFields& fields, const LauncherConfig& config);

// The written form: keys in byte order, 2-space indentation, no final newline.
std::string settingsText(const nlohmann::json& doc);

}  // namespace launcher
