/*
 * Downloads and installs an update package. downloadAndInstallFor fetches the zip and its checksum
 * file from download hosts only, compares SHA-256 digests, then under installFolderMutex rebuilds
 * a staging folder inside the install folder. installUpdateZip extracts every entry there after
 * checking its name, its size and the name libzip reports, then moves the staged files in one by
 * one, renaming each file they replace to a ".old" twin already named in the list file for the
 * clean-up at the next start. A failed move rolls back the moves made so far.
 */
#include "launcher/update/update_install.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <set>
#include <system_error>

#include "launcher/data_folder.h"
#include "launcher/platform.h"
#include "launcher/update/https.h"
#include "launcher/update/sha256.h"
#include "launcher/update/unicode_text.h"
#include "launcher/update/zip_names.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace launcher {
namespace {

// Entry data is copied through a buffer of this size, so the size limits are checked at least
// every 8192 bytes.
constexpr size_t kCopyBufferBytes = 8192;
constexpr const char* kUnsafePathText = "unsafe path in update zip";

std::string systemText(const std::error_code& ec) { return ec.message(); }

// zip_discard closes without writing anything back, which suits an archive opened read-only.
struct ZipArchive {
    zip_t* archive = nullptr;
    ~ZipArchive() {
        if (archive) zip_discard(archive);
    }
};

struct ZipEntry {
    zip_file_t* file = nullptr;
    ~ZipEntry() {
        if (file) zip_fclose(file);
    }
};

// Used for ZIP_ER_INCONS when libzip and the stored names disagree.
std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Splits an entry name at '/' and '\' into its components, keeping the walk
// inside the top folder; none when the name is unsafe (a root, a drive or
// network prefix, a NUL, or a ".." above the top).
std::optional<std::vector<std::string>> safeComponents(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    // A leading '/' or '\' covers absolute paths and network prefixes starting with two
    // backslashes.
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // start <= size lets the text after the last separator count. Example: "a/./b/../c" gives [a,
    // c]; "../x" and "a/../../x" give none; "dir/" gives [dir], as the empty last part is skipped.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// Whether a top-level name would land on the staging folder or the list
// file. Windows ignores letter case and trailing dots and spaces, and takes a
// ':' as the start of a stream name; such names are refused everywhere.
bool isReservedTopName(std::string_view name) {
    // The name is cut at the first ':', stripped of trailing dots and spaces, then compared
    // without ASCII case, so a reserved name in upper case with " ." or ":x" after it also counts.
    name = name.substr(0, name.find(':'));
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    const auto sameIgnoringCase = [name](std::string_view reserved) {
        // The four-iterator std::equal also compares lengths, so a mere prefix of a reserved name
        // does not match.
        return std::equal(name.begin(), name.end(), reserved.begin(), reserved.end(), [](char a, char b) {
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            return lower(a) == lower(b);
        });
    };
    return sameIgnoringCase(kStagingFolderName) || sameIgnoringCase(kOldListFileName);
}

enum class Entry { Missing, Link, Other };

// What is at a path, without following a last link. On Windows symbolic links
// and junctions count as links; other reparse points (cloud files) do not.
Entry entryAt(const fs::path& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Entry::Missing;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return Entry::Other;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    // When the reparse tag cannot be read, the entry is treated as a link.
    if (search == INVALID_HANDLE_VALUE) return Entry::Link;
    FindClose(search);
    // For a reparse point, dwReserved0 of the find data holds its reparse tag; a mount point is a
    // junction.
    const DWORD tag = found.dwReserved0;
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT ? Entry::Link : Entry::Other;
#else
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return Entry::Missing;
    return fs::is_symlink(status) ? Entry::Link : Entry::Other;
#endif
}

// Each part is taken as UTF-8 through char8_t, so the path converts it to its native form, wide
// text on Windows.
fs::path pathOf(const std::vector<std::string>& parts) {
    fs::path path;
    for (const std::string& part : parts)
        path /= fs::path(std::u8string(reinterpret_cast<const char8_t*>(part.data()), part.size()));
    return path;
}

// Orders relative paths component by component, each component by its bytes.
bool componentLess(const fs::path& a, const fs::path& b) {
    // Example: "a/b" against "a.txt": the first components "a" and "a.txt" differ and "a" is
    // smaller, so "a/b" comes first, while plain text order would put "a.txt" first since '.' is
    // below '/'.
    auto ia = a.begin(), ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
        const std::string ca = ia->generic_string(), cb = ib->generic_string();
        if (ca != cb) return ca < cb;
    }
    // When one path is a prefix of the other the shorter comes first; equal paths give false, as a
    // strict order needs.
    return ia == a.end() && ib != b.end();
}

// Keeps the execute permissions a package recorded for a Unix host, so the
// installed programs can be started again.
void applyRecordedMode(zip_t* archive, zip_uint64_t index, const fs::path& path) {
#ifndef _WIN32
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return;
    if (system != ZIP_OPSYS_UNIX) return;
    // For a Unix host the high 16 bits hold the file mode: 0100755 there gives 0755, adding
    // execute for owner, group and others.
    const auto mode = static_cast<fs::perms>((attributes >> 16) & 0777);
    const auto exec = mode & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    // Only execute bits are added to the current permissions; nothing is removed, and a failure to
    // set them is ignored.
    if (exec == fs::perms::none) return;
    std::error_code ec;
    fs::permissions(path, exec, fs::perm_options::add, ec);
#else
    (void)archive; (void)index; (void)path;
#endif
}

InstallError extractEntry(zip_t* archive, zip_uint64_t index, const fs::path& out, std::uint64_t& unpacked) {
    std::error_code ec;
    // Parents are made here because a file entry may come without entries for its folders.
    fs::create_directories(out.parent_path(), ec);
    if (ec) return systemText(ec);
    ZipEntry entry;
    entry.file = zip_fopen_index(archive, index, 0);
    if (!entry.file) return std::string(zip_strerror(archive));
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    // EIO is reported when the stream failed but errno is zero.
    if (!file) return systemText(std::error_code(errno ? errno : EIO, std::generic_category()));
    std::array<char, kCopyBufferBytes> buffer;
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.file, buffer.data(), buffer.size());
        if (got < 0) return std::string(zip_file_strerror(entry.file));
        if (got == 0) break;
        // written counts this entry and unpacked the whole package, carried across calls by
        // reference; both are checked after each read and before its bytes are written, so an
        // over-limit chunk never reaches the file.
        written += static_cast<std::uint64_t>(got);
        unpacked += static_cast<std::uint64_t>(got);
        if (written > kEntryMaxBytes) return std::string("an entry of the update zip is larger than 268435456 bytes");
        if (unpacked > kPackageMaxUnpackedBytes) return std::string("the update zip unpacks to more than 1073741824 bytes");
        file.write(buffer.data(), got);
        if (!file) return systemText(std::error_code(errno ? errno : EIO, std::generic_category()));
    }
    file.close();
    if (!file) return systemText(std::error_code(errno ? errno : EIO, std::generic_category()));
    // The mode is applied after close, to the finished file.
    applyRecordedMode(archive, index, out);
    return std::nullopt;
}

