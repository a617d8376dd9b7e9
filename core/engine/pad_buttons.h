#pragma once
// The digital pad's button bits (bit set = button held) and their names in
// input scripts, in bit order. On the wire the pad sends the word inverted.

#include <array>
#include <cstdint>
#include <string_view>

namespace zevrik {

inline constexpr uint16_t kPadSelect = 0x0001;
inline constexpr uint16_t kPadL3 = 0x0002;
inline constexpr uint16_t kPadR3 = 0x0004;
inline constexpr uint16_t kPadStart = 0x0008;
inline constexpr uint16_t kPadUp = 0x0010;
inline constexpr uint16_t kPadRight = 0x0020;
inline constexpr uint16_t kPadDown = 0x0040;
inline constexpr uint16_t kPadLeft = 0x0080;
inline constexpr uint16_t kPadL2 = 0x0100;
inline constexpr uint16_t kPadR2 = 0x0200;
inline constexpr uint16_t kPadL1 = 0x0400;
inline constexpr uint16_t kPadR1 = 0x0800;
inline constexpr uint16_t kPadTriangle = 0x1000;
inline constexpr uint16_t kPadCircle = 0x2000;
inline constexpr uint16_t kPadCross = 0x4000;
inline constexpr uint16_t kPadSquare = 0x8000;

// Name of bit n at index n; matched exactly (lower case).
inline constexpr std::array<std::string_view, 16> padButtonNames = {
    "select", "l3", "r3", "start", "up", "right", "down", "left",
    "l2", "r2", "l1", "r1", "triangle", "circle", "cross", "square",
};

}  // namespace zevrik
