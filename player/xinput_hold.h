#pragma once
// Keeps Windows' XInput DLL loaded until the process ends.
//
// SDL loads XInput1_4.dll when its gamepad subsystem starts and frees it in
// SDL_Quit. Wine's XInput (8.0) stops its device thread on that unload by
// waiting for the thread's "done" event, but the thread sets the event and
// only then returns through the DLL's own code: when the unload wins that race
// (on a busy machine) the thread returns into unmapped memory and the process
// dies of an unhandled page fault. With a reference of our own SDL's
// FreeLibrary never unmaps the DLL and the device thread idles until exit.

namespace zevrik {

// Call before SDL_Init with SDL_INIT_GAMEPAD; any number of times. Does
// nothing off Windows, or where XInput1_4.dll is missing.
void holdXInputLoaded();

}  // namespace zevrik
