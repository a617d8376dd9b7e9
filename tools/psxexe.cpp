// psxexe: wraps a flat binary (the text and data of a guest program) into a
// PS-X executable: a 2048-byte header followed by the payload padded to a
// whole number of 2048-byte blocks.
//
//   psxexe <in.bin> <out.exe> --load ADDR --entry ADDR [--gp ADDR]
//          [--stack ADDR] [--stack-size N]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Wraps a flat binary in a PS-X EXE. main reads option pairs into header fields, reads the whole
// input file and pads it with zeros to a multiple of 2048 bytes. It then writes a zeroed 2048-byte
// header holding the magic and little-endian fields set by put32, followed by the payload. Any bad
// option makes usage return exit status 1.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool parseNumber(const char* text, uint32_t& out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    // Rejects empty text, trailing characters such as "12k", and values above 32 bits where
    // unsigned long is wider; base 0 accepts decimal, 0x hex or leading-0 octal.
    if (end == text || *end != '\0' || v > 0xFFFFFFFFul) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: psxexe <in.bin> <out.exe> --load ADDR --entry ADDR [--gp ADDR] "
                 "[--stack ADDR] [--stack-size N]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    // Options that are left out keep these values: load and entry 0x80010000, the rest 0.
    uint32_t load = 0x80010000, entry = 0x80010000, gp = 0, stack = 0, stackSize = 0;
    // Options follow the two paths in flag/value pairs; a repeated flag keeps its last value.
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        uint32_t* target = nullptr;
        if (!std::strcmp(argv[i], "--load")) target = &load;
        else if (!std::strcmp(argv[i], "--entry")) target = &entry;
        else if (!std::strcmp(argv[i], "--gp")) target = &gp;
        else if (!std::strcmp(argv[i], "--stack")) target = &stack;
        else if (!std::strcmp(argv[i], "--stack-size")) target = &stackSize;
        if (!target || !parseNumber(argv[i + 1], *target)) return usage();
    }

    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "psxexe: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> payload((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A 5000-byte input gives (5000+2047)/2048 = 3 blocks, so 6144 bytes; an empty input stays
    // empty.
    payload.resize((payload.size() + 2047) / 2048 * 2048, 0);

    std::vector<uint8_t> exe(2048, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    put32(exe, 0x10, entry);
    put32(exe, 0x14, gp);
    put32(exe, 0x18, load);
    // Records the padded size, not the input file's size.
    put32(exe, 0x1C, static_cast<uint32_t>(payload.size()));
    put32(exe, 0x30, stack);
    put32(exe, 0x34, stackSize);
    exe.insert(exe.end(), payload.begin(), payload.end());

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
    // Checked after the write, so a failed open is also reported here.
    if (!out) {
        std::fprintf(stderr, "psxexe: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
