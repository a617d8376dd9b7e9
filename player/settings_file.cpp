/*
 * Reads settings.json into PlayerSettings and writes it back. readSettings starts from
 * defaultSettings, parses the text and keeps the whole parsed object in document. Typed readers
 * then overwrite a default only for an acceptable value, and otherwise append one warning.
 * writeSettings starts from that kept document and sets only the known keys, so unknown keys and
 * sections survive a round trip. loadSettingsFile and saveSettingsFile add the file checks: a file
 * that exists but was not read is named in fileNotRead and blocks every later save, and a file
 * that did not parse is copied aside before it is replaced.
 */
#include "player/settings_file.h"

#include <filesystem>
#include <system_error>

#include "core/util/file_read.h"
#include "core/util/replace_file.h"
#include "player/player_options.h"

namespace zevrik {

namespace fs = std::filesystem;

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }

// Forms the warning prefix: label "video" and key "vsync" give "video.vsync".
std::string labelOf(const std::string& label, const std::string& key) { return label + "." + key; }

}  // namespace

// A null list means the caller wants no warnings; every reader goes through here, so every reader
// accepts null.
void addWarning(WarningList* warnings, const std::string& line) {
    if (warnings) warnings->push_back(line);
}

// True for a null section too, which is how the readers treat a missing or non-object section as
// nothing to read.
bool lacksMember(const JsonValue* object, const std::string& key) {
    return object == nullptr || object->find(key) == nullptr;
}

// Null for a missing member or one that is not an object, so a section written as a number or
// string is skipped like an absent one, with no warning.
const JsonValue* memberObject(const JsonValue* object, const std::string& key) {
    if (!object) return nullptr;
    const JsonValue* member = object->find(key);
    return member && member->kind == JsonKind::Object ? member : nullptr;
}

JsonValue emptyJsonObject() { return PlayerSettings::emptyJsonObject(); }

// Returns a copy that writeSettings edits and sets back; a member that is not an object is
// replaced by an empty object, dropping what it held.
JsonValue sectionCopy(const JsonValue& object, const std::string& key) {
    const JsonValue* member = memberObject(&object, key);
    return member ? *member : emptyJsonObject();
}

JsonValue nameListValue(const std::vector<std::string>& names) {
    JsonValue list;
    list.kind = JsonKind::Array;
    for (const std::string& name : names) list.pushBack(JsonValue(std::string(name)));
    return list;
}

void readBool(const JsonValue* section, const std::string& label, const std::string& key, bool& target,
              WarningList* warnings) {
    // The warning names the current target value, which is the default or a value set earlier, and
    // that value stays.
    if (lacksMember(section, key)) return;
    const JsonValue& v = *section->find(key);
    if (v.kind == JsonKind::Bool) {
        target = v.boolValue;
        return;
    }
    addWarning(warnings, labelOf(label, key) + ": expected true/false, using " + boolText(target));
}

void readChoice(const JsonValue* section, const std::string& label, const std::string& key, std::string& target,
                std::initializer_list<const char*> allowed, WarningList* warnings) {
    // Matching is exact and case-sensitive; a string outside `allowed` and any non-string both
    // warn and keep the target.
    if (lacksMember(section, key)) return;
    const JsonValue& v = *section->find(key);
    if (v.kind == JsonKind::String) {
        for (const char* a : allowed) {
            if (v.text == a) {
                target = v.text;
                return;
            }
        }
    }
    addWarning(warnings, labelOf(label, key) + ": not one of the documented values, using \"" + target + "\"");
}

void readIntRange(const JsonValue* section, const std::string& label, const std::string& key, int32_t& target,
                  int32_t lo, int32_t hi, WarningList* warnings) {
    if (lacksMember(section, key)) return;
    // Accepts only whole numbers within lo..hi: with 1..8, 3.0 gives 3, while 2.5 (cast to 2, and
    // 2 != 2.5) and 9 both warn and keep the current value.
    const JsonValue& v = *section->find(key);
    // The range test comes first, so the conversion below is always defined.
    if (v.kind == JsonKind::Number && v.number >= lo && v.number <= hi &&
        v.number == static_cast<double>(static_cast<int32_t>(v.number))) {
        target = static_cast<int32_t>(v.number);
        return;
    }
    addWarning(warnings, labelOf(label, key) + ": expected an integer " + std::to_string(lo) + ".." +
                             std::to_string(hi) + ", using " + std::to_string(target));
}