InstallError extractAll(std::span<const std::uint8_t> package, const fs::path& staging) {
    std::error_code made;
    fs::create_directories(staging, made);
    if (made) return systemText(made);
    zip_error_t error;
    zip_error_init(&error);
    // The source reads the package in place and does not own it, so package must outlive the
    // archive.
    zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
    if (!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return text;
    }
    ZipArchive zip;
    zip.archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip.archive) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        // On success the archive owns the source; only this failure path frees it.
        zip_source_free(source);
        return text;
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(zip.archive, 0);
    if (count < 0) return zipErrorText(ZIP_ER_INCONS);
    if (static_cast<std::uint64_t>(count) > kPackageMaxEntries)
        return std::string("the update zip holds more than 65536 entries");
    // The names are checked as stored; libzip must have read the same ones.
    const auto storedNames = zipEntryNames(package, kPackageMaxEntries);
    if (!storedNames || storedNames->size() != static_cast<std::uint64_t>(count)) return zipErrorText(ZIP_ER_INCONS);
    // The declared sizes must fit the bounds before anything is written; the
    // copy checks the real sizes again.
    std::uint64_t declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(zip.archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0)
            return std::string(zip_strerror(zip.archive));
        // An entry with no declared size adds nothing here; extractEntry still counts its real
        // bytes.
        if (stat.valid & ZIP_STAT_SIZE) {
            if (stat.size > kEntryMaxBytes) return std::string("an entry of the update zip is larger than 268435456 bytes");
            declared += stat.size;
        }
    }
    if (declared > kPackageMaxUnpackedBytes) return std::string("the update zip unpacks to more than 1073741824 bytes");

    std::uint64_t unpacked = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // The name checked is the one stored in the package, and libzip's raw name for the same
        // index must equal it, so what is checked is what gets extracted.
        const std::string_view name = (*storedNames)[index];
        const auto parts = safeComponents(name);
        // Only the first component can land on the staging folder or the list file; an empty part
        // list passes here for folder names such as "./".
        if (!parts || (!parts->empty() && isReservedTopName(parts->front()))) return std::string(kUnsafePathText);
        const char* seenName = zip_get_name(zip.archive, index, ZIP_FL_ENC_RAW);
        if (!seenName) return std::string(zip_strerror(zip.archive));
        if (name != seenName) return zipErrorText(ZIP_ER_INCONS);
        const fs::path out = staging / pathOf(*parts);
        // A name ending in a separator is a folder entry: it is created, even when empty, and has
        // no data to copy.
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
            std::error_code ec;
            fs::create_directories(out, ec);
            if (ec) return systemText(ec);
            continue;
        }
        // A file entry must name something below staging; "." or "a/.." reduce to no parts and are
        // refused.
        if (parts->empty()) return std::string(kUnsafePathText);
        if (auto failure = extractEntry(zip.archive, index, out, unpacked)) return failure;
    }
    return std::nullopt;
}

bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

void renameQuietly(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
}

std::string pathText(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    std::string bytes(text.begin(), text.end());
    // Invalid sequences become U+FFFD.
    std::string out;
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t start = pos;
        const char32_t c = decodeUtf8(bytes, pos);
        // A one-byte U+FFFD from decodeUtf8 marks one bad byte and becomes three bytes here; a
        // real U+FFFD is copied like any valid sequence.
        if (c == 0xFFFD && pos - start == 1) out += "\xEF\xBF\xBD";
        else out.append(bytes, start, pos - start);
    }
    return out;
}

// A folder that is no link: moving it aside would leave a twin that the
// clean-up cannot delete as a file.
bool isRealFolder(const fs::path& path) {
    std::error_code ec;
    // A link to a folder is no real folder here, since entryAt does not follow a last link.
    return entryAt(path) == Entry::Other && fs::is_directory(path, ec);
}

// The form in which the install folder's file system tells two relative
// paths apart: Windows ignores letter case.
fs::path::string_type nameKey(const fs::path& relative) {
#ifdef _WIN32
    std::wstring key = relative.generic_wstring();
    // CharUpperBuffW upper-cases in place, so two paths differing only in letter case give one
    // key.
    if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
#else
    return relative.generic_string();
#endif
}

// Whether a staged file's twin name is taken by another staged file or by a
// folder on the way to one: moving that in would overwrite the twin, and the
// clean-up would then delete a file of the package.
bool twinNameTaken(const std::vector<fs::path>& staged) {
    // The set holds every staged path and each of its folders. Example: staging "a" with "a.old"
    // is refused, and so is "x" with "x.old/y", since "x.old" is a folder on the way to a staged
    // file.
    std::set<fs::path::string_type> names;
    for (const fs::path& relative : staged)
        for (fs::path at = relative; !at.empty(); at = at.parent_path()) names.insert(nameKey(at));
    for (const fs::path& relative : staged)
        if (names.count(nameKey(withOldSuffix(relative)))) return true;
    return false;
}

