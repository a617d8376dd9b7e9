/*
 * Lists the sub-folders of a mods folder and reads each mod's manifest by one shared set of rules.
 * listModFolders gives the folders in a fixed order. readJsonObjectFile, called through
 * readModManifest, loads and parses a manifest. The manifest helpers then read priority, texture
 * folder and serial match from the parsed root. No state is kept between calls.
 */
#include "core/mods/mods_folder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/util/file_read.h"

namespace zevrik {

namespace fs = std::filesystem;

// Only ASCII ranges are tested, so bytes of any other character, including UTF-8 sequences, are
// dropped. For example "slus-094.27" gives "SLUS09427".
std::string alnumUpper(const std::string& text) {
    std::string key;
    key.reserve(text.size());
    for (const char c : text) {
        if (c >= 'a' && c <= 'z') key += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key += c;
    }
    return key;
}

bool narrowPathText(const fs::path& path, std::string& out) {
    // On Windows a name may hold characters the narrow code page cannot
    // express; the conversion then throws.
    try {
        out = path.string();
        // The assignment runs only after the conversion succeeds, so on failure `out` keeps what
        // it held before.
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// Prefers the narrow text and falls back to UTF-8, then to "?" when that conversion throws as
// well, so one odd name never aborts a listing.
std::string displayName(const fs::path& name) {
    std::string text;
    if (narrowPathText(name, text)) return text;
    try {
        return pathToUtf8(name);
    } catch (...) {
        return "?";
    }
}

}  // namespace

std::vector<ModFolder> listModFolders(const std::string& modsFolder) {
    std::vector<ModFolder> mods;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing; a failed open
    // returns the empty list.
    fs::directory_iterator it(fs::path(modsFolder), ec);
    if (ec) return mods;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        // The entry's is_directory follows links, so a link to a folder counts. A status error
        // reads as not a directory and the entry is skipped.
        if (it->is_directory(statusError)) {
            mods.push_back({displayName(it->path().filename()), it->path()});
        }
        // The loop condition sees the end iterator after a failed step, so a
        // listing broken part-way keeps what it found.
    }
    // Sorting by byte-wise string comparison makes the order independent of the order the file
    // system lists entries in.
    std::stable_sort(mods.begin(), mods.end(),
                     [](const ModFolder& a, const ModFolder& b) { return a.name < b.name; });
    return mods;
}

JsonFileRead readJsonObjectFile(const fs::path& path) {
    JsonFileRead result;
    std::string text;
    switch (readRegularFile(path, kMaxModJsonBytes, text)) {
    case FileReadStatus::Read:
        break;
    case FileReadStatus::TooLarge:
        result.status = JsonFileStatus::Invalid;
        result.error = "file too large";
        return result;
    // Every other read status keeps the default Absent with an empty error.
    default:
        return result;
    }

    std::optional<JsonValue> parsed = parseJson(text, &result.error);
    // A document that parses to an array or a scalar is also Invalid.
    if (!parsed || parsed->kind != JsonKind::Object) {
        result.status = JsonFileStatus::Invalid;
        return result;
    }
    result.status = JsonFileStatus::Valid;
    result.root = std::move(*parsed);
    return result;
}

int32_t manifestPriority(const JsonValue& manifest) {
    const JsonValue* value = manifest.find("priority");
    // NaN compares false against both bounds below and would reach the cast, so it is rejected
    // here.
    if (!value || value->kind != JsonKind::Number || std::isnan(value->number)) return 0;
    // Converting a double outside the target range is undefined, so the ends
    // of the range are taken for anything beyond them.
    const double truncated = std::trunc(value->number);
    // Example: 3e9 truncates to 3000000000 and gives the int32 maximum; -7.9 truncates to -7.
    if (truncated <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (truncated >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(truncated);
}

std::string manifestTextureFolder(const JsonValue& manifest) {
    return jsonStringOr(manifest, "textures", kDefaultModTextureFolder);
}

bool manifestMatchesSerial(const JsonValue& manifest, const std::string& runningSerial) {
    const JsonValue* serials = manifest.find("serial");
    // A missing or non-array "serial", or an empty running serial, lets the mod take part.
    if (!serials || serials->kind != JsonKind::Array || runningSerial.empty()) return true;
    const std::string key = alnumUpper(runningSerial);
    for (const JsonValue& element : serials->items) {
        // Non-string elements compare as an empty key. Example: "SLUS-094.27" and "slus_09427"
        // both give SLUS09427 and match.
        const std::string text = element.kind == JsonKind::String ? alnumUpper(element.text) : std::string();
        if (text == key) return true;
    }
    return false;
}

}  // namespace zevrik
