// DEFLATE (the PNG reader's zlib body). The first three bytes give the output
// limit the caller would pass (at most 16 MiB), the rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/util/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t limit = size_t{data[0]} | size_t{data[1]} << 8 | size_t{data[2]} << 16;
    std::vector<uint8_t> out;
    size_t consumed = 0;
    const bool ok = zevrik::inflateZlibBody(data + 3, size - 3, out, limit, &consumed);
    if (out.size() > limit) std::abort();
    if (ok && consumed > size - 3) std::abort();
    zevrik::adler32(out.data(), out.size());
    return 0;
}
