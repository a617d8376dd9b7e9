#pragma once
// Writing zevrik_config.json safely: through a temporary file that is moved
// over the old one, which stays in place until the new one has arrived.

#include <cstdint>
#include <string>

#include "cli/hub/hub_settings.h"

namespace zevrik {

// A configuration file is a few kilobytes; anything far larger is no
// configuration and is not read into memory.
inline constexpr uint64_t kMaxConfigFileSize = 16 * 1024 * 1024;

// Copies the file at `path` to `path` + ".bak" (replacing an older copy the
// way every save replaces a file), but only when a save could then replace
// `path` itself: a save that would be refused (a read-only file, no regular
// file) makes no copy. False with a short reason otherwise.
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
// first copied with backupConfigFile (when that fails, nothing is replaced).
// False with a short reason on failure; a failed write leaves the ".tmp" file
// beside the untouched configuration.
bool writeHubConfigFile(const HubSettings& settings, const std::string& path, const KeptConfigFile& kept,
                        std::string& error);

}  // namespace zevrik
