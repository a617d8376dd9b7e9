/*
 * Maps disc serials onto one common form and onto boot file names, and looks them up in
 * knownDiscs. normalizeSerial drops separators and lowers nothing but upper-cases letters,
 * stopping at ';'; bootNameForSerial builds a boot name from that form.
 */
#include "core/disc/known_discs.h"

namespace zevrik {

std::string normalizeSerial(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ';') break;
        if (c == ' ' || c == '-' || c == '.' || c == '_') continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

std::string bootNameForSerial(std::string_view serial) {
    const std::string n = normalizeSerial(serial);
    // "SLUS-00594" normalizes to "SLUS00594" and yields "SLUS" + "_" + "005" + "." + "94", that is
    // "SLUS_005.94"; the first four characters come from the serial as given.
    if (n.size() < 7) return n;
    return std::string(serial.substr(0, 4)) + "_" + n.substr(4, 3) + "." + n.substr(7);
}

std::vector<std::string> knownBootNames() {
    std::vector<std::string> names;
    names.reserve(knownDiscs.size());
    for (const KnownDisc& disc : knownDiscs) names.push_back(bootNameForSerial(disc.serial));
    return names;
}

DiscInfo identifyDisc(std::string_view text) {
    DiscInfo info;
    const std::string key = normalizeSerial(text);
    // The first catalog entry with the same normalized serial wins; with none, found stays false.
    for (const KnownDisc& disc : knownDiscs) {
        if (normalizeSerial(disc.serial) != key) continue;
        info.found = true;
        info.serial = disc.serial;
        info.bootName = bootNameForSerial(disc.serial);
        info.region = disc.region;
        info.edition = disc.edition;
        info.discNumber = static_cast<int32_t>(disc.discNumber);
        break;
    }
    return info;
}

}  // namespace zevrik
