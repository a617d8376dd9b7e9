#include "core/util/file_read.h"

#include <fstream>
#include <system_error>

namespace zevrik {

namespace fs = std::filesystem;

namespace {

template <typename Buffer>
FileReadStatus readInto(const fs::path& path, uint64_t limit, Buffer& out, uint64_t* sizeOut) {
    out.clear();
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return FileReadStatus::Missing;
    if (ec) return FileReadStatus::Failed;
    if (!fs::is_regular_file(status)) return FileReadStatus::NotRegular;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return FileReadStatus::Failed;
    if (sizeOut) *sizeOut = size;
    if (size > limit) return FileReadStatus::TooLarge;

    std::ifstream in(path, std::ios::binary);
    if (!in) return FileReadStatus::Failed;
    out.resize(static_cast<size_t>(size));
    if (size != 0) in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    // A file that shrank between the size query and the read is read as far as it goes.
    out.resize(static_cast<size_t>(in.gcount()));
    if (in.bad()) {
        out.clear();
        return FileReadStatus::Failed;
    }
    return FileReadStatus::Read;
}

}  // namespace

FileReadStatus readRegularFile(const fs::path& path, uint64_t limit, std::vector<uint8_t>& out, uint64_t* size) {
    return readInto(path, limit, out, size);
}

FileReadStatus readRegularFile(const fs::path& path, uint64_t limit, std::string& out, uint64_t* size) {
    return readInto(path, limit, out, size);
}

}  // namespace zevrik
