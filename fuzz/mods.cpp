// The mods folder: manifest.json (priority, serial, textures folder,
// gameplay text speed), the texture pack's overrides.json and its PNG
// pictures, and the file-mod scan. One mod is written from the input:
//   manifest text, overrides text, picture file name (each as
//   FuzzedDataProvider reads a string), then the picture's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/mods/file_mods.h"
#include "core/mods/text_speed.h"
#include "core/mods/vram_texture_hook.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string manifest = in.ConsumeRandomLengthString(4096);
    const std::string overrides = in.ConsumeRandomLengthString(4096);
    std::string pictureName = in.ConsumeRandomLengthString(64);
    const std::vector<uint8_t> picture = in.ConsumeRemainingBytes<uint8_t>();

    const fs::path mods = zevrik::fuzz::scratchFolder() / "mods";
    const fs::path mod = mods / "m1";
    std::error_code ec;
    fs::remove_all(mods, ec);
    fs::create_directories(mod / "textures" / "sub", ec);
    fs::create_directories(mod / "files", ec);
    zevrik::fuzz::writeText(mod / "manifest.json", manifest);
    zevrik::fuzz::writeText(mod / "textures" / "overrides.json", overrides);
    zevrik::fuzz::writeText(mod / "files" / "F0001.BIN", "replacement");
    // The picture under the name asked for when it is a plain file name, and
    // always under a name the pack indexes.
    if (pictureName.empty() || pictureName.find_first_of("/\\:") != std::string::npos || pictureName == "." ||
        pictureName == ".." || pictureName.find('\0') != std::string::npos)
        pictureName = "ABCDEF01.png";
    zevrik::fuzz::writeBytes(mod / "textures" / pictureName, picture);
    zevrik::fuzz::writeBytes(mod / "textures" / "sub" / "00000001_x.PNG", picture);

    for (const char* serial : {"", "SLUS-09427"}) {
        zevrik::scanFileMods(mods.string(), serial);
        zevrik::readModTextSpeed(mods.string(), serial);
    }
    zevrik::VramTextureHook hook;
    hook.loadMods(mods.string());
    for (auto& entry : hook.packs) {
        std::vector<uint32_t> hashes;
        for (const auto& [hash, file] : entry->pack.index) hashes.push_back(hash);
        for (uint32_t hash : hashes) entry->pack.getTexture(hash);
    }
    return 0;
}
