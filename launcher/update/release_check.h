// The release check: at start, ask the release service whether a newer
// version was published and tell the window through the update channel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/update/update_message.h"

namespace launcher {

inline constexpr std::string_view launcherVersion = "0.1.1";
inline constexpr std::string_view kReleaseRecordPath = "/repos/halvek207/Zevrik/releases/latest";
// Name suffix of the update package asset for this platform; the checksum
// asset has ".sha256" appended.
#ifdef _WIN32
inline constexpr std::string_view kPackageSuffix = "windows-x64.zip";
#else
inline constexpr std::string_view kPackageSuffix = "linux-x64.zip";
#endif
inline constexpr std::uint64_t kReleaseRecordMaxBytes = 1048576;
inline constexpr std::uint64_t kReleaseRecordSeconds = 5;

using Version = std::array<std::uint64_t, 3>;

// Splits a version text at '.' one part at a time.
struct VersionSplit {
    std::string_view rest;
    bool done = false;
};
std::optional<std::uint64_t> nextVersionPart(VersionSplit& split);
std::optional<Version> parseVersion(std::string_view text);

std::optional<std::string> findAssetUrl(const nlohmann::json& record, std::string_view suffix);

// Parses a release record the way the check does (one JSON document, nesting
// up to 128 levels, only white space after it); none when it does not parse.
std::optional<nlohmann::json> parseReleaseRecord(std::string_view body);

// Decides from a release record whether it offers a newer release than ours.
std::optional<ReleaseInfo> newerRelease(const nlohmann::json& record);

// Body of the check worker: sends at most one UpdateMessage::Available.
void checkForUpdate(UpdateSender sender, RepaintRequest repaint);

}  // namespace launcher
