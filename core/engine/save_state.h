#pragma once
// The save-state image: a header naming the format, the disc and the build,
// then the chunk stream of the whole machine ("ENGN" first, "END " last).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zevrik::save_state {

inline constexpr char kMagic[8] = {'Z', 'V', 'K', 'S', 'T', 'A', 'T', 'E'};
inline constexpr uint32_t kVersion = 1;
// A state is accepted only by the build that made it.
inline constexpr std::string_view kBuild = "0.2.0-7c31d9e0b4a2";

// The messages of a refused load.
inline constexpr std::string_view kNotAState = "not a Zevrik save state";
inline constexpr std::string_view kTruncatedHeader = "truncated save state header";
inline constexpr std::string_view kCorrupt = "corrupt or truncated save state";
inline constexpr std::string_view kUnrecognized = "(unrecognized)";

// A save state holds the machine's memories and device states, a few MiB; a
// file far larger than that is no state and is not read into memory.
inline constexpr uint64_t kMaxImageBytes = 64ull << 20;

// Reads a whole save-state file (`path` is UTF-8 text) of at most
// kMaxImageBytes. False with `error` saying why: kNoSuchFileReason for a
// missing file, kNotRegularReason for a folder, device or pipe, the system's
// text, or "too large for a save state (<n> bytes)".
bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace zevrik::save_state
