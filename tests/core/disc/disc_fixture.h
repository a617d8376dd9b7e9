#pragma once
// Test discs for the disc tests: folders of files turned into images by
// tools/mkdisc.py, xorriso's own listing of an image, and hand-made ISO9660
// images for damaged or hostile layouts that no authoring tool writes.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zevrik::test {

// Writes `files` (relative path -> contents) under `folder`.
inline void writeTree(const std::filesystem::path& folder, const std::map<std::string, std::vector<uint8_t>>& files) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files) {
        const std::filesystem::path file = folder / name;
        std::filesystem::create_directories(file.parent_path());
        writeFile(file, bytes);
    }
}

inline std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Runs tools/mkdisc.py with the given arguments; returns its exit status.
inline int mkdisc(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::string command = "python3 " + quoted(std::string(ZEVRIK_TOOLS_DIR) + "/mkdisc.py");
    for (const std::string& a : args) command += " " + quoted(a);
    std::string text;
    const int status = runCommand(command + " 2>&1", &text);
    // A failure the caller does not read shows in the test's log.
    if (status != 0 && output == nullptr) std::fprintf(stderr, "mkdisc failed (%d): %s\n", status, text.c_str());
    if (output != nullptr) *output = std::move(text);
    return status;
}

struct OracleFile {
    uint32_t lba;
    uint32_t size;
};

// xorriso's listing of an ISO image: path (without leading '/') -> extent.
inline std::map<std::string, OracleFile> xorrisoListing(const std::filesystem::path& iso) {
    std::string out;
    runCommand("xorriso -indev " + quoted(iso.string()) + " -find / -exec report_lba 2>/dev/null", &out);
    std::map<std::string, OracleFile> files;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("File data lba:", 0) != 0) continue;
        // File data lba:  0 ,       33 ,        1 ,        3 , '/DATA.BIN'
        std::string fields = line.substr(14);
        for (char& c : fields) {
            if (c == ',') c = ' ';
        }
        std::istringstream in(fields);
        uint64_t session, lba, blocks, size;
        in >> session >> lba >> blocks >> size;
        const size_t open = line.find("'/");
        const std::string path = line.substr(open + 2, line.rfind('\'') - open - 2);
        files[path] = {static_cast<uint32_t>(lba), static_cast<uint32_t>(size)};
    }
    return files;
}

// A hand-made ISO9660 image of 2048-byte sectors.
class CraftedIso {
public:
    explicit CraftedIso(uint32_t sectors) : bytes(size_t{sectors} * 2048, 0) {}

    void volumeDescriptor(uint32_t rootLba, uint32_t rootSize, const std::string& volumeId = "CRAFTED") {
        uint8_t* pvd = sector(16);
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        std::memset(pvd + 40, ' ', 32);
        std::memcpy(pvd + 40, volumeId.data(), volumeId.size());
        writeRecord(pvd + 156, 34, std::string(1, '\0'), rootLba, rootSize, true);
        sector(17)[0] = 0xFF;
        std::memcpy(sector(17) + 1, "CD001", 5);
    }

    // Appends a directory record to the sector's records; returns false when
    // it does not fit.
    bool addRecord(uint32_t dirLba, const std::string& name, uint32_t lba, uint32_t size, bool isDirectory) {
        size_t& used = used_[dirLba];
        size_t length = 33 + name.size();
        length += length & 1;
        if (used + length > 2048) return false;
        writeRecord(sector(dirLba) + used, static_cast<uint8_t>(length), name, lba, size, isDirectory);
        used += length;
        return true;
    }

    // "." and ".." of a directory.
    void selfAndParent(uint32_t dirLba, uint32_t dirSize, uint32_t parentLba, uint32_t parentSize) {
        addRecord(dirLba, std::string(1, '\0'), dirLba, dirSize, true);
        addRecord(dirLba, std::string(1, '\1'), parentLba, parentSize, true);
    }

    uint8_t* sector(uint32_t lba) { return bytes.data() + size_t{lba} * 2048; }

    std::vector<uint8_t> bytes;

private:
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            p[i] = static_cast<uint8_t>(v >> (8 * i));
            p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    static void writeRecord(uint8_t* r, uint8_t length, const std::string& name, uint32_t lba, uint32_t size,
                            bool isDirectory) {
        r[0] = length;
        put32(r + 2, lba);
        put32(r + 10, size);
        r[25] = isDirectory ? 2 : 0;
        r[28] = 1;
        r[32] = static_cast<uint8_t>(name.size());
        std::memcpy(r + 33, name.data(), name.size());
    }
    std::map<uint32_t, size_t> used_;
};

}  // namespace zevrik::test
