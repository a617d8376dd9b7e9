/*
 * Starts a player run and takes it down again. startUp reads the command line and the settings
 * file, derives the run parameters (renderer, interpolation rate, scale, aspect, vsync, pacing),
 * then opens SDL, the window, the renderer and the audio stream. bootAndWire boots the disc,
 * recomputes the settings with its serial, and wires cards, mods, patches, the GPU renderer,
 * widescreen and bindings into the Engine before resetting the loop state. shutDown undoes all of
 * this in reverse order, and fail clears the SDL handles after any error once SDL is up;
 * playerMain calls startUp, mainLoop and shutDown in that order.
 */
#include "player/player_run.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "core/bios/hle_bios.h"
#include "core/engine/input_script.h"
#include "core/mods/file_mods.h"
#include "core/mods/text_speed.h"
#include "player/settings_file.h"
#include "player/xinput_hold.h"

namespace zevrik {

namespace fs = std::filesystem;

void applyWindowMode(SDL_Window* window, const std::string& mode) {
    if (!window) return;
    // "fullscreen" takes the desktop mode of the window's own display as its exclusive mode;
    // "borderless" passes a null mode, which SDL treats as desktop fullscreen.
    if (mode == "fullscreen") {
        const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(SDL_GetDisplayForWindow(window));
        SDL_SetWindowFullscreenMode(window, desktop);
        SDL_SetWindowFullscreen(window, true);
    } else if (mode == "borderless") {
        SDL_SetWindowFullscreenMode(window, nullptr);
        SDL_SetWindowFullscreen(window, true);
    } else {
        SDL_SetWindowFullscreen(window, false);
    }
}

// The pacer gets the SDL clock and delay and starts throttled; startUp builds it again once
// --unthrottled is known.
PlayerRun::PlayerRun(Engine& owner)
    : engine(owner),
      pacer([] { return SDL_GetTicksNS(); }, [](uint64_t ns) { SDL_DelayPrecise(ns); }, false) {}

PlayerRun::~PlayerRun() {
    // Normally shutDown has released everything; this covers an early exit.
    for (SDL_Gamepad* pad : gamepads) SDL_CloseGamepad(pad);
    gamepads.clear();
}

// Quits SDL if it was started and only forgets the handles, so a later shutDown or the destructor
// finds nothing to release. Returning `code` lets callers write `return fail(1)`.
int PlayerRun::fail(int code) {
    if (sdlStarted) SDL_Quit();
    sdlStarted = false;
    window = nullptr;
    renderer = nullptr;
    audio = nullptr;
    texture = nullptr;
    spareTexture = nullptr;
    return code;
}

int PlayerRun::startUp(int argc, char** argv) {
    if (!parseCommandLine(argc, argv, options)) {
        std::fputs(playerUsageText(), stderr);
        return 1;
    }

    // Settings: the file named on the command line, else the per-user one.
    settingsPath = options.settings;
    // SDL_GetPrefPath returns an allocated string to free with SDL_free, or null; then prefPath
    // stays empty and without --settings only the defaults are used.
    if (char* pref = SDL_GetPrefPath("Zevrik", "Zevrik")) {
        prefPath = pref;
        SDL_free(pref);
    }
    if (settingsPath.empty() && !prefPath.empty()) settingsPath = prefPath + "settings.json";
    WarningList warnings;
    loaded = settingsPath.empty() ? defaultSettings() : loadSettingsFile(settingsPath, &warnings);
    for (const std::string& line : warnings) std::fprintf(stderr, "[settings] %s\n", line.c_str());
    // An empty serial applies no per-disc entry; bootAndWire builds `disc` again once the serial
    // is known.
    run = applyCommandLine(loaded, options, "");

    gpu = run.renderer == "gpu";
    // A target above 60 turns interpolation on at that rate (120 gives 120); 60 or below gives 0.
    interpRate = run.fps_target > 60 ? run.fps_target : 0;
    int32_t s = run.resolution_scale;
    // The software renderer cannot scale while interpolating, so it falls back to 1; otherwise it
    // is held to 1-4, e.g. 0 ("auto") gives 1 and 6 gives 4. Only the gpu renderer can keep 0
    // here.
    if (interpRate != 0 && s > 1) {
        if (!gpu) {
            std::fprintf(stderr, "[settings] video.resolution_scale %d is ignored while fps_target > 60 (software renderer)\n", s);
            s = 1;
        }
    } else if (!gpu && (s < 1 || s > 4)) {
        std::fprintf(stderr, "[settings] video.resolution_scale %d needs the gpu renderer (software: 1-4)\n", s);
        s = std::clamp(s, 1, 4);
    }
    // 30 stays 30, a rate above 60 is kept, and every other target presents at 60 (45 gives 60).
    presentRate = run.fps_target == 30 ? 30 : (run.fps_target > 60 ? run.fps_target : 60);
    if (!parseAspect(run.widescreen, aspectW, aspectH)) {
        aspectW = 4;
        aspectH = 3;
    }
    // Vsync only applies when the pacer is throttled and no interpolation is running.
    vsync = run.vsync && !options.unthrottled && interpRate == 0;
    windowMode = options.hidden ? "windowed" : run.window_mode;
    // 1 becomes 2 and 20 becomes 16.
    fastForwardFactor = static_cast<uint64_t>(std::clamp(run.fast_forward_max, 2, 16));
    pacer = Pacer([] { return SDL_GetTicksNS(); }, [](uint64_t ns) { SDL_DelayPrecise(ns); }, options.unthrottled);

    // The input script is read before SDL starts, so its failure returns 1 with nothing to
    // release.
    if (!options.inputScript.empty()) {
        size_t line = 0;
        std::string reason;
        if (!readInputScriptFile(options.inputScript, scriptedPresses, line, &reason)) {
            std::fprintf(stderr, "cannot read %s (line %zu)\n", options.inputScript.c_str(), line);
            if (!reason.empty()) std::fprintf(stderr, "%s: %s\n", options.inputScript.c_str(), reason.c_str());
            return 1;
        }
    }

    holdXInputLoaded();
    if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    sdlStarted = true;
    // "Auto" scale for the gpu renderer: the desktop height divided by 240, rounded up and held to
    // 1-9. 1080 gives (1080+239)/240 = 5, and 2160 gives 9. With no desktop mode it is 4.
    if (gpu && s == 0) {
        const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay());
        s = desktop ? std::clamp((desktop->h + 239) / 240, 1, 9) : 4;
    }

