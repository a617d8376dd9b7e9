#include "player/xinput_hold.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zevrik {

void holdXInputLoaded() {
#ifdef _WIN32
    // Loaded once, from the system folder only, and never freed.
    [[maybe_unused]] static const HMODULE held =
        LoadLibraryExW(L"XInput1_4.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
#endif
}

}  // namespace zevrik
