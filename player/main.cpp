// zevrik_sdl: plays one disc image in a window.
#define SDL_MAIN_HANDLED
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

#include "player/player_run.h"

// SDL passes the arguments on to playerMain (on Windows it reads the
// process command line itself).
int main(int argc, char** argv) { return SDL_RunApp(argc, argv, zevrik::playerMain, nullptr); }
