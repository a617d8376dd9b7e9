#ifdef _WIN32

#include <windows.h>

#include <cstring>
#include <mutex>

#include "player/gpu/shader_compiler.h"

namespace zevrik {

namespace {

// The program's own shader texts and their SPIR-V, compiled on the build
// host by zevrik_spirv_embed (player/gpu/shaders).
#include "gpu_shader_sources.inc"
#include "gpu_shader_spirv.inc"

struct BuiltInSpirv {
    const char* source;
    ShaderStage stage;
    const unsigned char* code;
    size_t size;
};

constexpr BuiltInSpirv kBuiltInSpirv[] = {
    {kCommonVertexHlsl, ShaderStage::Vertex, kCommonVertexSpirv, sizeof kCommonVertexSpirv},
    {kMainFragmentHlsl, ShaderStage::Fragment, kMainFragmentSpirv, sizeof kMainFragmentSpirv},
    {kResolveFragmentHlsl, ShaderStage::Fragment, kResolveFragmentSpirv, sizeof kResolveFragmentSpirv},
};

// No SPIR-V compiler runs on Windows: a text gets SPIR-V only when it is one
// of the program's own, compiled for the same stage when it was built.
std::optional<std::vector<uint8_t>> builtInSpirv(const std::string& source, ShaderStage stage, std::string& error) {
    for (const BuiltInSpirv& entry : kBuiltInSpirv) {
        if (entry.stage == stage && source == entry.source) return std::vector<uint8_t>(entry.code, entry.code + entry.size);
    }
    error = "no SPIR-V built in for this shader text";
    return std::nullopt;
}

// The compiled-code blob the compiler hands back (a COM object): only the
// calls made here, in the interface's slot order.
struct CompilerBlob {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(const IID& id, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
    virtual void* STDMETHODCALLTYPE GetBufferPointer() = 0;
    virtual SIZE_T STDMETHODCALLTYPE GetBufferSize() = 0;
};

using CompileFunction = HRESULT(WINAPI*)(const void* data, SIZE_T size, const char* sourceName,
                                         const void* defines, void* include, const char* entry,
                                         const char* target, UINT flags1, UINT flags2, CompilerBlob** code,
                                         CompilerBlob** errors);

constexpr UINT kOptimizationLevel3 = 0x8000;

// Looked up once per process; only the system folder is searched, so a
// library of that name beside the program or in the working folder is
// never loaded.
CompileFunction compileFunction() {
    static std::once_flag once;
    static CompileFunction function = nullptr;
    std::call_once(once, [] {
        HMODULE library = LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library) return;
        function = reinterpret_cast<CompileFunction>(reinterpret_cast<void*>(GetProcAddress(library, "D3DCompile")));
    });
    return function;
}

}  // namespace

SDL_GPUShaderFormat hostShaderFormats() { return SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXBC; }

std::optional<std::vector<uint8_t>> compileHlsl(const std::string& source, ShaderStage stage,
                                                SDL_GPUShaderFormat format, std::string& error) {
    if (format == SDL_GPU_SHADERFORMAT_SPIRV) return builtInSpirv(source, stage, error);
    if (format != SDL_GPU_SHADERFORMAT_DXBC) {
        error = "no shader compiler for this code format";
        return std::nullopt;
    }
    const CompileFunction compile = compileFunction();
    if (!compile) {
        error = "d3dcompiler_47.dll not found";
        return std::nullopt;
    }
    CompilerBlob* code = nullptr;
    CompilerBlob* errors = nullptr;
    const HRESULT hr = compile(source.data(), source.size(), nullptr, nullptr, nullptr, "main",
                               stage == ShaderStage::Vertex ? "vs_5_1" : "ps_5_1", kOptimizationLevel3, 0, &code,
                               &errors);
    std::optional<std::vector<uint8_t>> result;
    if (SUCCEEDED(hr) && code) {
        const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
        result.emplace(bytes, bytes + code->GetBufferSize());
    } else if (errors && errors->GetBufferSize() > 0) {
        const auto* text = static_cast<const char*>(errors->GetBufferPointer());
        error.assign(text, strnlen(text, errors->GetBufferSize()));
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    } else {
        error = "D3DCompile failed";
    }
    if (code) code->Release();
    if (errors) errors->Release();
    return result;
}

}  // namespace zevrik

#endif
