/*
 * Reads a whole file into a byte vector or a string through one template. Before opening anything
 * it asks std::filesystem for the path's type and size, and it refuses a missing path, anything
 * that is not a regular file, or a file over the limit. Only then does it open and read, trimming
 * the buffer to the bytes that actually arrived. Every refusal returns a status and, when the
 * caller asks, a text reason.
 */
#include "core/util/file_read.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace zevrik {

namespace fs = std::filesystem;

namespace {

// The system's text for the error a stream left behind.
std::string systemText(int code) {
    // Code 0 means the failed stream operation left errno unset, so a fixed text stands in for the
    // system's.
    return code != 0 ? std::generic_category().message(code) : std::string("cannot be read");
}

template <typename Buffer>
FileReadStatus readInto(const fs::path& path, uint64_t limit, Buffer& out, uint64_t* sizeOut, std::string* reason) {
    out.clear();
    const auto notRead = [reason](FileReadStatus status, std::string why) {
        if (reason) *reason = std::move(why);
        return status;
    };
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // This is checked before `ec`, so a missing path reports Missing with no reason instead of
    // Failed.
    if (status.type() == fs::file_type::not_found) return FileReadStatus::Missing;
    if (ec) return notRead(FileReadStatus::Failed, ec.message());
    if (!fs::is_regular_file(status)) return notRead(FileReadStatus::NotRegular, "not a regular file");
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return notRead(FileReadStatus::Failed, ec.message());
    // The size is handed out before the limit check, so a TooLarge caller still learns how large
    // the file is.
    if (sizeOut) *sizeOut = size;
    if (size > limit) return notRead(FileReadStatus::TooLarge, "larger than " + std::to_string(limit) + " bytes");

    // Cleared so that a stale errno from earlier work is not reported as this open's error.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return notRead(FileReadStatus::Failed, systemText(errno));
    out.resize(static_cast<size_t>(size));
    if (size != 0) in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    // A file that shrank between the size query and the read is read as far as it goes.
    out.resize(static_cast<size_t>(in.gcount()));
    // A short read sets eof and fail but not bad, so only a real I/O error empties the buffer and
    // fails.
    if (in.bad()) {
        out.clear();
        return notRead(FileReadStatus::Failed, systemText(errno));
    }
    return FileReadStatus::Read;
}

}  // namespace

FileReadStatus readRegularFile(const fs::path& path, uint64_t limit, std::vector<uint8_t>& out, uint64_t* size,
                               std::string* reason) {
    return readInto(path, limit, out, size, reason);
}

FileReadStatus readRegularFile(const fs::path& path, uint64_t limit, std::string& out, uint64_t* size,
                               std::string* reason) {
    return readInto(path, limit, out, size, reason);
}

}  // namespace zevrik