void readString(const JsonValue* section, const std::string& label, const std::string& key, std::string& target,
                WarningList* warnings) {
    // Any string is taken, an empty one included; checks of the text itself are left to the
    // caller.
    if (lacksMember(section, key)) return;
    const JsonValue& v = *section->find(key);
    if (v.kind == JsonKind::String) {
        target = v.text;
        return;
    }
    addWarning(warnings, labelOf(label, key) + ": expected a string, ignored");
}

// Each listed action replaces its whole default list, and actions absent from the section keep
// their defaults.
void readBindings(const JsonValue* section, const std::string& name, BindingMap& map, WarningList* warnings) {
    if (!section || section->kind != JsonKind::Object) return;
    for (const auto& [action, value] : section->members) {
        const std::string label = "input." + name + "." + action;
        // Unknown actions never enter the map, but they remain in document, so writeSettings
        // writes them back as they were read.
        if (findPadAction(action) == 0) {
            addWarning(warnings, label + ": unknown action, kept untouched");
            continue;
        }
        if (value.kind != JsonKind::Array) {
            addWarning(warnings, label + ": expected a list of names, using the default");
            continue;
        }
        std::vector<std::string> names;
        // Bad items are dropped one by one; a list with none left still replaces the default, so
        // the action ends up with no names.
        for (const JsonValue& item : value.items) {
            if (item.kind == JsonKind::String && !item.text.empty()) {
                names.push_back(item.text);
            } else {
                addWarning(warnings, label + ": entry is not a non-empty string, skipped");
            }
        }
        map[action] = std::move(names);
    }
}

// One row per name per action; actions whose name gives mask 0 are skipped, and a name listed
// under two actions yields two rows.
std::vector<NamedBinding> bindingNames(const BindingMap& map) {
    std::vector<NamedBinding> out;
    for (const auto& [action, names] : map) {
        const uint16_t mask = findPadAction(action);
        if (mask == 0) continue;
        for (const std::string& n : names) out.push_back({n, mask});
    }
    return out;
}

