#pragma once
// Writing zevrik_config.json safely: through a temporary file that is moved
// over the old one, which stays in place until the new one has arrived.

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "cli/hub/hub_settings.h"

namespace zevrik {

using RenameFunction = std::function<void(const std::filesystem::path&, const std::filesystem::path&, std::error_code&)>;

// Moves `from` over `to`. When the plain move fails and `to` is a file, the
// old file is moved aside to `to` + ".old" first and put back when the second
// move fails too; the aside copy is removed once the new file is in place.
// `from` is removed on failure.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
                 const RenameFunction& rename = {});

// Copies the file at `path` to `path` + ".bak" (replacing an older copy).
bool backupConfigFile(const std::string& path, std::string& error);

// Writes the settings as JSON (indent 2, then a line end) to `path` + ".tmp"
// and moves it over `path`. With `keepOriginal`, a file already at `path` is
// first copied to `path` + ".bak", and anything there that is no readable
// file is not replaced at all. False with a short reason on failure; a
// failed write leaves the ".tmp" file beside the untouched configuration.
bool writeHubConfigFile(const HubSettings& settings, const std::string& path, bool keepOriginal,
                        std::string& error);

}  // namespace zevrik
