// The hub's configuration readers: the text as zevrik_config.json (settings
// and the "input" object's profiles) and as the older key=value form. The
// settings and profiles read, written back and read again, reject nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/hub/hub_settings.h"
#include "cli/hub/input_profile.h"
#include "core/util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zevrik::HubSettings legacy;
    zevrik::parseLegacyConfig(text, legacy);

    const auto root = zevrik::parseJson(text);
    if (!root) return 0;
    zevrik::HubSettings settings;
    zevrik::readHubSettingsJson(*root, settings);
    zevrik::HubSettings again;
    if (zevrik::readHubSettingsJson(zevrik::hubSettingsToJson(settings), again) != 0) std::abort();

    zevrik::InputProfileList profiles;
    zevrik::defaultInputProfiles(profiles);
    const auto input = root->members.find("input");
    zevrik::readInputProfiles(profiles, input == root->members.end() ? *root : input->second);
    zevrik::JsonValue written;
    zevrik::writeInputProfiles(profiles, written);
    zevrik::InputProfileList reread;
    if (zevrik::readInputProfiles(reread, written) != 0) std::abort();
    return 0;
}
