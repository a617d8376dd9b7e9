/*
 * Reads the text-speed request from mod manifests and builds the gameplay patches that apply it.
 * readModTextSpeed walks the mods in listModFolders order. It keeps only valid manifests that
 * match the running serial and actually name a speed, and picks the highest priority among them.
 * buildTextSpeedPatches turns that speed into one patch for each known site whose serial key
 * matches. readGameplayOptions runs the same gameplay checks on manifest text given directly.
 */
#include "core/mods/text_speed.h"

#include <optional>

#include "core/mods/mods_folder.h"
#include "core/util/json.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "GAMEPLAY";
constexpr const char* kGameplayKey = "gameplay";
constexpr const char* kTextSpeedKey = "text_speed";
constexpr const char* kGameplayNotObject = "\"gameplay\" must be an object";
constexpr const char* kBadTextSpeed = "gameplay.text_speed must be \"normal\", \"fast\" or \"instant\"";

// The gameplay options of a parsed manifest (an object).
bool readGameplayObject(const JsonValue& manifest, TextSpeed& speed, std::string* error) {
    // A missing "gameplay" object, or a missing text_speed inside it, is accepted and leaves
    // `speed` as it was.
    const JsonValue* gameplay = manifest.find(kGameplayKey);
    if (!gameplay) return true;
    if (gameplay->kind != JsonKind::Object) {
        if (error) *error = kGameplayNotObject;
        return false;
    }
    const JsonValue* text = gameplay->find(kTextSpeedKey);
    if (!text) return true;
    TextSpeed parsed = speed;
    // Non-string values such as 2 or true are rejected the same way as unknown words.
    if (text->kind != JsonKind::String || !parseTextSpeed(text->text, parsed)) {
        if (error) *error = kBadTextSpeed;
        return false;
    }
    speed = parsed;
    return true;
}

}  // namespace

// Only ASCII A to Z are folded, so "FAST" and "Fast" match but any other character must match
// exactly.
bool parseTextSpeed(const std::string& text, TextSpeed& speed) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "normal") speed = TextSpeed::Normal;
    else if (lower == "fast") speed = TextSpeed::Fast;
    else if (lower == "instant") speed = TextSpeed::Instant;
    else return false;
    return true;
}

// The default branch maps Normal, and any value outside the enum, to "normal".
std::string textSpeedName(TextSpeed speed) {
    switch (speed) {
    case TextSpeed::Fast: return "fast";
    case TextSpeed::Instant: return "instant";
    default: return "normal";
    }
}

bool readGameplayOptions(const std::string& manifestText, TextSpeed& speed, std::string* error) {
    std::string parseError;
    std::optional<JsonValue> manifest = parseJson(manifestText, &parseError);
    if (!manifest || manifest->kind != JsonKind::Object) {
        // A parse failure passes on the parser's message; when there is none, as for a non-object
        // root, a fixed message is used.
        if (error) *error = parseError.empty() ? "manifest is not a JSON object" : parseError;
        return false;
    }
    return readGameplayObject(*manifest, speed, error);
}

TextSpeed readModTextSpeed(const std::string& modsFolder, const std::string& serial) {
    // `found` separates "no mod asked" from a request at priority 0, so the first request wins
    // even when its priority is negative.
    bool found = false;
    int32_t bestPriority = 0;
    TextSpeed best = TextSpeed::Normal;
    for (const ModFolder& mod : listModFolders(modsFolder)) {
        const JsonFileRead manifest = readModManifest(mod.path);
        if (manifest.status != JsonFileStatus::Valid) continue;
        if (!manifestMatchesSerial(manifest.root, serial)) continue;
        // Each mod starts from Normal, so one mod's speed never carries into the next.
        TextSpeed speed = TextSpeed::Normal;
        std::string error;
        // A bad gameplay section is logged and only that mod is skipped; the scan goes on.
        if (!readGameplayObject(manifest.root, speed, &error)) {
            logWarn(kChannel, "mod " + mod.name + ": " + error);
            continue;
        }
        // readGameplayObject also succeeds when no speed is given, so the key is checked again to
        // count only mods that ask.
        const JsonValue* gameplay = manifest.root.find(kGameplayKey);
        if (!gameplay || !gameplay->find(kTextSpeedKey)) continue;
        const int32_t priority = manifestPriority(manifest.root);
        // Strict > keeps the earlier mod, in name order, on equal priority. Example: A at 5 asking
        // fast and B at 5 asking instant give fast; a mod C at 6 asking normal would then win with
        // normal.
        if (!found || priority > bestPriority) {
            found = true;
            bestPriority = priority;
            best = speed;
        }
    }
    return best;
}

std::vector<GameplayPatch> buildTextSpeedPatches(const std::string& serial, TextSpeed speed) {
    std::vector<GameplayPatch> patches;
    // Normal, and any other value, yields no patches.
    if (speed != TextSpeed::Fast && speed != TextSpeed::Instant) return patches;
    // Serials are compared by alnumUpper key, so "SLUS-094.27" matches the site keyed SLUS09427.
    const std::string key = alnumUpper(serial);
    for (const TextSpeedPatchSite& site : textSpeedPatchSites) {
        if (key != site.serialKey) continue;
        GameplayPatch patch;
        patch.name = "text_speed=" + textSpeedName(speed);
        patch.watchAddress = site.speedWordAddress;
        patch.watchNonZero = 1;
        patch.expected.push_back({site.codeAddress, {kTextSpeedCodeBytes.begin(), kTextSpeedCodeBytes.end()}});
        patch.writeAddress = site.speedWordAddress;
        // Fast writes the little-endian word 1 and Instant writes the word 0.
        patch.writeBytes = {speed == TextSpeed::Fast ? uint8_t{1} : uint8_t{0}, 0, 0, 0};
        patches.push_back(std::move(patch));
    }
    return patches;
}

}  // namespace zevrik
