#pragma once
// The interface through which the core reports what matters for comparing
// two runs: kernel calls, frames, interrupts and the end of the run. The
// trace writer implements it; the Engine and the HLE kernel call it.

#include <cstdint>
#include <string>

namespace zevrik::trace {

class ITraceSink {
public:
    virtual ~ITraceSink() = default;
    virtual void call(uint32_t vector, uint32_t function, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                      uint32_t ra) = 0;
    virtual void loadFile(uint32_t id, uint32_t destination, uint32_t returnAddress) = 0;
    virtual void cdRead(uint32_t lba, uint32_t sectorCount, uint32_t destination) = 0;
    virtual void vsync(uint32_t frame, const std::string& gp0Hash, uint32_t gp0Words) = 0;
    virtual void ckpt(const std::string& tag, uint32_t pc, const std::string& gprHash, const std::string& ramHash,
                      const std::string& scratchHash, const std::string& vramHash) = 0;
    virtual void irq(const std::string& source, uint32_t pc) = 0;
    virtual void mmio(uint32_t address, uint32_t w, bool write, uint32_t value) = 0;
    virtual void end(const std::string& reason, uint32_t frames) = 0;
};

}  // namespace zevrik::trace
