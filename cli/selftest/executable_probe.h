#pragma once
// Recognises an executable image held in memory: a PS-X EXE (one segment
// after its 2048-byte header) or a 32-bit little-endian ELF (its loadable
// program headers). Never fails loudly: an unknown image is simply invalid.

#include <cstdint>
#include <string>
#include <vector>

namespace zevrik {

struct ExecutableSegment {
    uint32_t virtualAddress = 0;
    uint32_t fileOffset = 0;
    uint32_t memorySize = 0;
    uint32_t fileSize = 0;
    uint32_t flags = 0;
};

struct ExecutableInfo {
    bool valid = false;
    std::string format;  // "PS-X EXE" or "ELF"
    uint32_t entryPoint = 0;
    uint32_t globalPointer = 0;  // PS-X EXE only
    std::vector<ExecutableSegment> segments;
};

ExecutableInfo probeExecutable(const uint8_t* data, uint64_t size);

}  // namespace zevrik
