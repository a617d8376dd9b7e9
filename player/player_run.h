#pragma once
// One run of the player: everything that lives from start-up to shutdown,
// the main loop that runs one emulated frame per iteration, and the pictures
// it presents. playerMain drives it: startUp, mainLoop, shutDown.
//
// player_run.cpp      start-up, shutdown, window mode
// player_loop.cpp     events, pad word, frame, audio, pacing, statistics
// player_present.cpp  one picture: conversion, dumps, texture, screenshot
// player_state.cpp    state slots, a loaded state, input recording

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/hw/memory_card.h"
#include "core/mods/file_redirect.h"
#include "core/mods/vram_texture_hook.h"
#include "player/frame_interpolator.h"
#include "player/gpu/gpu_renderer.h"
#include "player/input_recorder.h"
#include "player/pacer.h"
#include "player/pad_input.h"
#include "player/player_options.h"
#include "player/picture.h"
#include "player/player_settings.h"

namespace zevrik {

// "fullscreen" (desktop mode of the window's display), "borderless" (desktop
// fullscreen) or anything else (windowed).
void applyWindowMode(SDL_Window* window, const std::string& mode);

// The whole life of zevrik_sdl; its result is the exit code.
int playerMain(int argc, char** argv);

class PlayerRun {
public:
    static constexpr uint64_t kAudioQueueLimit = 44100;  // bytes
    static constexpr uint32_t kPauseWaitMs = 16;
    static constexpr uint64_t kTitleNoticeNs = 3000000000ull;
    static constexpr uint64_t kStatsWindow = 60;

    explicit PlayerRun(Engine& engine);
    ~PlayerRun();
    PlayerRun(const PlayerRun&) = delete;
    PlayerRun& operator=(const PlayerRun&) = delete;

    // 0 when the run is ready for the main loop, else the exit code (1).
    int startUp(int argc, char** argv);
    // The part of startUp from the Engine on: boots the disc and wires cards,
    // mods, text speed, patches, scale, widescreen, presses and bindings into
    // the Engine. Needs the options and settings of startUp, not SDL; 0 or 1.
    int bootAndWire();
    void mainLoop();
    // Writes the closing lines and releases everything; returns 0.
    int shutDown();

    // ---- loop pieces (player_loop.cpp)
    // Handles every pending SDL event.
    void pollEvents();
    void handleEvent(const SDL_Event& event);
    // One iteration of the main loop; false when the loop ends.
    bool iterate();
    // True while the loop should go on.
    bool running() const;
    // A notice for the user: "<tag> <notice>" on stderr, and the notice in
    // the window title for three seconds. showStatus is the state slots' one.
    void showNotice(const char* tag, const std::string& notice);
    void showStatus(const std::string& notice);
    // Tells the user once when a card's file could not be saved, and again
    // only when the reason changes (the Engine keeps trying at every frame).
    void noticeCardFailures();
    // A state was loaded into the Engine: frames captured before it are
    // dropped, so in-between pictures wait for two new captures.
    void dropCapturedFrames();

    // ---- state slots and recording (player_state.cpp)
    std::string slotPath() const;
    void saveSlot();   // F5
    void loadSlot();   // F8
    // The one place that handles a state just loaded into the Engine while
    // the frame counter read `framesBefore`: whatever still belongs to the
    // frames before it (queued audio, pacing, held recorded presses) is let go.
    void stateLoaded(uint64_t framesBefore);
    // Recording of the frame about to run, with the pad word of the keyboard
    // and gamepads; flushes the file every 600 frames. Only with --record-input.
    void recordFrame(uint16_t padWord);
    // Rewrites the recording (nothing without --record-input); `frames` is the
    // replay length written in its header.
    void writeRecording(uint64_t frames);

    // ---- pictures (player_present.cpp)
    // Present `index` of frame `frame`, at `phase` of the frame (0 to 1).
    void presentPicture(size_t index, uint64_t frame, double phase, bool lastOfFrame);
    // The GPU renderer's part of one picture of `display` from target
    // `source` (GpuRenderer::kSource*); false when the picture stays on the
    // GPU (direct) and the software texture is not used.
    bool presentGpuPicture(const GpuRenderer::Display& display, int source, bool gpuPath, bool disabled,
                           bool allowDirect, PictureRect destination);
    bool wideAspect() const;

