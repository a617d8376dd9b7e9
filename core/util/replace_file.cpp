#include "core/util/replace_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/util/utf8_path.h"

namespace zevrik {

namespace fs = std::filesystem;

std::string replaceFile(const std::string& path, const void* data, size_t size, bool text) {
    const std::string tmpName = path + ".tmp";
    const fs::path tmp = pathFromUtf8(tmpName);
    std::string problem;
    {
        std::ofstream out(tmp, text ? std::ios::trunc : std::ios::binary | std::ios::trunc);
        if (out) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.flush();
        if (out) out.close();
        if (!out) problem = "cannot write " + tmpName;
    }
    if (problem.empty()) {
        std::error_code ec;
        fs::rename(tmp, pathFromUtf8(path), ec);
        if (ec) problem = "cannot replace " + path + ": " + ec.message();
    }
    if (!problem.empty()) {
        std::error_code ignored;
        // Only a file of our own: a folder of that name is not ours to remove.
        if (fs::is_regular_file(tmp, ignored)) fs::remove(tmp, ignored);
    }
    return problem;
}

}  // namespace zevrik
