#pragma once
// Instruction words for the CPU tests, and where those tests place their code.

#include <cstdint>

namespace zevrik::test {

constexpr uint32_t kBase = 0x80010000;

constexpr uint32_t rType(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t shamt = 0) {
    return rs << 21 | rt << 16 | rd << 11 | shamt << 6 | funct;
}
constexpr uint32_t iType(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
constexpr uint32_t jType(uint32_t op, uint32_t target) { return op << 26 | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t cop0(uint32_t rs, uint32_t rt, uint32_t rd) { return 0x10u << 26 | rs << 21 | rt << 16 | rd << 11; }

}  // namespace zevrik::test
