#pragma once
// The walk over a folder tree in search of disc-image files, shared by the
// text launcher's scan and the Portal's. Links to folders are not followed,
// and the walk is bounded in depth and in entries so that a huge tree ends.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zevrik {

// A file above this size that holds no readable disc still counts as a raw
// image of the game (exactly this size does not).
inline constexpr uintmax_t kRawImageMinSize = 52428800;

struct ScanLimits {
    size_t maxEntries = 100000;  // files and folders looked at, per walk
    int maxDepth = 32;           // folder levels below the starting folder
};

// The extension of a file name as the scans compare it: from the last "."
// on, lower-cased; empty when there is no "." or the only one comes first.
std::string scanExtension(std::string_view fileName);

// Calls `onFile` with the path (the folder joined with the entry's relative
// path) of every regular file whose extension is one of `extensions`, in the
// order the platform lists them. A walk that reaches a bound stops or skips
// the deeper folders and says so on standard error, beginning with `tag`.
// Returns false with `error` set when the walk failed; the files reported
// before stay reported. A folder that does not exist is an empty walk.
bool walkDiscFiles(const std::string& folder, std::initializer_list<std::string_view> extensions,
                   const std::function<void(const std::string&)>& onFile, std::string& error,
                   const std::string& tag, const ScanLimits& limits = {});

// Disc-image candidates below `folder` (.iso, .bin, .cue, .elf, .img); a
// failed walk prints "[Launcher] Scan error: " and returns what it found.
std::vector<std::string> scanForDiscImages(const std::string& folder, const ScanLimits& limits = {});

}  // namespace zevrik
