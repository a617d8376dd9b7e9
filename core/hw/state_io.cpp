/*
 * Implements the save-state stream. Every helper reduces to bytes, which appends to out when
 * saving and copies from cur when loading. Containers first pass a 64-bit element count through
 * count and then their elements. On load, once ok is false, bytes, chunkTag and count leave
 * everything untouched, so a caller can run a whole serialize and check ok once.
 */
#include "core/hw/state_io.h"

#include <cstring>

namespace zevrik {

void StateIO::bytes(void* field, size_t n) {
    if (!loading) {
        // Grown and filled by memcpy rather than insert: a sanitized build
        // takes insert's memmove through a slow generic copy, and states are
        // megabytes.
        const size_t at = out->size();
        out->resize(at + n);
        if (n) std::memcpy(out->data() + at, field, n);
        return;
    }
    // A short read fails without moving cur, and every later read is skipped.
    if (!ok || remaining() < n) {
        ok = false;
        return;
    }
    if (n) std::memcpy(field, cur, n);
    cur += n;
}

void StateIO::chunkTag(const char (&tag)[5]) {
    if (!loading) {
        out->insert(out->end(), tag, tag + 4);
        return;
    }
    if (!ok || remaining() < 4) {
        ok = false;
        return;
    }
    if (std::memcmp(cur, tag, 4) != 0) ok = false;
    cur += 4;
}

void StateIO::values(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e) {
    for (uint64_t* p : {a, b, c, d, e}) bytes(p, sizeof *p);
}

void StateIO::boolean(bool& field) {
    uint8_t b = field ? 1 : 0;
    bytes(&b, 1);
    // The field changes only when the byte was read, and any nonzero byte loads as true.
    if (loading && ok) field = b != 0;
}

bool StateIO::count(size_t current, uint64_t& n, size_t elementBytes) {
    n = current;
    bytes(&n, sizeof n);
    if (!loading) return true;
    // Dividing the bytes left, rather than multiplying n, keeps the check from overflowing on a
    // damaged count.
    if (!ok || n > remaining() / elementBytes) {
        ok = false;
        return false;
    }
    return true;
}

template <typename T>
void StateIO::vectorOf(std::vector<T>& v) {
    uint64_t n = 0;
    if (!count(v.size(), n, sizeof(T))) return;
    if (loading) v.resize(static_cast<size_t>(n));
    if (n == 0) return;
    bytes(v.data(), static_cast<size_t>(n) * sizeof(T));
}

template <typename T>
void StateIO::dequeOf(std::deque<T>& d) {
    uint64_t n = 0;
    if (!count(d.size(), n, sizeof(T))) return;
    if (loading) d.resize(static_cast<size_t>(n));
    // Deque storage is not contiguous, so elements are read or written one at a time.
    for (T& element : d) bytes(&element, sizeof(T));
}

void StateIO::string(std::string& s) {
    uint64_t n = 0;
    if (!count(s.size(), n, 1)) return;
    if (loading) s.resize(static_cast<size_t>(n));
    if (n) bytes(s.data(), static_cast<size_t>(n));
}

void StateIO::byteVector(std::vector<uint8_t>& v) { vectorOf(v); }
void StateIO::u16Vector(std::vector<uint16_t>& v) { vectorOf(v); }
void StateIO::u32Vector(std::vector<uint32_t>& v) { vectorOf(v); }
void StateIO::u64Vector(std::vector<uint64_t>& v) { vectorOf(v); }

void StateIO::byteDeque(std::deque<uint8_t>& d) { dequeOf(d); }
void StateIO::i16Deque(std::deque<int16_t>& d) { dequeOf(d); }
void StateIO::u32Deque(std::deque<uint32_t>& d) { dequeOf(d); }

void StateIO::pairDeque(std::deque<std::pair<uint32_t, uint32_t>>& d) {
    uint64_t n = 0;
    // Each pair takes 8 bytes, its two fields in order, independent of how std::pair lies in
    // memory.
    if (!count(d.size(), n, 8)) return;
    if (loading) d.resize(static_cast<size_t>(n));
    for (auto& element : d) {
        bytes(&element.first, 4);
        bytes(&element.second, 4);
    }
}

}  // namespace zevrik
