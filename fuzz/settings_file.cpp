// The player's settings.json reader and writer: whatever the text, reading
// gives settings and warnings, and what the writer makes of them reads back
// to the same file text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "player/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zevrik::WarningList warnings;
    const zevrik::PlayerSettings settings = zevrik::readSettings(text, &warnings);
    const std::string written = zevrik::writeSettings(settings);
    zevrik::WarningList again;
    const zevrik::PlayerSettings reread = zevrik::readSettings(written, &again);
    if (reread.fileNotParsed || zevrik::writeSettings(reread) != written) std::abort();
    return 0;
}
