/*
 * Outside Windows, HLSL text becomes SPIR-V at run time through shaderc. A single compiler is made
 * lazily and shared by every call. Each call builds its options, compiles, and copies the code out
 * before releasing shaderc's result.
 */
#ifndef _WIN32

#include <shaderc/shaderc.h>

#include <mutex>

#include "player/gpu/shader_compiler.h"

namespace zevrik {

namespace {

// One compiler for the process, made on first use.
shaderc_compiler_t sharedCompiler() {
    static std::once_flag once;
    static shaderc_compiler_t compiler = nullptr;
    // call_once makes creation thread-safe. If initialization fails, the null is kept and never
    // retried, so every call reports shaderc as not available.
    std::call_once(once, [] { compiler = shaderc_compiler_initialize(); });
    return compiler;
}

}  // namespace

SDL_GPUShaderFormat hostShaderFormats() { return SDL_GPU_SHADERFORMAT_SPIRV; }

std::optional<std::vector<uint8_t>> compileHlsl(const std::string& source, ShaderStage stage,
                                                SDL_GPUShaderFormat format, std::string& error) {
    if (format != SDL_GPU_SHADERFORMAT_SPIRV) {
        error = "only SPIR-V shaders are made here";
        return std::nullopt;
    }
    const shaderc_compiler_t compiler = sharedCompiler();
    if (!compiler) {
        error = "shaderc not available";
        return std::nullopt;
    }
    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    if (!options) {
        error = "shaderc not available";
        return std::nullopt;
    }
    shaderc_compile_options_set_source_language(options, shaderc_source_language_hlsl);
    shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_performance);
    // The code targets the Vulkan 1.0 environment.
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_0);
    const shaderc_shader_kind kind =
        stage == ShaderStage::Vertex ? shaderc_vertex_shader : shaderc_fragment_shader;
    shaderc_compilation_result_t result =
        shaderc_compile_into_spv(compiler, source.data(), source.size(), kind, "shader", "main", options);
    shaderc_compile_options_release(options);

    std::optional<std::vector<uint8_t>> code;
    // The bytes are copied into the vector so the result can be released below.
    if (result && shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(shaderc_result_get_bytes(result));
        code.emplace(bytes, bytes + shaderc_result_get_length(result));
    } else {
        const char* text = result ? shaderc_result_get_error_message(result) : nullptr;
        // An empty message falls back to the generic text. Trailing line ends are trimmed.
        error = text && *text ? text : "shaderc compile failed";
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    }
    // The result is released on success and failure alike.
    if (result) shaderc_result_release(result);
    return code;
}

}  // namespace zevrik

#endif
