#pragma once
// A window that is never opened: it keeps its configuration and logs what a
// real one would do, so the presentation side can be exercised headless.

#include <cstdint>
#include <string>

namespace zevrik {

struct WindowConfig {
    std::string title;
    uint32_t width = 0;
    uint32_t height = 0;
    bool fullscreen = false;  // kept, not read
    bool resizable = false;   // kept, not read
    bool headless = false;
};

class WindowContext {
public:
    WindowContext();
    ~WindowContext();
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    bool initialize(const WindowConfig& windowConfig);
    void shutdown();

    WindowConfig config;
    bool initialised = false;
    void* nativeWindow = nullptr;   // always null here
    void* nativeContext = nullptr;  // always null here
};

}  // namespace zevrik
