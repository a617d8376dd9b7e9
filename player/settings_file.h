#pragma once
// settings.json: reading it into PlayerSettings with one warning line per bad
// value (the default stays), and writing the effective settings back over the
// document as read, so that keys this program does not know survive.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "player/player_settings.h"

namespace zevrik {

using WarningList = std::vector<std::string>;

struct NamedBinding {
    std::string name;
    uint16_t mask = 0;
};

// settings.json is a few KiB; a larger file is not read.
inline constexpr uint64_t kMaxSettingsFileBytes = 1u << 20;

// Defaults (and no warning) when there is no file or it cannot be opened;
// defaults and one warning when the path is no regular file (a folder, a
// device) or the file is larger than kMaxSettingsFileBytes. Every file that is
// there but was not read is named in `fileNotRead`, so no save replaces it.
PlayerSettings loadSettingsFile(const std::string& path, WarningList* warnings);
PlayerSettings readSettings(const std::string& text, WarningList* warnings);

// Typed readers: they change the target only for an acceptable value and
// warn, naming "<label>.<key>", otherwise. Nothing happens for a null section
// or a missing key.
void readBool(const JsonValue* section, const std::string& label, const std::string& key, bool& target,
              WarningList* warnings);
void readChoice(const JsonValue* section, const std::string& label, const std::string& key, std::string& target,
                std::initializer_list<const char*> allowed, WarningList* warnings);
void readIntRange(const JsonValue* section, const std::string& label, const std::string& key, int32_t& target,
                  int32_t lo, int32_t hi, WarningList* warnings);
void readString(const JsonValue* section, const std::string& label, const std::string& key, std::string& target,
                WarningList* warnings);
void readBindings(const JsonValue* section, const std::string& name, BindingMap& map, WarningList* warnings);

void addWarning(WarningList* warnings, const std::string& line);
bool lacksMember(const JsonValue* object, const std::string& key);
const JsonValue* memberObject(const JsonValue* object, const std::string& key);
JsonValue sectionCopy(const JsonValue& object, const std::string& key);
JsonValue nameListValue(const std::vector<std::string>& names);
JsonValue emptyJsonObject();

// (name, mask) for every name of every known action, actions in key order.
std::vector<NamedBinding> bindingNames(const BindingMap& map);

std::string writeSettings(const PlayerSettings& settings);
// Writes through "<path>.tmp" and a rename; false with `error` set on failure.
// Something other than a regular file at `path` is never replaced, nor a
// read-only file, nor a file the settings were to be read from but could not
// be (`fileNotRead`). When the settings were read from a file that did not
// parse (`fileNotParsed`), that file is first copied to "<path>.bak"
// (replacing an older copy with the same checks as every save) and
// `keptCopy` gets the copy's path; a failed copy fails the save, and a save
// that is refused makes no copy.
bool saveSettingsFile(const std::string& path, const PlayerSettings& settings, std::string* error,
                      std::string* keptCopy = nullptr);

}  // namespace zevrik