// The folders missing on the way from `folder` down to `path`, outermost first.
std::vector<fs::path> missingFolders(const fs::path& folder, const fs::path& path) {
    std::vector<fs::path> missing;
    // Stops at the first ancestor that exists, or at folder, so only folders not there yet are
    // returned; the reversal puts the outermost first.
    for (fs::path at = path; !at.empty() && at != folder && !pathExists(at); at = at.parent_path()) {
        missing.push_back(at);
        // A root is its own parent; this ends the walk there.
        if (at == at.parent_path()) break;
    }
    return {missing.rbegin(), missing.rend()};
}

}  // namespace

// The clean-up reads the list file's names through the same checks as zip entry names; "." gives
// an empty path.
std::optional<fs::path> safeRelativePath(std::string_view name) {
    const auto parts = safeComponents(name);
    if (!parts) return std::nullopt;
    return pathOf(*parts);
}

bool crossesLink(const fs::path& folder, const fs::path& relative) {
    fs::path at = folder;
    // Only the folders above the last component are checked: for "a/b/c.txt" that is folder/a,
    // then folder/a/b. The first missing one ends the walk, since nothing below it can exist.
    for (const fs::path& part : relative.parent_path()) {
        at /= part;
        switch (entryAt(at)) {
            case Entry::Missing: return false;
            case Entry::Link: return true;
            case Entry::Other: break;
        }
    }
    return false;
}

fs::path joinOwned(const fs::path& folder, const fs::path& relative) { return folder / relative; }

