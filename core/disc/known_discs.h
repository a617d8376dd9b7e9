#pragma once
// The game's known disc editions and the serial functions that match a disc
// against them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zevrik {

struct KnownDisc {
    std::string_view serial;  // as printed on the disc, with its dash
    std::string_view region;
    std::string_view edition;
    int64_t discNumber;  // 0 when the edition does not number its discs
};

inline constexpr std::array<KnownDisc, 9> knownDiscs{{
    {"SLUS-09427", "US", "Standard", 1},
    {"SLUS-09431", "US", "Standard", 2},
    {"SLPS-09562", "JP", "Gallery Box", 1},
    {"SLPS-09563", "JP", "Gallery Box", 2},
    {"SLPS-09574", "JP", "Standard", 1},
    {"SLPS-09575", "JP", "Standard", 2},
    {"SCPS-49511", "JP", "SCPS release", 1},
    {"SCPS-49512", "JP", "SCPS release", 2},
    {"SLPM-89608", "JP", "Drennic Best Collection", 0},
}};

struct DiscInfo {
    bool found = false;
    std::string serial;
    std::string bootName;
    std::string region;
    std::string edition;
    int32_t discNumber = 0;
    int32_t discCount = 2;
};

// Upper-cased, without ' ', '-', '.', '_', cut at the first ';'.
std::string normalizeSerial(std::string_view text);
// "SLUS-09427" -> "SLUS_094.27".
std::string bootNameForSerial(std::string_view serial);
std::vector<std::string> knownBootNames();
// Matches a serial in any printed form, or a boot file name, against the table.
DiscInfo identifyDisc(std::string_view text);

}  // namespace zevrik
