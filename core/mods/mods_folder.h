#pragma once
// The mods folder: one sub-folder per mod, each with an optional
// manifest.json. The file-mod scan, the text-speed reader and the texture
// loader each list the mods with these helpers, so all three visit them in
// the same order and read the manifest the same way.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "core/util/utf8_path.h"  // relative paths in JSON files are UTF-8 text

namespace zevrik {

// Name of the manifest inside a mod folder, and the texture folder a mod
// has when its manifest names none.
inline constexpr const char* kModManifestName = "manifest.json";
inline constexpr const char* kDefaultModTextureFolder = "textures";
// Manifests and overrides files larger than this are treated as unreadable
// text rather than loaded whole.
inline constexpr uint64_t kMaxModJsonBytes = 16u << 20;

// The ASCII letters and digits of `text`, in order, letters upper-cased;
// everything else is dropped. The comparison key of disc serials.
std::string alnumUpper(const std::string& text);

struct ModFolder {
    std::string name;             // the folder's own name, as log lines show it
    std::filesystem::path path;   // the mods folder joined with the name
};

// Every folder (or link to a folder) directly inside `modsFolder`, sorted by
// name byte for byte. A missing or unreadable mods folder gives no mods; a
// listing that fails part-way keeps what it found.
std::vector<ModFolder> listModFolders(const std::string& modsFolder);

// Outcome of reading a JSON file that belongs to a mod.
enum class JsonFileStatus { Absent, Invalid, Valid };

struct JsonFileRead {
    JsonFileStatus status = JsonFileStatus::Absent;
    JsonValue root;      // the top-level object when Valid
    std::string error;   // the parser's message when Invalid (empty for a non-object)
};

// Reads `path` whole and parses it. Absent when it is not a readable regular
// file; Invalid when the text does not parse, is too large or its top-level
// value is not an object.
JsonFileRead readJsonObjectFile(const std::filesystem::path& path);

// {mod}/manifest.json.
inline JsonFileRead readModManifest(const std::filesystem::path& modFolder) {
    return readJsonObjectFile(modFolder / kModManifestName);
}

// "priority" truncated toward zero to 32 bits (clamped at the ends of the
// range); 0 when it is missing or not a number.
int32_t manifestPriority(const JsonValue& manifest);
// "textures" when it is a string, else the default folder name.
std::string manifestTextureFolder(const JsonValue& manifest);
// True when the mod takes part for the running disc: no "serial" array, an
// empty running serial, or an element whose alnumUpper key equals the
// running serial's.
bool manifestMatchesSerial(const JsonValue& manifest, const std::string& runningSerial);

// Text of a path in the narrow encoding used for file names; nothing when
// the platform cannot express it there.
bool narrowPathText(const std::filesystem::path& path, std::string& out);

}  // namespace zevrik
