#pragma once
// What the command-line program says about itself: its version and the game
// it runs, shown by "--version" and in window titles.

namespace zevrik {

inline constexpr const char* kZevrikVersion = "0.2.0";
inline constexpr const char* kTargetGame = "Kalidor 2: Ashen Verdict";

}  // namespace zevrik
