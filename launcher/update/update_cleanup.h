// Clean-up after a finished update: the ".old" twins it left are deleted at
// the next start, with a few retries in the background for locked files.
#pragma once

#include <filesystem>

namespace launcher {

// Gives true when a listed twin exists and could not be deleted yet.
bool cleanupPreviousUpdate(const std::filesystem::path& installFolder);

// Body of the clean-up worker.
void retryCleanup(std::filesystem::path installFolder);

}  // namespace launcher
