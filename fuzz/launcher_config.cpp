// The launcher's launcher.json, read as the launcher reads it (valid UTF-8,
// then the reader's rules) and written back: a configuration that was read
// writes a text that reads back to the same configuration.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/launcher_config.h"
#include "launcher/utf8_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!launcher::isValidUtf8(text)) return 0;
    const auto config = launcher::parseLauncherConfig(text);
    if (!config) return 0;
    if (config->games.empty()) std::abort();
    const std::string written = launcher::launcherConfigText(*config);
    const auto again = launcher::parseLauncherConfig(written);
    if (!again || launcher::launcherConfigText(*again) != written) std::abort();
    return 0;
}
