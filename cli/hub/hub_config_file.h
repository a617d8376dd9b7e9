#pragma once
// Writing zevrik_config.json safely: through a temporary file that is moved
// over the old one, which stays in place until the new one has arrived.

#include <filesystem>
#include <string>
#include <system_error>

#include "cli/hub/hub_settings.h"

namespace zevrik {

// Copies the file at `path` to `path` + ".bak" (replacing an older copy).
bool backupConfigFile(const std::string& path, std::string& error);

// Writes the settings as JSON (indent 2, then a line end) to a temporary file
// beside the file `path` leads to and moves it over that file (never over a
// folder, a device or a pipe). With `keepOriginal`, a file already at `path` is
// first copied to `path` + ".bak", and anything there that is no readable
// file is not replaced at all. False with a short reason on failure; a
// failed write leaves the ".tmp" file beside the untouched configuration.
bool writeHubConfigFile(const HubSettings& settings, const std::string& path, bool keepOriginal,
                        std::string& error);

}  // namespace zevrik
