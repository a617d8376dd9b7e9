// launcher.json: the launcher's own configuration (player program, renderer,
// internal resolution, update check and the list of games).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

struct Game {
  std::string name;
  std::vector<std::string> serials;
  std::map<std::string, std::string> discs;  // language id -> .cue path, byte order
};

struct LauncherConfig {
  std::string game_exe;
  std::string renderer = "software";
  std::uint32_t resolution = 1;
  bool check_updates = true;
  std::vector<Game> games;  // never empty once read or defaulted

  static LauncherConfig defaults();
};

// Parses launcher.json text (one leading byte order mark allowed). None when
// it breaks any rule of the file, including a "games" list without entries:
// everything else needs the first game.
std::optional<LauncherConfig> parseLauncherConfig(std::string_view text);

// Reads launcherConfigPath(); the defaults on any failure, silently. A file
// that is there but could not be read sets `*notRead` (when given) to why, in
// words that follow its name: it must not be replaced.
LauncherConfig readLauncherConfig(std::string* notRead = nullptr);

// The text the launcher writes: fields in order, 2-space indentation, no
// final newline.
std::string launcherConfigText(const LauncherConfig& config);

}  // namespace launcher
