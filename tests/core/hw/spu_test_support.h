#pragma once
// Shared by the SPU tests: the python reference model and ADPCM block making.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/hw/spu.h"
#include "support/test_support.h"

namespace zevrik::test {

// Runs the reference model with `args`; returns its numbers, or nothing when
// it failed.
inline std::vector<int> runSpuReference(const std::vector<std::string>& args) {
    const std::vector<uint8_t> source = readFile(std::string(ZEVRIK_SOURCE_DIR) + "/tests/core/hw/spu_reference.py");
    std::string out;
    if (runPython(std::string(source.begin(), source.end()), args, &out) != 0) return {};
    std::vector<int> values;
    std::istringstream in(out);
    for (int v; in >> v;) values.push_back(v);
    return values;
}

// A 16-byte ADPCM block: header byte, flag byte and 28 nibbles all `nibble`.
inline std::vector<uint8_t> adpcmBlock(uint8_t header, uint8_t flags, uint8_t nibble) {
    std::vector<uint8_t> block(16, static_cast<uint8_t>(nibble | (nibble << 4)));
    block[0] = header;
    block[1] = flags;
    return block;
}

// Writes bytes into sound RAM at `address` through the transfer port.
inline void loadSoundRam(Spu& spu, uint32_t address, const std::vector<uint8_t>& bytes) {
    spu.transferAddress = address;
    spu.dmaWrite(bytes.data(), bytes.size());
}

}  // namespace zevrik::test