    // The window scale or the render scale (at most 4), whichever is larger. With window_scale 2
    // and scale 5 this gives 960 high, and 1280 wide at 4:3.
    const int height = 240 * std::max(run.window_scale, std::min(s, 4));
    const int width = height * aspectW / aspectH;
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
    if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (gpu) {
        // SDL 3.2's GPU render driver stands in for a GPU renderer made for
        // the window: its device is the one the window is claimed for.
        window = SDL_CreateWindow("Zevrik", width, height, flags);
        // The "gpu" render driver is tried first, so that bootAndWire can hand its GPU device to
        // the GpuRenderer; any other driver is the fallback.
        if (window) renderer = SDL_CreateRenderer(window, "gpu");
        if (window && !renderer) renderer = SDL_CreateRenderer(window, nullptr);
    }
    // Either path leaves a window with a renderer, or none. Any half-built pair is destroyed
    // before SDL picks a default pair.
    if (!window || !renderer) {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        if (!SDL_CreateWindowAndRenderer("Zevrik", width, height, flags, &window, &renderer)) {
            std::fprintf(stderr, "SDL_CreateWindowAndRenderer: %s\n", SDL_GetError());
            return fail(1);
        }
    }
    // A refused vsync setting only warns.
    if (!SDL_SetRenderVSync(renderer, vsync ? 1 : 0)) std::fprintf(stderr, "vsync: %s\n", SDL_GetError());
    applyWindowMode(window, windowMode);

