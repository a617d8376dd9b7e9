#pragma once
// The execution trace file ("ZVKTRACE v1"): a header line, then one compact
// JSON object per record, each with its kind in "ev" and a line number in
// "seq" that rises by one from 0. Runs of identical kernel calls collapse into
// one "call" line carrying the run length in "n".

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/trace/trace_hash.h"
#include "core/trace/trace_sink.h"
#include "core/util/json.h"

namespace zevrik::trace {

// What the header line says about the run.
struct TraceHeader {
    std::string src;
    std::string build;
    std::string disc;
    std::string exe_sha256;
    std::string mode;
    std::vector<RamMask> ramMasks;
};

// {"ev": kind}.
JsonValue makeTraceRecord(const char* kind);
JsonValue jsonNumber(uint32_t value);
JsonValue jsonNumber(uint64_t value);
// "0x%08x".
std::string hex32(uint32_t value);

class TraceWriter final : public ITraceSink {
public:
    // Writes the header line at once. The stream is not owned and must outlive
    // the writer.
    TraceWriter(std::ostream& out, const TraceHeader& header);
    // Writes the held-back call, if any; the stream is left open.
    ~TraceWriter() override;

    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    void call(uint32_t vector, uint32_t function, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
              uint32_t ra) override;
    void loadFile(uint32_t id, uint32_t destination, uint32_t returnAddress) override;
    void cdRead(uint32_t lba, uint32_t sectorCount, uint32_t destination) override;
    void vsync(uint32_t frame, const std::string& gp0Hash, uint32_t gp0Words) override;
    void ckpt(const std::string& tag, uint32_t pc, const std::string& gprHash, const std::string& ramHash,
              const std::string& scratchHash, const std::string& vramHash) override;
    void irq(const std::string& source, uint32_t pc) override;
    void mmio(uint32_t address, uint32_t w, bool write, uint32_t value) override;
    void end(const std::string& reason, uint32_t frames) override;

    // Writes the held-back call, stamps the record with the next "seq" and
    // writes it as one line.
    void emit(JsonValue record);
    // Writes the held-back call (with "n" when it stands for several), if any.
    void flushPending();

    // False once any line failed to reach the stream (a full disk, a closed
    // or failed stream). Buffered lines may only fail when the stream flushes;
    // `finish` forces that.
    bool ok() const { return writeOk; }
    // Writes the held-back call and flushes the stream, so that the caller can
    // tell whether the whole trace was written before it closes the file.
    // Returns `ok()`.
    bool finish();

private:
    // The fields of a "call" record, compared to find runs of identical calls.
    struct CallKey {
        uint32_t vector = 0;
        uint32_t function = 0;
        uint32_t args[4] = {};
        uint32_t ra = 0;
        bool operator==(const CallKey&) const = default;
    };

    void writeLine(JsonValue& record);

    std::ostream* out;
    JsonValue pending;
    uint32_t pendingCount = 0;
    std::vector<RamMask> masks;
    uint64_t nextSeq = 0;
    CallKey pendingKey;
    bool writeOk = true;
    std::string line;  // reused text buffer of one line
};

}  // namespace zevrik::trace
