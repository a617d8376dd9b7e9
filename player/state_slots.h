#pragma once
// The player's save-state slots: ten per disc, each one file
// "<serial>.state<n>" ("unknown" for a disc without a serial) in the save
// folder, holding the Engine's save-state image. Every operation gives back
// the notice that the player shows.

#include <string>

namespace zevrik {

class Engine;

inline constexpr int kStateSlotCount = 10;

// The slot file: the save folder joined with the file name (the bare name,
// relative to the working folder, when the folder is empty); UTF-8 text.
std::string stateSlotPath(const std::string& saveFolder, const std::string& discId, int slot);

// The slot before and after `slot`, wrapping round.
inline int previousStateSlot(int slot) { return (slot + kStateSlotCount - 1) % kStateSlotCount; }
inline int nextStateSlot(int slot) { return (slot + 1) % kStateSlotCount; }

// Writes the Engine's state to `path` through "<path>.tmp" and a rename, so a
// failed save leaves an existing slot file untouched. The notice is
// "saved slot <n> (<path>)" or "cannot write <path>".
std::string saveStateSlot(Engine& engine, const std::string& path, int slot);

// Restores the Engine from `path`; true when it did. Otherwise the Engine
// runs on as it was and `notice` says why: "slot <n> is empty" for a missing
// file, "slot <n>: <reason>" for one that could not be read (a folder, a
// pipe) or that the Engine refused. On success the notice is
// "loaded slot <n> (frame <frame counter>)".
bool loadStateSlot(Engine& engine, const std::string& path, int slot, std::string& notice);

}  // namespace zevrik
