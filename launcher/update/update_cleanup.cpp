#include "launcher/update/update_cleanup.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/update/update_install.h"
#include "launcher/utf8_text.h"

namespace launcher {
namespace {

constexpr int kRetries = 5;
constexpr auto kRetryPause = std::chrono::seconds(2);

}  // namespace

bool cleanupPreviousUpdate(const fs::path& installFolder) {
    std::lock_guard lock(installFolderMutex());
    std::error_code ec;
    fs::remove_all(installFolder / kStagingFolderName, ec);

    const fs::path listFile = installFolder / kOldListFileName;
    // Only a regular file is read (a pipe there never blocks the start), and
    // the list names the files of one installation: anything larger than the
    // launcher reads whole is not ours.
    const auto list = readUtf8File(listFile);
    if (!list) return false;

    bool locked = false;
    size_t start = 0;
    while (start <= list->size()) {
        size_t end = list->find('\n', start);
        if (end == std::string::npos) end = list->size();
        std::string line = list->substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // The list is ours, but only names inside the install folder are acted on.
        const auto relative = safeRelativePath(line);
        if (!relative || relative->empty() || crossesLink(installFolder, *relative)) continue;
        const fs::path twin = joinOwned(installFolder, *relative);
        std::error_code statusError;
        if (!fs::exists(fs::symlink_status(twin, statusError))) continue;
        if (removeFileOwned(twin)) locked = true;
    }
    if (locked) return true;
    fs::remove(listFile, ec);
    return false;
}

void retryCleanup(fs::path installFolder) {
    for (int attempt = 0; attempt < kRetries; ++attempt) {
        std::this_thread::sleep_for(kRetryPause);
        if (!cleanupPreviousUpdate(installFolder)) break;
    }
}

}  // namespace launcher
