// Download of an update package, its checksum test, and its install over the
// running installation with rollback. Replaced files stay beside the new ones
// as ".old" twins, listed for the clean-up at the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/update/update_message.h"

namespace launcher {

namespace fs = std::filesystem;

inline constexpr std::string_view kStagingFolderName = ".zvk-update";
inline constexpr std::string_view kOldListFileName = ".zvk-update-old.txt";
inline constexpr std::uint64_t kPackageMaxBytes = 268435456;
inline constexpr std::uint64_t kPackageSeconds = 120;
inline constexpr std::uint64_t kChecksumMaxBytes = 4096;
inline constexpr std::uint64_t kChecksumSeconds = 20;
inline constexpr std::uint64_t kEntryMaxBytes = 268435456;
// Bounds on what one package may unpack to, checked before anything is written.
inline constexpr std::uint64_t kPackageMaxEntries = 65536;
inline constexpr std::uint64_t kPackageMaxUnpackedBytes = 1073741824;

// Success is an empty optional; a failure carries its one-line text.
using InstallError = std::optional<std::string>;

// A relative path from text with '/' and '\\' as separators that stays inside
// the folder it is joined to; none for a root, a drive or network prefix, a
// NUL or a ".." above the top.
std::optional<fs::path> safeRelativePath(std::string_view name);

// Whether a folder on the way from folder to folder/relative (the last
// component aside) is a link; nothing is written, moved or deleted through one.
bool crossesLink(const fs::path& folder, const fs::path& relative);

fs::path joinOwned(const fs::path& folder, const fs::path& relative);
InstallError removeFileOwned(const fs::path& path);
InstallError writeFileOwned(const fs::path& path, std::string_view bytes);
fs::path withOldSuffix(const fs::path& path);
std::string installErrorText(std::string_view text);

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes; empty when
// the system could not compute it.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
// Whether a checksum file's first word names this digest.
bool checksumMatches(std::span<const std::uint8_t> checksumFile, std::string_view digestHex);

// Appends the paths, relative to root, of all files below folder.
InstallError listFilesRecursive(const fs::path& folder, const fs::path& root, std::vector<fs::path>& out);

// One step over the sorted staged files: the next one whose target exists in
// the install folder, as its relative path with ".old" appended.
std::optional<std::string> nextOldEntry(const std::vector<fs::path>& staged, size_t& index,
                                        const fs::path& installFolder);

InstallError installUpdateZip(std::span<const std::uint8_t> package, const fs::path& installFolder,
                              const fs::path& stagingFolder, const std::string& ownFileName);

// The path of the running program as it was when the launcher started: after
// an install has moved the running file aside, this is still the path of the
// (new) launcher program.
std::optional<fs::path> programPathAtStart(std::string* error = nullptr);

// The launcher's own file name from its program path.
std::string ownFileName(const fs::path& programPath);

// Install and clean-up both work in the install folder; they take this lock.
std::mutex& installFolderMutex();

// Body of the download worker: sends exactly one message.
void downloadAndInstall(UpdateSender sender, ReleaseInfo release, RepaintRequest repaint);
// The same for a given program path (the install folder is its folder).
UpdateMessage downloadAndInstallFor(const ReleaseInfo& release, const fs::path& programPath);

}  // namespace launcher
