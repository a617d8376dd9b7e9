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
    {
        std::ofstream out(tmp, text ? std::ios::trunc : std::ios::binary | std::ios::trunc);
        if (out) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.flush();
        if (out) out.close();
        if (!out) return "cannot write " + tmpName;
    }
    std::error_code ec;
    fs::rename(tmp, pathFromUtf8(path), ec);
    if (ec) return "cannot replace " + path + ": " + ec.message();
    return {};
}

void copyFileOver(const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::path tmp = to;
    tmp += ".tmp";
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(tmp, ignored))) fs::remove(tmp, ignored);
    fs::copy_file(from, tmp, ec);
    if (ec) return;
    fs::rename(tmp, to, ec);
    if (ec) fs::remove(tmp, ignored);
}

void removeTemporaryFile(const std::string& path) {
    const fs::path tmp = pathFromUtf8(path + ".tmp");
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(tmp, ignored))) fs::remove(tmp, ignored);
}

}  // namespace zevrik
