/*
 * Runs the player's main loop. Each pass polls SDL events, reads the pad, runs one emulated frame,
 * feeds audio, captures frames for interpolation, and presents zero or more pictures, each
 * followed by a paced step. Event handling changes state held in PlayerRun, such as quit, paused,
 * slot, window mode and the open gamepads, and iterate reads that state later in the same pass.
 * Title-bar notices expire after a deadline, and optional statistics gather per frame and per
 * present and print once per stats window.
 */
#include "player/player_run.h"

#include <cmath>

#include "core/util/hash.h"
#include "player/picture.h"
#include "player/state_slots.h"

namespace zevrik {

// The loop stops when the engine leaves the Running state or, with a --frames limit, once the
// frame counter reaches that limit; a limit of 0 means no limit.
bool PlayerRun::running() const {
    return engine.state == EngineState::Running && (options.frames == 0 || engine.frameCounter < options.frames);
}

void PlayerRun::mainLoop() {
    while (running() && iterate()) {
    }
}

void PlayerRun::showNotice(const char* tag, const std::string& notice) {
    std::fprintf(stderr, "%s %s\n", tag, notice.c_str());
    // iterate checks this deadline and puts the plain title back once it passes.
    if (window) SDL_SetWindowTitle(window, ("Zevrik - " + notice).c_str());
    titleNoticeDeadline = SDL_GetTicksNS() + kTitleNoticeNs;
}

void PlayerRun::showStatus(const std::string& notice) { showNotice("[state]", notice); }

void PlayerRun::noticeCardFailures() {
    for (size_t i = 0; i < std::size(cards); ++i) {
        const std::string& error = cards[i].writeError;
        // Each card's last seen error is remembered, so a failure is reported once when it appears
        // or changes rather than on every frame. An error that clears only updates the record.
        if (error == noticedCardErrors[i]) continue;
        noticedCardErrors[i] = error;
        if (!error.empty()) {
            showNotice("[memcard]", "memory card " + std::to_string(i + 1) + " could not be saved: " + error);
        }
    }
}

void PlayerRun::dropCapturedFrames() {
    packetLog.clear();
    interpolator.reset();
}

void PlayerRun::pollEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
}

void PlayerRun::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_EVENT_QUIT:
        quit = true;
        break;
    case SDL_EVENT_KEY_DOWN: {
        const SDL_Scancode code = event.key.scancode;
        const bool repeat = event.key.repeat;
        if (code == SDL_SCANCODE_ESCAPE) {
            quit = true;
        } else if (code == SDL_SCANCODE_RETURN && (event.key.mod & SDL_KMOD_ALT) && !repeat && !options.hidden) {
            const bool fullscreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
            if (fullscreen) windowMode = "windowed";
            else windowMode = run.window_mode == "windowed" ? "borderless" : run.window_mode;
            applyWindowMode(window, windowMode);
        } else if (code == SDL_SCANCODE_F5 && !repeat) {
            saveSlot();
        } else if (code == SDL_SCANCODE_F8 && !repeat) {
            loadSlot();
        } else if (code == SDL_SCANCODE_F6 || code == SDL_SCANCODE_F7) {
            slot = code == SDL_SCANCODE_F6 ? previousStateSlot(slot) : nextStateSlot(slot);
            showStatus("slot " + std::to_string(slot));
        }
        break;
    }
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        if (run.pause_on_focus_loss) {
            paused = true;
            if (audio) {
                // Zero gain plus an emptied queue keeps stale samples from playing during the
                // pause; restoreGain brings the volume back when focus returns.
                SDL_SetAudioStreamGain(audio, 0.0f);
                SDL_ClearAudioStream(audio);
            }
        }
        break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
        if (paused) {
            paused = false;
            restoreGain();
            // Moving the deadline to now keeps the time spent paused from counting as lag for the
            // pacer.
            pacer.restart();
        }
        break;
    case SDL_EVENT_GAMEPAD_ADDED:
        addGamepad(gamepads, event.gdevice.which);
        break;
    case SDL_EVENT_GAMEPAD_REMOVED:
        removeGamepad(gamepads, event.gdevice.which);
        break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
        const int32_t button = event.gbutton.button;
        // Every button press is printed with its SDL name, and a hint is added when no binding
        // uses that button, so users can find the names to put in their settings.
        const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
        std::printf("[pad] %s%s\n", name ? name : "",
                    gamepadButtonBound(padBindings, button) ? ""
                                                            : " (not mapped; see input.gamepad in docs/SETTINGS.md)");
        break;
    }
    default:
        break;
    }
}