PlayerSettings readSettings(const std::string& text, WarningList* warnings) {
    PlayerSettings s = defaultSettings();
    std::string error;
    std::optional<JsonValue> parsed = parseJson(text, &error);
    // Text that does not parse and a top level that is no object both return plain defaults with
    // fileNotParsed set and document still an empty object, so a later save keeps a .bak copy
    // before writing a fresh file.
    if (!parsed) {
        addWarning(warnings, "settings: " + error + ", using defaults");
        s.fileNotParsed = true;
        return s;
    }
    if (parsed->kind != JsonKind::Object) {
        addWarning(warnings, "settings: top level is not an object, using defaults");
        s.fileNotParsed = true;
        return s;
    }
    // From here on, document holds the file as read, and writeSettings builds on it.
    s.document = std::move(*parsed);
    const JsonValue* doc = &s.document;

    if (const JsonValue* version = doc->find("version")) {
        // Only versions a 32-bit field can hold are taken; the whole part of
        // anything from 1 up to that limit.
        if (version->kind == JsonKind::Number && version->number >= 1.0 && version->number < 2147483648.0) {
            s.version = static_cast<int32_t>(version->number);
        } else {
            addWarning(warnings, "version: expected a positive integer, assuming 1");
        }
        if (s.version > PlayerSettings::kHostVersion) {
            addWarning(warnings, "version " + std::to_string(s.version) + " is newer than this host (" +
                                     std::to_string(PlayerSettings::kHostVersion) +
                                     "): unknown keys are kept, known ones read as-is");
        }
    }

    const JsonValue* video = memberObject(doc, "video");
    readChoice(video, "video", "window_mode", s.window_mode, {"windowed", "fullscreen", "borderless"}, warnings);
    readIntRange(video, "video", "window_scale", s.window_scale, 1, 8, warnings);
    readBool(video, "video", "integer_scaling", s.integer_scaling, warnings);
    readChoice(video, "video", "aspect", s.aspect, {"4:3", "stretch"}, warnings);
    readBool(video, "video", "vsync", s.vsync, warnings);
    readChoice(video, "video", "renderer", s.renderer, {"software", "gpu"}, warnings);
    // "auto" is a string that the range reader would reject, so it is checked first and stored as
    // 0; any other value goes through the 1..9 check.
    const JsonValue* scale = video ? video->find("resolution_scale") : nullptr;
    if (scale && scale->kind == JsonKind::String && scale->text == "auto") {
        s.resolution_scale = 0;
    } else {
        readIntRange(video, "video", "resolution_scale", s.resolution_scale, 1, 9, warnings);
    }
    readIntRange(video, "video", "fps_target", s.fps_target, 30, 120, warnings);
    readIntRange(video, "video", "fast_forward_max", s.fast_forward_max, 2, 16, warnings);
    readString(video, "video", "widescreen", s.widescreen, warnings);
    int w = 4;
    int h = 3;
    // readString accepts any text, so parseAspect decides here, and a rejected value becomes "off"
    // rather than the previous value.
    if (!parseAspect(s.widescreen, w, h)) {
        addWarning(warnings, "video.widescreen: expected off or W:H at least 4:3 (16:9, 21:9), using off");
        s.widescreen = "off";
    }
    // The 30..120 range lets through values such as 75, which this second check turns into 60; a
    // value outside the range has already warned and kept its earlier value.
    if (s.fps_target != 30 && s.fps_target != 60 && s.fps_target != 90 && s.fps_target != 120) {
        addWarning(warnings, "video.fps_target: expected 30, 60, 90 or 120, using 60");
        s.fps_target = 60;
    }

    const JsonValue* audio = memberObject(doc, "audio");
    readIntRange(audio, "audio", "master_volume", s.master_volume, 0, 100, warnings);
    readBool(audio, "audio", "mute", s.mute, warnings);

    const JsonValue* general = memberObject(doc, "general");
    readBool(general, "general", "pause_on_focus_loss", s.pause_on_focus_loss, warnings);
    readString(general, "general", "language", s.language, warnings);
    readString(general, "general", "save_dir", s.save_dir, warnings);
    // An empty language string passes readString and is replaced by "ja" here without a warning.
    if (s.language.empty()) s.language = "ja";

    const JsonValue* input = memberObject(doc, "input");
    readBindings(memberObject(input, "keyboard"), "keyboard", s.keyboard, warnings);
    readBindings(memberObject(input, "gamepad"), "gamepad", s.gamepad, warnings);

    // Every object member becomes an entry, even an empty one; it counts as known in
    // writeSettings, which rewrites it.
    if (const JsonValue* games = memberObject(doc, "game")) {
        for (const auto& [serial, value] : games->members) {
            const std::string label = "game." + serial;
            if (value.kind != JsonKind::Object) {
                addWarning(warnings, label + ": expected an object, ignored");
                continue;
            }
            GameEntry& entry = s.games[serial];
            readString(&value, label, "memcard1", entry.memcard[0], warnings);
            readString(&value, label, "memcard2", entry.memcard[1], warnings);
            readString(&value, label, "mods", entry.mods, warnings);
            readChoice(&value, label, "text_speed", entry.text_speed, {"normal", "fast", "instant"}, warnings);
            // recompGiven records that the file named recomp at all, so an explicit false is
            // written back and counts for holdsSomething.
            if (const JsonValue* recomp = value.find("recomp")) {
                if (recomp->kind == JsonKind::Bool) {
                    entry.recomp = recomp->boolValue;
                    entry.recompGiven = true;
                } else {
                    addWarning(warnings, label + ".recomp: expected true/false, ignored");
                }
            }
        }
    }
    return s;
}

PlayerSettings loadSettingsFile(const std::string& path, WarningList* warnings) {
    std::string text;
    std::string reason;
    const FileReadStatus status = readRegularFile(fs::path(path), kMaxSettingsFileBytes, text, nullptr, &reason);
    // Only a complete read goes through readSettings; every other status gives defaults, with a
    // warning only for a path that is no regular file or a file that is too large.
    if (status == FileReadStatus::Read) return readSettings(text, warnings);
    if (status == FileReadStatus::NotRegular) {
        addWarning(warnings, "settings: " + path + " is not a regular file, using defaults");
    } else if (status == FileReadStatus::TooLarge) {
        addWarning(warnings, "settings: " + path + " is larger than " + std::to_string(kMaxSettingsFileBytes) +
                                 " bytes, using defaults");
    }
    PlayerSettings s = defaultSettings();
    // A missing file is created by the first save; anything else that is
    // there but was not read stays untouched.
    if (status != FileReadStatus::Missing) s.fileNotRead = std::move(reason);
    return s;
}

