/*
 * Keeps a window configuration and logs the display surface it stands for, without creating any
 * native window or context.
 */
#include "cli/selftest/window_context.h"

#include "cli/program_info.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {
constexpr const char* kChannel = "WINDOW";
}  // namespace

WindowContext::WindowContext() {
    // These defaults last only until initialize, which replaces the whole configuration.
    config.title = std::string(kTargetGame) + " - Zevrik";
    config.width = 1280;
    config.height = 960;
    config.fullscreen = false;
    config.resizable = true;
}

// The initialised check in shutdown means a destructor run after an explicit shutdown logs nothing
// a second time.
WindowContext::~WindowContext() { shutdown(); }

bool WindowContext::initialize(const WindowConfig& windowConfig) {
    config = windowConfig;
    if (config.headless) {
        logInfo(kChannel, "WindowContext initialized in headless mode (virtual surface).");
    } else {
        logInfo(kChannel, "Initializing display surface: " + std::to_string(config.width) + "x" +
                              std::to_string(config.height) + " Title: " + config.title);
    }
    // initialize always succeeds and can be called again to replace the configuration.
    initialised = true;
    return true;
}

void WindowContext::shutdown() {
    if (!initialised) return;
    logInfo(kChannel, "Shutting down WindowContext.");
    initialised = false;
    nativeWindow = nullptr;
    nativeContext = nullptr;
}

}  // namespace zevrik
