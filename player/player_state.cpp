#include "player/player_run.h"

#include <ctime>

#include "core/util/replace_file.h"
#include "player/state_slots.h"

namespace zevrik {

std::string PlayerRun::slotPath() const { return stateSlotPath(saveFolder, engine.discId, slot); }

void PlayerRun::saveSlot() { showStatus(saveStateSlot(engine, slotPath(), slot)); }

void PlayerRun::loadSlot() {
    const uint64_t framesBefore = engine.frameCounter;
    std::string notice;
    if (loadStateSlot(engine, slotPath(), slot, notice)) stateLoaded(framesBefore);
    showStatus(notice);
}

void PlayerRun::stateLoaded(uint64_t framesBefore) {
    if (audio) SDL_ClearAudioStream(audio);
    pacer.restart();  // no catch-up for the time the load took
    dropCapturedFrames();  // the captured frames belong to the time before the load
    // The frame counter jumped: presses held across the load would span it.
    if (!options.recordInput.empty()) recorder.closeHeldPresses(framesBefore);
}

void PlayerRun::recordFrame(uint16_t padWord) {
    if (options.recordInput.empty()) return;
    const uint64_t frame = engine.frameCounter;
    recorder.onFrame(frame, padWord | engine.scriptedButtons());
    if (frame % InputRecorder::kFlushFrames == InputRecorder::kFlushFrames - 1) writeRecording(frame + 1);
}

void PlayerRun::writeRecording(uint64_t frames) {
    if (options.recordInput.empty()) return;
    char localTime[32] = "";
    const std::time_t now = std::time(nullptr);
    if (const std::tm* local = std::localtime(&now)) {
        std::strftime(localTime, sizeof localTime, "%Y-%m-%d %H:%M:%S", local);
    }
    const std::string text = recordingHeader(engine.discId, localTime, cardPaths[0], cardPaths[1], frames) +
                             recorder.scriptText(frames);
    // Written beside and renamed over the file: a crash or a full disk during
    // a flush keeps the presses of the previous one.
    const ReplaceResult written = replaceFile(options.recordInput, text.data(), text.size(), true);
    if (!written.ok()) {
        removeTemporaryFile(written);
        std::fprintf(stderr, "cannot write %s: %s\n", options.recordInput.c_str(), written.detail().c_str());
    }
}

}  // namespace zevrik
