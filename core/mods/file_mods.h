#pragma once
// File mods: replacement game files "Fnnnn.BIN" collected from the mods
// folder, placed on virtual sectors past the end of the disc and reached by
// the game through gameplay patches that point its in-RAM FILEPOS table at
// them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/gameplay_patch.h"

namespace zevrik {

class Engine;
class FileRedirect;

// One chosen replacement file.
struct FileModEntry {
    int32_t index = 0;   // the file number nnnn, 0 to 9999
    std::string path;    // mods folder / mod / "files" / name
    std::string mod;     // name of the mod folder it comes from
};

// Where each known edition keeps its copy of FILEPOS.DAT in RAM, by the
// alnumUpper key of the disc serial.
struct FileposTableAddress {
    std::string_view serialKey;
    uint32_t base;
};
inline constexpr std::array<FileposTableAddress, 2> fileposTableAddresses{{
    {"SLPS09562", 0x80083948},
    {"SLUS09427", 0x80085068},
}};

// The disc's file table, in the root of its file system.
inline constexpr const char* kFileposFileName = "FILEPOS.DAT";
// Bytes of one FILEPOS entry: first LBA, then size, both u32 little-endian.
inline constexpr uint32_t kFileposEntrySize = 8;

// True when `name` has the form "Fnnnn.BIN" (F and BIN in any letter case);
// `index` is then the number nnnn.
bool parseFileModName(const std::string& name, uint32_t& index);

// The replacement files of the mods that take part for `serial`, at most
// one per index (the higher priority wins, the earlier mod on a tie), in
// ascending index order. Logs its warnings on "FILEMODS".
std::vector<FileModEntry> scanFileMods(const std::string& modsFolder, const std::string& serial);

// Places the file mods for the booted disc in `redirect`, installs it in
// front of the disc when at least one file was placed and returns the
// patches to hand to Engine::setPatches (empty when nothing was placed).
// Called once, after the disc has booted; `redirect` must outlive the
// Engine's last frame.
std::vector<GameplayPatch> applyFileMods(Engine& engine, FileRedirect& redirect, const std::string& modsFolder);

}  // namespace zevrik
