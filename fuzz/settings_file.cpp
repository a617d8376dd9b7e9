// The player's settings.json reader and writer: whatever the text, reading
// gives settings and warnings; the written file reads back without a parse
// failure, and from its second writing on (the first may round numbers that
// are not whole to 9 significant digits) reading and writing change nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "player/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zevrik::WarningList warnings;
    const zevrik::PlayerSettings settings = zevrik::readSettings(text, &warnings);
    const zevrik::PlayerSettings once = zevrik::readSettings(zevrik::writeSettings(settings), nullptr);
    if (once.fileNotParsed) std::abort();
    const std::string written = zevrik::writeSettings(once);
    const zevrik::PlayerSettings twice = zevrik::readSettings(written, nullptr);
    if (twice.fileNotParsed || zevrik::writeSettings(twice) != written) std::abort();
    return 0;
}