bool PlayerRun::iterate() {
    pollEvents();
    // While paused, the loop only polls events and sleeps, so there is no emulation, audio or
    // present, and the frame counter does not move.
    if (paused) {
        SDL_Delay(kPauseWaitMs);
        return !quit;
    }

    int keyCount = 0;
    const bool* keys = SDL_GetKeyboardState(&keyCount);
    const uint16_t padWord = buildPadWord(keys, keyCount, keyBindings, gamepads, padBindings);
    // The pad word is stored on the engine before runFrame so the frame sees this pass's input.
    engine.livePadBits = padWord;
    const bool fastForward = fastForwardHeld(keys, keyCount, gamepads);

    if (titleNoticeDeadline != 0 && SDL_GetTicksNS() > titleNoticeDeadline) {
        if (window) SDL_SetWindowTitle(window, "Zevrik");
        titleNoticeDeadline = 0;
    }
    // While fast-forward is held, frames are paced at a fraction of the normal period.
    const uint64_t period = fastForward ? kFramePeriodNs / fastForwardFactor : kFramePeriodNs;

    recordFrame(padWord);
    const uint64_t frameStart = SDL_GetTicksNS();
    engine.runFrame();
    stats.frameNs += SDL_GetTicksNS() - frameStart;
    noticeCardFailures();

    engine.spu.takeSamples(samples);
    audioSampleValues += samples.size();
    if (audio && !samples.empty() && !fastForward) {
        // When the host queue holds more than kAudioQueueLimit, it is emptied before new data goes
        // in, which bounds latency at the cost of a gap. During fast-forward, samples are still
        // taken from the SPU, so they do not pile up, but they are not queued.
        if (SDL_GetAudioStreamQueued(audio) > static_cast<int>(kAudioQueueLimit)) SDL_ClearAudioStream(audio);
        SDL_PutAudioStreamData(audio, samples.data(), static_cast<int>(samples.size() * sizeof(int16_t)));
    }

    frameWide = wideAspect();
    // Capture happens only when an interpolation rate is set. A pair is counted once the
    // interpolator is ready for this frame, and interpPairs counts those it marks pairable.
    if (interpRate != 0 && interpolator.captureFrame(packetLog, engine.gpu, engine.frameCounter)) {
        if (gpu) gpuRenderer.markFrame();
        if (interpolator.ready(engine.frameCounter)) {
            ++stats.pairs;
            stats.interpPairs += interpolator.pairable ? 1 : 0;
        }
    }
    if (options.stats) statsAfterFrame();

    const uint64_t frame = engine.frameCounter;
    const bool limitReached = options.frames != 0 && frame >= options.frames;
    if (fastForward) {
        ++fastForwardFrames;
        // During fast-forward only every fastForwardFactor-th frame is presented; the others just
        // advance the pacer. The frame that reaches the --frames limit is always presented.
        if (fastForwardFrames % fastForwardFactor != 0 && !limitReached) {
            pacer.step(period);
            return !quit;
        }
    }

    presentSchedule(presentRate, frame, presents);
    // A frame with no scheduled present, such as every odd frame at 30 Hz, still presents once at
    // phase 0 on the GPU renderer, or when the last frame must be kept for a screenshot.
    if (presents.empty() && (gpu || (limitReached && !options.screenshot.empty()))) presents.push_back(0.0);
    if (presents.empty()) {
        pacer.step(period);
    } else {
        // Each present advances the pacer by its share of the frame period, so at 120 Hz each of
        // the two presents waits half of kFramePeriodNs.
        const uint64_t step = presentStepNs(period, presentRate);
        for (size_t i = 0; i < presents.size(); ++i) {
            presentPicture(i, frame, presents[i], i + 1 == presents.size());
            pacer.step(step);
            if (options.stats) statsAfterPresent();
            if (renderer && !presentedDirect) SDL_RenderPresent(renderer);
        }
    }
    return !quit;
}

