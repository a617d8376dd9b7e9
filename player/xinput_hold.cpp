#include "player/xinput_hold.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zevrik {

void holdXInputLoaded() {
#ifdef _WIN32
    // Loaded once and never freed.
    [[maybe_unused]] static const HMODULE held = LoadLibraryW(L"XInput1_4.dll");
#endif
}

}  // namespace zevrik
