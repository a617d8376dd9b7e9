// Build-host tool of the Windows build: compiles the renderer's HLSL sources
// to SPIR-V with the same compiler and options the Linux player uses at run
// time, and writes them as C++ byte arrays for the Windows player, which has
// no SPIR-V compiler of its own.
//
// Usage: zevrik_spirv_embed OUTPUT FOLDER NAME=vertex|fragment:FILE...

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "player/gpu/shader_compiler.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUTPUT FOLDER NAME=vertex|fragment:FILE...\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[2];
    std::ostringstream text;
    text << "// Generated from player/gpu/shaders by zevrik_spirv_embed; do not edit.\n";
    for (int i = 3; i < argc; ++i) {
        const std::string entry = argv[i];
        const size_t equals = entry.find('=');
        const size_t colon = entry.find(':', equals == std::string::npos ? 0 : equals);
        if (equals == std::string::npos || colon == std::string::npos) {
            std::fprintf(stderr, "zevrik_spirv_embed: bad entry %s\n", entry.c_str());
            return 1;
        }
        const std::string name = entry.substr(0, equals);
        const std::string stageName = entry.substr(equals + 1, colon - equals - 1);
        const std::string file = folder + "/" + entry.substr(colon + 1);
        if (stageName != "vertex" && stageName != "fragment") {
            std::fprintf(stderr, "zevrik_spirv_embed: bad stage %s\n", stageName.c_str());
            return 1;
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "zevrik_spirv_embed: cannot read %s\n", file.c_str());
            return 1;
        }
        const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        const auto code =
            zevrik::compileHlsl(source, stageName == "vertex" ? zevrik::ShaderStage::Vertex : zevrik::ShaderStage::Fragment,
                                SDL_GPU_SHADERFORMAT_SPIRV, error);
        if (!code) {
            std::fprintf(stderr, "zevrik_spirv_embed: %s: %s\n", file.c_str(), error.c_str());
            return 1;
        }
        text << "constexpr unsigned char " << name << "[] = {";
        for (size_t b = 0; b < code->size(); ++b) {
            text << (b % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>((*code)[b]) << ",";
        }
        text << "\n};\n";
    }
    const std::string output = argv[1];
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
        if (!out.flush()) {
            std::fprintf(stderr, "zevrik_spirv_embed: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "zevrik_spirv_embed: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