void PlayerRun::statsAfterFrame() {
    const Gpu& g = engine.gpu;
    // A display size of zero falls back to 320 x 240, so the hash still covers a picture.
    const uint32_t w = g.displayWidth ? g.displayWidth : 320;
    const uint32_t h = g.displayHeight ? g.displayHeight : 240;
    vramToRgba(g.vram, g.displayX, g.displayY, w, h, g.display24Bit != 0, statsPicture, 1);
    // A hash of the converted display area counts frames whose picture differs from the previous
    // one. The display start, packed with x in the low half and y in the high half, separately
    // counts flips.
    const uint64_t hash = fnv1a64(statsPicture.data(), statsPicture.size() * sizeof statsPicture[0]);
    if (!stats.havePreviousHash || hash != stats.previousHash) ++stats.distinct;
    stats.previousHash = hash;
    stats.havePreviousHash = true;
    const uint32_t start = g.displayX | (uint32_t{g.displayY} << 16);
    if (!stats.havePreviousStart || start != stats.previousStart) ++stats.flips;
    stats.previousStart = start;
    stats.havePreviousStart = true;

    // Statistics are reported once every kStatsWindow frames, and the counters are then reset for
    // the next window.
    if (engine.frameCounter % kStatsWindow != 0) return;
    const uint64_t now = SDL_GetTicksNS();
    std::printf("[stats] f=%llu flips/s=%u pictures/s=%u interp_pairs=%u/%u %ux%u%s frame_ms=%.2f",
                static_cast<unsigned long long>(engine.frameCounter), stats.flips, stats.distinct, stats.interpPairs,
                stats.pairs,
                static_cast<unsigned>(g.displayWidth), static_cast<unsigned>(g.displayHeight),
                g.display24Bit ? " 24bpp" : "", static_cast<double>(stats.frameNs) / 6e7);
    std::printf(" wall_ms=%.2f", static_cast<double>(now - stats.windowStartNs) / 6e7);
    if (gpu) std::printf(" gpu_ms=%.2f max_draws=%u", static_cast<double>(stats.gpuNs) / 6e7, stats.maxDraws);
    if (stats.gaps > 0) {
        // The variance comes from the running sum and sum of squares as mean of squares minus
        // squared mean, and is clamped at zero before the square root to absorb rounding.
        const double mean = stats.gapSum / stats.gaps;
        const double variance = stats.gapSquares / stats.gaps - mean * mean;
        std::printf(" presents/s=%u gap_ms=%.2f/%.2f/%.2f sd=%.2f", stats.gaps + 1, stats.gapMin, mean,
                    stats.gapMax, variance > 0 ? std::sqrt(variance) : 0.0);
    }
    std::printf("\n");
    std::fflush(stdout);

    stats.frameNs = 0;
    stats.gpuNs = 0;
    stats.maxDraws = 0;
    stats.windowStartNs = now;
    stats.flips = stats.distinct = 0;
    stats.pairs = stats.interpPairs = 0;
    stats.gaps = 0;
    // gapMin starts high so that the first gap of the window replaces it.
    stats.gapMin = 1e9;
    stats.gapMax = stats.gapSum = stats.gapSquares = 0;
}

void PlayerRun::statsAfterPresent() {
    const uint64_t now = SDL_GetTicksNS();
    // The first present ever has no predecessor, so it only records its time. lastPresentNs is not
    // reset between windows.
    if (stats.haveLastPresent) {
        const double gap = static_cast<double>(now - stats.lastPresentNs) / 1e6;
        ++stats.gaps;
        stats.gapMin = std::min(stats.gapMin, gap);
        stats.gapMax = std::max(stats.gapMax, gap);
        stats.gapSum += gap;
        stats.gapSquares += gap * gap;
    }
    stats.lastPresentNs = now;
    stats.haveLastPresent = true;
}

}  // namespace zevrik
