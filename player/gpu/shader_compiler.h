#pragma once
// The shader code the renderer hands SDL_gpu, made from its HLSL sources.
// SPIR-V (SDL_gpu's Vulkan back end) is what every build makes: on Linux
// shaderc compiles the text at run time; on Windows the program's own shader
// texts were compiled by the same code on the build host and are built into
// the program. On Windows DXBC (SDL_gpu's Direct3D 12 back end) comes from
// d3dcompiler_47.dll, loaded by name from the system folder at run time.
//
// shader_compiler_win32.cpp    built-in SPIR-V and d3dcompiler_47.dll
// shader_compiler_shaderc.cpp  shaderc

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zevrik {

enum class ShaderStage : uint8_t { Vertex, Fragment };

// The code formats compileHlsl can make here (SDL_GPU_SHADERFORMAT_SPIRV, and
// on Windows also SDL_GPU_SHADERFORMAT_DXBC).
SDL_GPUShaderFormat hostShaderFormats();

// Of the formats a device takes, the one to make for it: SPIR-V when it takes
// that, else DXBC when it takes that and this build makes it, else
// SDL_GPU_SHADERFORMAT_INVALID.
inline SDL_GPUShaderFormat chooseShaderFormat(SDL_GPUShaderFormat deviceFormats) {
    const SDL_GPUShaderFormat usable = deviceFormats & hostShaderFormats();
    if (usable & SDL_GPU_SHADERFORMAT_SPIRV) return SDL_GPU_SHADERFORMAT_SPIRV;
    if (usable & SDL_GPU_SHADERFORMAT_DXBC) return SDL_GPU_SHADERFORMAT_DXBC;
    return SDL_GPU_SHADERFORMAT_INVALID;
}

// Compiles the whole text with entry point "main" for the stage into the
// given format (one of hostShaderFormats). On failure the error holds the
// compiler's text, or a short reason when it gave none (on Windows
// "d3dcompiler_47.dll not found", "D3DCompile failed", or for SPIR-V a text
// that is not one of the program's own shaders).
std::optional<std::vector<uint8_t>> compileHlsl(const std::string& source, ShaderStage stage,
                                                SDL_GPUShaderFormat format, std::string& error);

}  // namespace zevrik