    std::printf("[settings] file=%s window=%s x%d integer=%d aspect=%s vsync=%d interp=%d renderer=%s scale=%d "
                "volume=%d mute=%d pause_on_focus_loss=%d\n",
                settingsPath.c_str(), windowMode.c_str(), run.window_scale, run.integer_scaling ? 1 : 0,
                run.aspect.c_str(), vsync ? 1 : 0, interpRate, gpu ? "gpu" : "software", s, run.master_volume,
                run.mute ? 1 : 0, run.pause_on_focus_loss ? 1 : 0);

    // The stream plays 16-bit stereo at 44100 Hz. SDL opens the device paused, so the gain is set
    // first and then playback resumes. Without audio the run goes on, and restoreGain does
    // nothing.
    const SDL_AudioSpec spec = {SDL_AUDIO_S16LE, 2, 44100};
    audio = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    if (audio) {
        restoreGain();
        SDL_ResumeAudioStreamDevice(audio);
    } else {
        std::fprintf(stderr, "no audio: %s\n", SDL_GetError());
    }

    // bootAndWire may lower this again if the gpu renderer fails or rounds the scale.
    scale = s;
    return bootAndWire();
}

int PlayerRun::bootAndWire() {
    engine.init(EngineConfig{});
    std::string bootError;
    if (!engine.bootDisc(options.discPath, &bootError)) {
        std::fprintf(stderr, "cannot boot %s\n", options.discPath.c_str());
        if (!bootError.empty()) std::fprintf(stderr, "%s\n", bootError.c_str());
        return fail(1);
    }

    const std::string serial = engine.discId;
    // Applying the settings again with the serial brings in the per-disc entry, which decides
    // recomp, cards, mods and text speed below.
    disc = applyCommandLine(loaded, options, serial);
    discEntry = gameEntryFor(disc, serial);
    if (options.saveSettings && !settingsPath.empty()) {
        std::string error;
        std::string keptCopy;
        const bool saved = saveSettingsFile(settingsPath, disc, &error, &keptCopy);
        // A non-empty keptCopy means the old file did not parse and was set aside, whether or not
        // the save then succeeded.
        if (!keptCopy.empty()) {
            std::fprintf(stderr, "[settings] %s did not parse: the original is kept as %s\n", settingsPath.c_str(),
                         keptCopy.c_str());
        }
        if (saved) {
            std::printf("[settings] saved %s\n", settingsPath.c_str());
        } else {
            std::fprintf(stderr, "[settings] %s\n", error.c_str());
        }
    }

    // Recompiled code runs only when the disc entry both gives recomp and turns it on. A build
    // with no modules ends the run, and a quantum of 0 becomes 1.
    if (discEntry.recompGiven && discEntry.recomp) {
        const std::span<const RecompModule* const> modules = builtInRecompModules();
        if (modules.empty()) {
            std::fprintf(stderr, "recomp: this build has no recompiled code (configure with "
                                 "-DZVK_RECOMP_GENERATED_DIR=<dir outside the repo>)\n");
            return fail(1);
        }
        engine.recompModules.assign(modules.begin(), modules.end());
        engine.recompQuantum = std::max(options.recompQuantum, uint32_t{1});
        // The boot registered the list it had then (none): the disc's choice
        // is only known now that its serial is, so register again.
        engine.registerRecompModules();
    }

    // An empty path means no card in that slot. Failing to create the parent folder is ignored
    // (ec), but failing to open the card ends the run.
    for (int i = 0; i < 2; ++i) {
        cardPaths[i] = memcardPathFor(disc, discEntry, serial, i);
        if (cardPaths[i].empty()) continue;
        std::error_code ec;
        const fs::path parent = fs::path(cardPaths[i]).parent_path();
        if (!parent.empty()) fs::create_directories(parent, ec);
        std::string error;
        if (!cards[i].open(cardPaths[i], &error)) {
            std::fprintf(stderr, "memcard%d: %s\n", i + 1, error.c_str());
            return fail(1);
        }
    }

    const std::string& mods = discEntry.mods;
    textureHook.dumpFolder = options.textureDump;
    if (!mods.empty()) {
        const auto indexed = static_cast<size_t>(textureHook.loadMods(mods));
        std::printf("[textures] %zu replacement textures indexed from %s\n", indexed, mods.c_str());
    }
    // The hook goes on the GPU only for texture dumps or mods; shutDown uses this flag to take it
    // off again.
    textureHookUsed = !options.textureDump.empty() || !mods.empty();
    if (textureHookUsed) engine.gpu.setTextureHook(&textureHook);

    // The text speed starts at Normal, is replaced by the mod folder's choice, then by the disc
    // entry's text_speed if that parses.
    TextSpeed speed = TextSpeed::Normal;
    if (!mods.empty()) speed = readModTextSpeed(mods, serial);
    if (!discEntry.text_speed.empty()) parseTextSpeed(discEntry.text_speed, speed);
    std::vector<GameplayPatch> patches = buildTextSpeedPatches(serial, speed);
    if (speed != TextSpeed::Normal) {
        if (patches.empty()) {
            std::fprintf(stderr, "[gameplay] text_speed=%s: no patch for disc %s, ignored\n",
                         textSpeedName(speed).c_str(), serial.empty() ? "(unrecognized)" : serial.c_str());
        } else {
            std::printf("[gameplay] text_speed=%s\n", textSpeedName(speed).c_str());
        }
    }
    // The file-mod patches are added after the text-speed patches, and setPatches receives the
    // whole list at once.
    if (!mods.empty()) {
        std::vector<GameplayPatch> filePatches = applyFileMods(engine, fileRedirect, mods);
        if (!filePatches.empty()) {
            std::printf("[files] %zu replacement files from %s\n", filePatches.size(), mods.c_str());
            for (GameplayPatch& patch : filePatches) patches.push_back(std::move(patch));
        }
    }
    engine.setPatches(std::move(patches));

    // The GpuRenderer shares the renderer's GPU device when the renderer exposes one.
    // Interpolation also needs its targets. On failure the scale follows startUp's software rules:
    // 1 while interpolating, else 1-4.
    if (gpu) {
        SDL_GPUDevice* device = nullptr;
        if (renderer) {
            device = static_cast<SDL_GPUDevice*>(SDL_GetPointerProperty(
                SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_GPU_DEVICE_POINTER, nullptr));
        }
        std::string error;
        if (gpuRenderer.init(engine.gpu, static_cast<uint32_t>(scale), error, device) &&
            (interpRate == 0 || gpuRenderer.createInterpTargets(error))) {
            if (!mods.empty()) gpuRenderer.hook = &textureHook;
            // The renderer may settle on another scale than the one asked for, so the player takes
            // its value.
            scale = static_cast<int32_t>(gpuRenderer.scale);
        } else {
            std::fprintf(stderr, "[gpu] renderer unavailable (%s): software renderer\n", error.c_str());
            gpuRenderer.shutdown();
            gpu = false;
            scale = interpRate != 0 ? 1 : std::clamp(scale, 1, 4);
        }
    }
    // The gpu renderer scales by itself, so the emulated GPU keeps scale 1 there and carries the
    // scale only for software.
    engine.gpu.setScale(gpu ? 1 : static_cast<uint32_t>(scale));
    // The check compares cross-products: 4:3 gives 12 = 12 and is skipped, while 16:9 gives 48
    // against 36 and calls setWidescreen(36, 48).
    if (aspectW * 3 != aspectH * 4) {
        engine.setWidescreen(4 * aspectH, 3 * aspectW);
        std::printf("[video] widescreen %d:%d\n", aspectW, aspectH);
    }

    engine.scriptedPresses = scriptedPresses;
    directAllowed = true;
    // Only slots with a path are attached, to both the Engine and the HLE BIOS; shutDown clears
    // both.
    for (int i = 0; i < 2; ++i) {
        if (cardPaths[i].empty()) continue;
        engine.memoryCards[i] = &cards[i];
        engine.hleBios->cards[i] = &cards[i];
    }
    std::vector<std::string> bindingWarnings;
    keyBindings = resolveKeyBindings(run.keyboard, bindingWarnings);
    padBindings = resolveGamepadBindings(run.gamepad, bindingWarnings);
    for (const std::string& line : bindingWarnings) std::fprintf(stderr, "%s\n", line.c_str());

    gamepads.clear();
    dropCapturedFrames();
    // The command log is recorded only while interpolating, for the interpolator's pictures.
    engine.gpu.commandLog = interpRate != 0 ? &packetLog : nullptr;
    synthesizedPictures = synthesisNs = 0;
    pacer.restart();
    quit = false;
    paused = false;
    stats = Stats{};
    stats.windowStartNs = SDL_GetTicksNS();
    saveFolder = disc.save_dir.empty() ? prefPath : disc.save_dir;
    slot = 0;
    recorder = InputRecorder{};
    titleNoticeDeadline = 0;
    fastForwardFrames = 0;
    return 0;
}

