// The launcher's per-user data folder, the paths derived from it, the one way
// the launcher writes its files and the lookup of the player program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// Folder name under the per-user application-data folder, and the player's
// own folder inside it (the player's organisation and application names).
inline constexpr const char* kDataFolderName = "Zevrik";
inline constexpr const char* kPlayerFolderName = "Zevrik";

// The data folder; "Zevrik" relative to the working folder when the
// environment names no per-user folder. Built anew on every call.
std::filesystem::path dataDir();
std::filesystem::path launcherConfigPath();  // dataDir/launcher.json
std::filesystem::path playerSettingsPath();  // dataDir/Zevrik/settings.json
std::filesystem::path logsDir();             // dataDir/logs

// Writes `text` to a temporary file beside `target`, flushes it to the disk
// and renames it over the target, so readers (and a power cut) see the old or
// the new file whole. A target that is a link is replaced where the link
// leads; one that is no regular file (a folder, a device, a pipe) or that the
// user may not write ("read-only") is never replaced, and a replaced file's
// permissions (Windows: attributes) are kept. Missing parent folders are
// created. Returns the error text of the first failed step, which names the
// file it is about ("<file>: <reason>"). Permissions that cannot be set (some
// file systems have none) do not stop a save: `warning`, when given, then
// says so ("<file>: saved, but its permissions could not be kept: <reason>").
std::optional<std::string> writeFileAtomic(const std::filesystem::path& target, std::string_view text,
                                           std::string* warning = nullptr);
// The same for the launcher's JSON files ("name.json" goes through
// "name.json.tmp").
std::optional<std::string> writeJsonAtomic(const std::filesystem::path& target, std::string_view text,
                                           std::string* warning = nullptr);

// The player program to start, as an absolute path: the configured path when
// it names an existing regular file (a relative one taken from the working
// folder), else the player beside the running launcher, else none.
std::optional<std::filesystem::path> resolveGameExe(const std::string& configured);
// The same, with the launcher's own folder given (for tests).
std::optional<std::filesystem::path> resolveGameExe(const std::string& configured,
                                                    const std::optional<std::filesystem::path>& selfProgram);

}  // namespace launcher