std::string writeSettings(const PlayerSettings& s) {
    // Starts from the document as read so that unknown keys stay; each known key below is
    // overwritten with the effective value, and version is always written.
    JsonValue doc = s.document.kind == JsonKind::Object ? s.document : emptyJsonObject();
    doc.set("version", JsonValue(s.version));

    JsonValue video = sectionCopy(doc, "video");
    video.set("window_mode", s.window_mode.c_str());
    video.set("window_scale", s.window_scale);
    video.set("integer_scaling", s.integer_scaling);
    video.set("aspect", s.aspect.c_str());
    video.set("vsync", s.vsync);
    video.set("fps_target", s.fps_target);
    video.set("renderer", s.renderer.c_str());
    // resolution_scale 0 goes back out as the string "auto", the same form readSettings accepts.
    video.set("resolution_scale", s.resolution_scale == 0 ? JsonValue("auto") : JsonValue(s.resolution_scale));
    video.set("fast_forward_max", s.fast_forward_max);
    video.set("widescreen", s.widescreen.c_str());
    doc.set("video", std::move(video));

    JsonValue audio = sectionCopy(doc, "audio");
    audio.set("master_volume", s.master_volume);
    audio.set("mute", s.mute);
    doc.set("audio", std::move(audio));

    JsonValue general = sectionCopy(doc, "general");
    general.set("pause_on_focus_loss", s.pause_on_focus_loss);
    general.set("language", s.language.c_str());
    general.set("save_dir", s.save_dir.c_str());
    doc.set("general", std::move(general));

    JsonValue input = sectionCopy(doc, "input");
    JsonValue keyboard = sectionCopy(input, "keyboard");
    JsonValue gamepad = sectionCopy(input, "gamepad");
    // Only actions present in the maps are set; actions from the file that are not in the maps
    // stay in the copied section untouched.
    for (const auto& [action, names] : s.keyboard) keyboard.set(action, nameListValue(names));
    for (const auto& [action, names] : s.gamepad) gamepad.set(action, nameListValue(names));
    input.set("keyboard", std::move(keyboard));
    input.set("gamepad", std::move(gamepad));
    doc.set("input", std::move(input));

    JsonValue game = sectionCopy(doc, "game");
    for (const auto& [serial, entry] : s.games) {
        const bool known = game.find(serial) != nullptr;
        // A serial not yet in the file is added only when it is non-empty and holds something; one
        // already there is always rewritten.
        if (!known && (serial.empty() || !entry.holdsSomething())) continue;
        JsonValue obj = sectionCopy(game, serial);
        // Only non-empty values are set over the copied object, so a field that is empty in the
        // entry keeps whatever the file had for it.
        if (!entry.memcard[0].empty()) obj.set("memcard1", entry.memcard[0].c_str());
        if (!entry.memcard[1].empty()) obj.set("memcard2", entry.memcard[1].c_str());
        if (!entry.mods.empty()) obj.set("mods", entry.mods.c_str());
        if (!entry.text_speed.empty()) obj.set("text_speed", entry.text_speed.c_str());
        if (entry.recompGiven) obj.set("recomp", entry.recomp);
        game.set(serial, std::move(obj));
    }
    doc.set("game", std::move(game));
    // Two-space indentation and a trailing newline.
    return doc.dump(2) + "\n";
}

bool saveSettingsFile(const std::string& path, const PlayerSettings& settings, std::string* error,
                      std::string* keptCopy) {
    // Checked first, so a file that could not be read is neither copied nor replaced.
    if (!settings.fileNotRead.empty()) {
        if (error) *error = "not replacing " + path + ", which could not be read: " + settings.fileNotRead;
        return false;
    }
    // What would refuse the save (no regular file, read-only) refuses it
    // before anything is done, so no copy is left behind either.
    const ReplaceResult refused = checkReplacement(path);
    if (!refused.ok()) {
        if (error) *error = refused.message();
        return false;
    }
    const fs::path target(path);
    std::error_code ec;
    // The .bak copy is made only when the earlier read did not parse and a regular file is still
    // there; a failed copy ends the save before the settings file changes.
    if (settings.fileNotParsed && fs::is_regular_file(fs::status(target, ec))) {
        const std::string copy = path + ".bak";
        const ReplaceResult copied = copyFileOver(path, copy, kMaxSettingsFileBytes);
        if (!copied.ok()) {
            if (error) *error = "cannot keep a copy of " + path + " as " + copy + ": " + copied.detail();
            return false;
        }
        if (keptCopy) *keptCopy = copy;
    }
    // The error code is not checked here: if the folder is still missing, replaceFile fails and
    // its message is returned.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

    const std::string text = writeSettings(settings);
    const ReplaceResult written = replaceFile(path, text.data(), text.size());
    if (!written.ok()) {
        if (error) *error = written.message();
        removeTemporaryFile(written);
        return false;
    }
    return true;
}

}  // namespace zevrik