int PlayerRun::shutDown() {
    // The recording's header length is the frame counter reached.
    writeRecording(engine.frameCounter);
    if (synthesizedPictures > 0) {
        std::printf("[interp] %llu synthesized pictures, %.3f ms each\n",
                    static_cast<unsigned long long>(synthesizedPictures),
                    static_cast<double>(synthesisNs) / 1e6 / static_cast<double>(synthesizedPictures));
    }
    std::printf("[SDL] frames=%llu non-black=%llu audio_samples=%llu\n",
                static_cast<unsigned long long>(engine.frameCounter),
                static_cast<unsigned long long>(nonBlackPictures),
                static_cast<unsigned long long>(audioSampleValues));
    // The command log and the GPU renderer are let go before the Engine shuts down, and the
    // texture hook is taken off the GPU.
    engine.gpu.commandLog = nullptr;
    gpuRenderer.shutdown();
    if (textureHookUsed) {
        std::printf("[textures] uploads=%zu dumped=%zu replaced=%zu\n", textureHook.uploads.size(),
                    static_cast<size_t>(textureHook.dumpedCount), static_cast<size_t>(textureHook.replacedCount));
        engine.gpu.setTextureHook(nullptr);
        textureHookUsed = false;
    }
    // Cards are flushed while still attached, then detached from both holders.
    if (!engine.flushMemoryCards()) std::fprintf(stderr, "a memory card could not be written\n");
    for (int i = 0; i < 2; ++i) {
        engine.memoryCards[i] = nullptr;
        engine.hleBios->cards[i] = nullptr;
    }
    // The redirect dies with this run; the process-wide Engine reads the disc
    // itself again.
    if (engine.sectorSourceOverride == &fileRedirect) {
        engine.sectorSourceOverride = nullptr;
        if (engine.cdrom) engine.cdrom->source = &engine.discSectorSource;
    }
    engine.shutdown();

    // SDL objects go in reverse order of creation: textures, audio stream, renderer, window, and
    // then SDL_Quit.
    for (SDL_Gamepad* pad : gamepads) SDL_CloseGamepad(pad);
    gamepads.clear();
    if (texture) SDL_DestroyTexture(texture);
    if (spareTexture) SDL_DestroyTexture(spareTexture);
    texture = spareTexture = nullptr;
    if (audio) SDL_DestroyAudioStream(audio);
    audio = nullptr;
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    if (sdlStarted) SDL_Quit();
    sdlStarted = false;
    std::fflush(stdout);
    return 0;
}

void PlayerRun::restoreGain() {
    // Muting gives gain 0; otherwise the volume is a percentage, so 80 gives 0.8.
    if (audio) SDL_SetAudioStreamGain(audio, run.mute ? 0.0f : static_cast<float>(run.master_volume) / 100.0f);
}

int playerMain(int argc, char** argv) {
    PlayerRun playerRun(Engine::instance());
    // Every failing startUp path has either not started SDL or has gone through fail, so it
    // returns at once.
    if (const int code = playerRun.startUp(argc, argv)) return code;
    playerRun.mainLoop();
    return playerRun.shutDown();
}

}  // namespace zevrik
