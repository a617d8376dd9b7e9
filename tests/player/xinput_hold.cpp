// The Windows test program keeps the XInput DLL loaded from start to end.
//
// SDL loads XInput1_4.dll when its gamepad subsystem starts and frees it in
// SDL_Quit. Wine's XInput (8.0) stops its device thread on that unload by
// waiting for the thread's "done" event, but the thread sets the event and
// only then returns through the DLL's own code: when the unload wins that race
// (often on a busy two-core machine) the thread returns into unmapped memory
// and the whole program dies of an unhandled page fault, some tests later.
// These tests start and stop SDL's gamepad subsystem many times in one
// process, so they hold a reference of their own: SDL's FreeLibrary then never
// unmaps the DLL and the device thread idles until the process ends.
#ifdef _WIN32

#include <windows.h>

namespace {

[[maybe_unused]] const HMODULE heldXInput = LoadLibraryW(L"XInput1_4.dll");

}  // namespace

#endif
