#pragma once
// Two-way save-state stream. A component's serialize function visits its
// fields in a fixed order; the stream decides whether each is written or read.
// The first short read or wrong tag clears `ok` for good and later reads do
// nothing, so callers check `ok` once at the end.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zevrik {

static_assert(std::endian::native == std::endian::little,
              "save states are stored little-endian as they lie in memory");

struct StateIO {
    std::vector<uint8_t>* out = nullptr;
    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;
    bool loading = false;
    bool ok = true;

    static StateIO forSave(std::vector<uint8_t>& buffer) { return StateIO{&buffer, nullptr, nullptr, false, true}; }
    static StateIO forLoad(const uint8_t* data, size_t size) {
        return StateIO{nullptr, data, data + size, true, true};
    }

    void bytes(void* field, size_t n);
    size_t remaining() const { return loading ? static_cast<size_t>(end - cur) : 0; }
    // Writes or reads a container's element count. On load, refuses a count
    // whose elements, at `elementBytes` stored bytes each at least, would not
    // fit in the bytes left, so a damaged count never drives an allocation
    // larger than the state itself.
    bool count(size_t current, uint64_t& n, size_t elementBytes);
    void chunkTag(const char (&tag)[5]);
    void values(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e);

    // Any trivially copyable scalar or fixed record: its bytes as they lie in memory.
    template <typename T>
    void value(T& field) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&field, sizeof(T));
    }
    void boolean(bool& field);
    void string(std::string& s);

    void byteVector(std::vector<uint8_t>& v);
    void u16Vector(std::vector<uint16_t>& v);
    void u32Vector(std::vector<uint32_t>& v);
    void u64Vector(std::vector<uint64_t>& v);

    void byteDeque(std::deque<uint8_t>& d);
    void i16Deque(std::deque<int16_t>& d);
    void u32Deque(std::deque<uint32_t>& d);
    void pairDeque(std::deque<std::pair<uint32_t, uint32_t>>& d);

private:
    template <typename T>
    void vectorOf(std::vector<T>& v);
    template <typename T>
    void dequeOf(std::deque<T>& d);
};

}  // namespace zevrik