    Engine& engine;
    PlayerOptions options;
    std::string settingsPath;
    std::string prefPath;
    PlayerSettings loaded;
    PlayerSettings run;
    PlayerSettings disc;
    GameEntry discEntry;
    MemoryCard cards[2];
    std::string cardPaths[2];
    std::string noticedCardErrors[2];  // the write failures the user was told of
    std::vector<ScriptedPress> scriptedPresses;
    VramTextureHook textureHook;
    bool textureHookUsed = false;  // dumps or mod textures: attached to the GPU
    FileRedirect fileRedirect;     // the Engine reads through it while file mods are placed
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_AudioStream* audio = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    // The texture of the picture before: pictures go to the two in turn, so
    // filling one never waits for the renderer to finish drawing the other.
    SDL_Texture* spareTexture = nullptr;
    int spareWidth = 0;
    int spareHeight = 0;
    bool textureFailed = false;  // reported once
    std::vector<KeyBinding> keyBindings;
    std::vector<GamepadBinding> padBindings;
    std::vector<SDL_Gamepad*> gamepads;
    std::string saveFolder;
    int slot = 0;
    InputRecorder recorder;
    GpuRenderer gpuRenderer;     // live only with the gpu renderer
    bool directAllowed = true;   // until the window cannot take a direct picture
    bool presentedDirect = false;  // the last picture went to the window's swapchain

    // Derived run parameters.
    bool gpu = false;
    int32_t interpRate = 0;
    int32_t presentRate = 60;
    int32_t scale = 1;
    int aspectW = 4;
    int aspectH = 3;
    bool vsync = false;
    std::string windowMode;
    uint64_t fastForwardFactor = 4;
    bool sdlStarted = false;

    // Loop state.
    bool quit = false;
    bool paused = false;
    uint64_t fastForwardFrames = 0;
    uint64_t titleNoticeDeadline = 0;
    bool frameWide = false;
    std::vector<int16_t> samples;
    std::vector<uint32_t> picture;
    // The live VRAM picture that `picture` and the software texture hold, so
    // an unchanged one is neither converted nor uploaded again. A null
    // source: nothing to reuse.
    struct ShownPicture {
        const std::vector<uint16_t>* source = nullptr;
        uint64_t vramVersion = 0;
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t w = 0;
        uint32_t h = 0;
        uint32_t scale = 0;
        bool rgb24 = false;
        bool disabled = false;
        bool operator==(const ShownPicture&) const = default;
    };
    ShownPicture shownPicture;
    std::vector<double> presents;        // phases of this frame's pictures
    std::vector<uint32_t> statsPicture;  // --stats: the live picture, hashed
    Pacer pacer;
    // Frame interpolation, while the interpolation rate is non-zero: the
    // GPU's command log and the interpolator.
    std::vector<uint32_t> packetLog;
    FrameInterpolator interpolator;
    uint64_t synthesizedPictures = 0;
    uint64_t synthesisNs = 0;

    // Statistics: the first three always, the rest with --stats.
    uint64_t nonBlackPictures = 0;
    uint64_t audioSampleValues = 0;
    struct Stats {
        uint64_t frameNs = 0;
        uint64_t windowStartNs = 0;
        uint32_t flips = 0;
        uint32_t distinct = 0;
        uint32_t pairs = 0;          // captures that completed a pair of frames
        uint32_t interpPairs = 0;    // of those, the pairs that can be interpolated
        uint64_t previousHash = 0;
        bool havePreviousHash = false;
        uint32_t previousStart = 0;
        bool havePreviousStart = false;
        uint64_t lastPresentNs = 0;
        bool haveLastPresent = false;
        uint32_t gaps = 0;
        double gapMin = 1e9;
        double gapMax = 0;
        double gapSum = 0;
        double gapSquares = 0;
        uint64_t gpuNs = 0;
        uint32_t maxDraws = 0;
    } stats;

private:
    void statsAfterFrame();
    void statsAfterPresent();
    void restoreGain();
    int fail(int code);
};

}  // namespace zevrik
