// The player's settings.json as the launcher reads, merges and writes it:
// every text it takes gives fields, and the merged document is written as a
// text the launcher reads again; from the second writing on (the first may
// turn numbers JSON cannot hold into null) reading and writing change nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/launcher_config.h"
#include "launcher/settings_merge.h"
#include "launcher/utf8_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!launcher::isValidUtf8(text)) return 0;
    auto doc = launcher::parseSettingsText(text);
    if (!doc) return 0;
    const launcher::LauncherConfig config = launcher::LauncherConfig::defaults();
    const launcher::SettingsFields fields = launcher::readSettingsFields(*doc, config.games.front().serials);
    launcher::mergeSettings(*doc, fields, config);
    const auto once = launcher::parseSettingsText(launcher::settingsText(*doc));
    if (!once) std::abort();
    const std::string written = launcher::settingsText(*once);
    const auto twice = launcher::parseSettingsText(written);
    if (!twice || launcher::settingsText(*twice) != written) std::abort();
    return 0;
}