InstallError removeFileOwned(const fs::path& path) {
    std::error_code ec;
    // fs::remove gives false without an error when nothing was there; that is reported as "no such
    // file", so the caller sees a failure.
    if (!fs::remove(path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return systemText(ec);
    return std::nullopt;
}

InstallError writeFileOwned(const fs::path& path, std::string_view bytes) {
    // The launcher's writer replaces a link's target and refuses anything
    // else that is no regular file; here nothing is written through a link.
    if (entryAt(path) == Entry::Link) return platform::pathText(path) + ": " + platform::kNotRegularFile;
    return writeFileAtomic(path, bytes);
}

fs::path withOldSuffix(const fs::path& path) {
    fs::path out = path;
    // The suffix goes on the last name: "bin/a.exe" becomes "bin/a.exe.old".
    out += ".old";
    return out;
}

std::string installErrorText(std::string_view text) {
    return "could not install the update: " + std::string(text);
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    const auto digest = sha256(bytes);
    if (!digest) return {};  // matches no checksum file
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    // Two lower-case hex digits per byte, high half first: 0xAB gives "ab", so a digest gives 64
    // characters.
    for (const std::uint8_t byte : *digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

bool checksumMatches(std::span<const std::uint8_t> checksumFile, std::string_view digestHex) {
    const std::string_view text(reinterpret_cast<const char*>(checksumFile.data()), checksumFile.size());
    // Only the first word of the file counts, so a file holding "<digest>  name" matches on its
    // digest.
    std::string word(firstWord(text));
    // Lower-casing only ASCII letters decides exactly as full Unicode
    // lower-casing would: no other character lower-cases to a hex digit.
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return word.size() == 64 && word == digestHex;
}

InstallError listFilesRecursive(const fs::path& folder, const fs::path& root, std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return systemText(ec);
    // increment with an error code does not throw; its error is checked at the next turn, or after
    // the loop when it ended the walk.
    for (; it != end; it.increment(ec)) {
        if (ec) return systemText(ec);
        const fs::path path = it->path();
        std::error_code statusError;
        // Folders are walked, not listed; everything else is listed relative to root, so staged
        // holds no folders.
        if (fs::is_directory(path, statusError)) {
            if (auto failure = listFilesRecursive(path, root, out)) return failure;
        } else {
            out.push_back(path.lexically_relative(root));
        }
    }
    if (ec) return systemText(ec);
    return std::nullopt;
}

// Skips staged paths that are new to the install folder and returns the twin name of the next one
// that already exists there; none once index reaches the end.
std::optional<std::string> nextOldEntry(const std::vector<fs::path>& staged, size_t& index,
                                        const fs::path& installFolder) {
    while (index < staged.size()) {
        const fs::path& relative = staged[index++];
        if (pathExists(joinOwned(installFolder, relative))) return pathText(withOldSuffix(relative));
    }
    return std::nullopt;
}

InstallError installUpdateZip(std::span<const std::uint8_t> package, const fs::path& installFolder,
                              const fs::path& stagingFolder, const std::string& ownName) {
    if (auto failure = extractAll(package, stagingFolder)) return failure;

    std::vector<fs::path> staged;
    if (auto failure = listFilesRecursive(stagingFolder, stagingFolder, staged)) return failure;
    // Sorted by component, so the moves and the list come in a fixed order whatever order the
    // folder listing gave.
    std::stable_sort(staged.begin(), staged.end(), componentLess);

    const fs::path own = fs::path(std::u8string(reinterpret_cast<const char8_t*>(ownName.data()), ownName.size()));
    // The running program's own file name must be a top-level file of the package.
    if (std::find(staged.begin(), staged.end(), own) == staged.end()) return ownName + " missing from the update";
    if (twinNameTaken(staged)) return std::string(kUnsafePathText);
    // Files are moved in only below real folders of the install folder, and
    // never over a folder.
    for (const fs::path& relative : staged) {
        // Every staged path is checked before the first move, so a refusal here leaves the install
        // folder untouched.
        if (crossesLink(installFolder, relative)) return std::string(kUnsafePathText);
        if (isRealFolder(joinOwned(installFolder, relative)))
            return pathText(relative) + " is a folder in the install folder";
    }

    std::string list;
    size_t cursor = 0;
    while (auto entry = nextOldEntry(staged, cursor, installFolder)) {
        if (!list.empty()) list += '\n';
        list += *entry;
    }
    const fs::path listFile = installFolder / kOldListFileName;
    // Written before the first move, so each twin the moves can create is already named when it
    // appears; it is written even when empty.
    if (auto failure = writeFileOwned(listFile, list)) return failure;

    std::vector<fs::path> done;
    std::vector<fs::path> madeFolders;  // in the order made
    std::optional<std::string> failure;
    fs::path failedTarget;
    for (const fs::path& relative : staged) {
        const fs::path target = joinOwned(installFolder, relative);
        const fs::path twin = withOldSuffix(target);
        // Set before each step, so after a break it names the file whose move failed.
        failedTarget = target;
        std::error_code ec;
        // Found before create_directories, so only folders made by this loop are recorded for a
        // rollback.
        const auto missing = missingFolders(installFolder, target.parent_path());
        madeFolders.insert(madeFolders.end(), missing.begin(), missing.end());
        fs::create_directories(target.parent_path(), ec);
        if (ec) { failure = systemText(ec); break; }
        if (pathExists(target)) {
            // A twin left from before is removed so the existing file can take its name.
            removeQuietly(twin);
            fs::rename(target, twin, ec);
            if (ec) { failure = systemText(ec); break; }
        }
        fs::rename(stagingFolder / relative, target, ec);
        if (ec) { failure = systemText(ec); break; }
        done.push_back(target);
    }
    if (!failure) return std::nullopt;

    // Roll back: the file that failed first, then the files done, newest first.
    if (!pathExists(failedTarget) && pathExists(withOldSuffix(failedTarget)))
        renameQuietly(withOldSuffix(failedTarget), failedTarget);
    // Each done file is deleted and its twin, when there is one, renamed back; files that were new
    // just go.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        removeQuietly(*it);
        if (pathExists(withOldSuffix(*it))) renameQuietly(withOldSuffix(*it), *it);
    }
    // The folders made for new files go again, innermost first; one that
    // holds anything else stays.
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) removeQuietly(*it);
    // With the twins renamed back, the list is dropped so the clean-up finds nothing to delete.
    removeQuietly(listFile);
    return installErrorText(*failure);
}

std::optional<fs::path> programPathAtStart(std::string* error) {
    struct Found {
        std::optional<fs::path> path;
        std::string error;
    };
    // Computed once, on the first call, through thread-safe static initialisation; later calls
    // give the same path even after the update has renamed the running file to its twin.
    static const Found found = [] {
        Found result;
#ifdef _WIN32
        std::wstring buffer(32768, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A length equal to the buffer size means the path was cut short.
        if (length == 0 || length >= buffer.size()) {
            result.error = std::system_category().message(static_cast<int>(GetLastError()));
        } else {
            buffer.resize(length);
            result.path = fs::path(buffer);
        }
#else
        std::error_code ec;
        fs::path path = fs::read_symlink("/proc/self/exe", ec);
        if (ec) result.error = systemText(ec);
        else result.path = std::move(path);
#endif
        return result;
    }();
    // The error text is written only on failure and only when a place for it was given.
    if (!found.path && error) *error = found.error;
    return found.path;
}

std::string ownFileName(const fs::path& programPath) {
    const fs::path name = programPath.filename();
    // "launcher.exe" is used when the path has no file name or its name is not valid UTF-8.
    if (name.empty()) return "launcher.exe";
    const std::u8string text = name.u8string();
    std::string bytes(text.begin(), text.end());
    if (!isValidUtf8(bytes)) return "launcher.exe";
    return bytes;
}

// cleanupPreviousUpdate takes this same lock, so the clean-up and an install never work on the
// install folder together.
std::mutex& installFolderMutex() {
    static std::mutex mutex;
    return mutex;
}

UpdateMessage downloadAndInstallFor(const ReleaseInfo& release, const fs::path& programPath) {
    auto failed = [](std::string text) { return UpdateMessage{UpdateMessage::Failed{std::move(text)}}; };
    // Both downloads go to download hosts only, redirects included, each with its own size and
    // time limit; the digest is compared before anything on disk changes.
    HttpResult package = httpGet(release.zip_url, isDownloadUrl, kPackageMaxBytes, kPackageSeconds);
    if (auto* error = std::get_if<std::string>(&package)) return failed(*error);
    HttpResult checksum = httpGet(release.sha_url, isDownloadUrl, kChecksumMaxBytes, kChecksumSeconds);
    if (auto* error = std::get_if<std::string>(&checksum)) return failed(*error);
    const auto& packageBytes = std::get<std::vector<std::uint8_t>>(package);
    if (!checksumMatches(std::get<std::vector<std::uint8_t>>(checksum), sha256Hex(packageBytes)))
        return failed("checksum mismatch: update refused");

    const fs::path installFolder = programPath.parent_path();
    if (installFolder.empty()) return failed("no install folder");
    const std::string ownName = ownFileName(programPath);
    const fs::path staging = installFolder / kStagingFolderName;

    // The lock is taken only after both downloads, so they do not hold it.
    std::lock_guard lock(installFolderMutex());
    std::error_code ec;
    // Staging is emptied before use, so leftovers of an earlier attempt are not installed, and
    // removed again afterwards whatever the result.
    fs::remove_all(staging, ec);
    const InstallError result = installUpdateZip(packageBytes, installFolder, staging, ownName);
    fs::remove_all(staging, ec);
    if (result) return failed(*result);
    return UpdateMessage{UpdateMessage::Installed{}};
}

void downloadAndInstall(UpdateSender sender, ReleaseInfo release, RepaintRequest repaint) {
    std::string error;
    const auto programPath = programPathAtStart(&error);
    // Exactly one message is sent: Failed when the program path could not be found, else the
    // install's outcome.
    UpdateMessage message = programPath ? downloadAndInstallFor(release, *programPath)
                                        : UpdateMessage{UpdateMessage::Failed{error}};
    sender.send(std::move(message));
    if (repaint) repaint();
}

}  // namespace launcher
