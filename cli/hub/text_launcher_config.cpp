// Loading and saving the hub settings of the text launcher.

#include <filesystem>
#include <iostream>

#include "cli/hub/hub_config_file.h"
#include "cli/hub/text_launcher.h"
#include "core/util/file_read.h"
#include "core/util/utf8_path.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

bool isLeadingBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xEF || c == 0xBB || c == 0xBF;
}

}  // namespace

bool TextLauncher::initialize() {
    loadConfig(kHubConfigFileName);
    initialized = true;
    return true;
}

bool TextLauncher::loadConfig(const std::string& path) {
    const fs::path file = pathFromUtf8(path);
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) return saveConfig(path);
    if (ec) {
        // Something is there but cannot be looked at: it is not ours to replace.
        std::cerr << "[Launcher] Cannot inspect " << path << " (" << ec.message() << "); keeping current settings.\n";
        kept_ = KeptConfigFile{path, ec.message()};
        return false;
    }
    // A folder, a device or a pipe of that name, or a file that cannot be
    // opened or is far too large, is not read; nor is it ever replaced.
    std::string text;
    std::string reason;
    uint64_t size = 0;
    switch (readRegularFile(file, kMaxConfigFileSize, text, &size, &reason)) {
    case FileReadStatus::Read:
        break;
    case FileReadStatus::Missing:
        return saveConfig(path);
    case FileReadStatus::TooLarge:
        std::cerr << "[Launcher] Invalid " << path << " (" << size << " bytes, too large for a configuration); keeping current settings.\n";
        [[fallthrough]];
    case FileReadStatus::NotRegular:
    case FileReadStatus::Failed:
        kept_ = KeptConfigFile{path, reason};
        return false;
    }

    HubSettings fresh;
    size_t first = 0;
    while (first < text.size() && isLeadingBlank(static_cast<unsigned char>(text[first]))) ++first;
    if (first < text.size() && text[first] == '{') {
        std::string error;
        const std::optional<JsonValue> document = parseJson(text, &error);
        if (!document) {
            std::cerr << "[Launcher] Invalid " << path << " (" << error << "); keeping current settings.\n";
            kept_ = KeptConfigFile{path, ""};
            return false;
        }
        const uint64_t count = readHubSettingsJson(*document, fresh);
        if (count != 0) {
            std::cerr << "[Launcher] Ignored " << count << " invalid entr" << (count == 1 ? "y" : "ies") << " in "
                      << path << "\n";
        }
        settings = std::move(fresh);
        kept_ = KeptConfigFile{};
        return true;
    }

    // The older key=value form. A text with no such line at all (another
    // program's file, a JSON document with something in front of it) is no
    // older configuration: it is left alone.
    const bool blank = first == text.size();
    if (!blank && !hasLegacyConfigLines(text)) {
        std::cerr << "[Launcher] Invalid " << path
                  << " (neither JSON nor key=value lines); keeping current settings.\n";
        kept_ = KeptConfigFile{path, ""};
        return false;
    }
    if (!blank) {
        std::string error;
        if (!backupConfigFile(path, error)) {
            std::cerr << "[Launcher] Not migrating " << path << ": " << error << "\n";
            kept_ = KeptConfigFile{path, ""};
            return false;
        }
    }
    HubSettings migrated = settings;
    parseLegacyConfig(text, migrated);
    std::cout << "[Launcher] Migrated legacy config to JSON: " << path << "\n";
    if (!blank) std::cout << "[Launcher] The original is kept as " << path << ".bak\n";
    settings = std::move(migrated);
    kept_ = KeptConfigFile{};
    return saveConfig(path);
}

bool TextLauncher::saveConfig(const std::string& path) {
    std::string error;
    if (!writeHubConfigFile(settings, path, kept_, error)) {
        std::cerr << "[Launcher] Could not save " << path << ": " << error << "\n";
        return false;
    }
    if (kept_.keepsCopyOf(path)) {
        std::cout << "[Launcher] The earlier " << path << " is kept as " << path << ".bak\n";
        kept_ = KeptConfigFile{};
    }
    return true;
}

}  // namespace zevrik
