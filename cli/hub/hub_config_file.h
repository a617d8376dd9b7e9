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

// What loading left standing at a configuration path that a save must not
// simply replace.
struct KeptConfigFile {
    std::string path;  // the file it is about; empty when there is none
    // Why it could not be read. Empty: it was read but could not be used.
    std::string notRead;

    // A file that could not be used is replaced once a copy of it is kept.
    bool keepsCopyOf(const std::string& file) const { return !path.empty() && path == file && notRead.empty(); }
};

// Writes the settings as JSON (indent 2, then a line end) to a temporary file
// beside the file `path` leads to and moves it over that file (never over a
// folder, a device or a pipe). When `kept` is about `path`, a file there that
// could not be read is never replaced, and one that could not be used is
// first copied to `path` + ".bak" (anything there that is no readable file is
// not replaced at all). False with a short reason on failure; a failed write
// leaves the ".tmp" file beside the untouched configuration.
bool writeHubConfigFile(const HubSettings& settings, const std::string& path, const KeptConfigFile& kept,
                        std::string& error);

}  // namespace zevrik
