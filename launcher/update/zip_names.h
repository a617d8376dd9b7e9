// The entry names of a zip archive read straight from its central directory:
// the bytes and lengths as stored, a NUL included. libzip hands names back
// only with NUL bytes already replaced, so the install checks these instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace launcher {

// The stored names in directory order; none when no end record leads to a
// whole central directory of at most maxEntries records. Of several end
// records the last one that does wins; the caller compares the result with
// its zip reader's own view.
std::optional<std::vector<std::string>> zipEntryNames(std::span<const std::uint8_t> archive,
                                                      std::uint64_t maxEntries);

}  // namespace launcher
