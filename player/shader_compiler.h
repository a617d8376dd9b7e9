#pragma once
// Run-time compilation of the renderer's HLSL sources into the shader code
// that SDL_gpu takes on this platform. On Windows the text goes through
// d3dcompiler_47.dll (loaded by name from the system folder) to DXBC for
// Direct3D 12; elsewhere the same text goes through shaderc to SPIR-V for
// SDL_gpu's Vulkan back end.
//
// shader_compiler_win32.cpp    d3dcompiler_47.dll
// shader_compiler_shaderc.cpp  shaderc

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zevrik {

enum class ShaderStage : uint8_t { Vertex, Fragment };

// The one code format compileHlsl produces here (SDL_GPU_SHADERFORMAT_DXBC
// or SDL_GPU_SHADERFORMAT_SPIRV).
SDL_GPUShaderFormat hostShaderFormat();

// Compiles the whole text with entry point "main" for the stage. On failure
// the error holds the compiler's text, or a short reason when it gave none
// (on Windows "d3dcompiler_47.dll not found" or "D3DCompile failed").
std::optional<std::vector<uint8_t>> compileHlsl(const std::string& source, ShaderStage stage, std::string& error);

}  // namespace zevrik
