#pragma once
// Small disc images for the text launcher and Portal tests, made by
// tools/mkdisc.py from a SYSTEM.CNF and a boot file, and helpers to read
// what a run left in zevrik_config.json.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "core/disc/disc_fixture.h"
#include "core/util/json.h"

namespace zevrik::test {

// A disc whose SYSTEM.CNF boots `bootName` (for example "SLUS_094.27", the
// boot file of a known disc), holding `exe` under that name. `format` is
// "iso" or "cue" (raw Mode 2 sectors with a cue sheet). Returns the path of
// the image (or cue sheet).
inline std::string makeBootDisc(const std::filesystem::path& image, const std::string& bootName,
                                const std::vector<uint8_t>& exe, const std::string& format = "iso") {
    TempDir src;
    writeTree(src.path(), {{"SYSTEM.CNF", bytesOf("BOOT = cdrom:\\" + bootName + ";1\r\nTCB = 4\r\n")},
                           {bootName, exe.empty() ? bytesOf("not a program") : exe}});
    std::filesystem::create_directories(image.parent_path());
    std::vector<std::string> args = {"--src", src.path().string(), "--format", format == "iso" ? "iso" : "mode2"};
    std::string path = image.string();
    if (format == "cue") {
        path = (image.parent_path() / (image.stem().string() + ".cue")).string();
        args.insert(args.end(), {"--cue", path});
    }
    args.push_back(image.string());
    std::string output;
    if (mkdisc(args, &output) != 0) ADD_FAILURE() << output;
    return path;
}

// A sparse file of `size` bytes holding no disc.
inline void makeSparseFile(const std::filesystem::path& path, uintmax_t size) {
    std::filesystem::create_directories(path.parent_path());
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, size);
}

inline std::string readText(const std::filesystem::path& path) {
    const auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The configuration a run left in `folder`.
inline JsonValue configIn(const std::filesystem::path& folder) {
    auto document = parseJson(readText(folder / "zevrik_config.json"));
    EXPECT_TRUE(document) << readText(folder / "zevrik_config.json");
    return document ? *document : JsonValue();
}

inline std::string gameString(const JsonValue& config, const std::string& key) {
    const JsonValue* game = config.find("game");
    return game ? jsonStringOr(*game, key, "<missing>") : "<no game>";
}

}  // namespace zevrik::test
