// Trace lines: compact JSON text of each record, "seq" stamped as it is
// written, identical consecutive kernel calls held back and counted.

#include "core/trace/trace_writer.h"

#include <cstdio>
#include <ostream>

namespace zevrik::trace {
namespace {

// Written as the header's "v". The header line has no "seq", so the first record after it gets seq
// 0.
constexpr int kTraceVersion = 1;
// The indent argument of dumpTo that keeps each record on a single line.
constexpr int kCompact = -1;

}  // namespace

JsonValue makeTraceRecord(const char* kind) {
    JsonValue record;
    record.set("ev", kind);
    return record;
}

// JSON numbers are doubles here. Every uint32_t is exact, but a uint64_t, such as "seq" or "n",
// stays exact only below 2^53.
JsonValue jsonNumber(uint32_t value) { return JsonValue(static_cast<double>(value)); }
JsonValue jsonNumber(uint64_t value) { return JsonValue(static_cast<double>(value)); }

// Ten characters plus the terminator; for example, 0x1F0 becomes "0x000001f0", in lower case
// unlike hex8.
std::string hex32(uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    return text;
}

// The header is written before any record, so every constructed writer produces at least one line.
// defaultRamMasks appears as [["0x00000000","0x00010000"]].
TraceWriter::TraceWriter(std::ostream& stream, const TraceHeader& header)
    : out(&stream), masks(header.ramMasks) {
    JsonValue head;
    head.set("v", kTraceVersion);
    head.set("src", std::string(header.src));
    head.set("build", std::string(header.build));
    head.set("disc", std::string(header.disc));
    head.set("exe_sha256", std::string(header.exe_sha256));
    head.set("mode", std::string(header.mode));
    JsonValue ranges;
    ranges.kind = JsonKind::Array;
    for (const RamMask& mask : masks) {
        JsonValue range;
        range.pushBack(hex32(mask.start));
        range.pushBack(hex32(mask.end));
        ranges.pushBack(std::move(range));
    }
    head.set("ram_masks", std::move(ranges));
    writeLine(head);
}

// It does not flush the stream and cannot report a failure; call finish for that.
TraceWriter::~TraceWriter() { flushPending(); }

// Reuses `line` for every record. One failed write latches writeOk to false for good, though later
// lines are still attempted.
void TraceWriter::writeLine(JsonValue& record) {
    line.clear();
    JsonValue::dumpTo(record, line, kCompact, 0);
    line += '\n';
    out->write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!out->good()) writeOk = false;
}

// The held-back call goes out first, so it takes the lower "seq" and the lines stay in event
// order.
void TraceWriter::emit(JsonValue record) {
    flushPending();
    record.set("seq", jsonNumber(nextSeq++));
    writeLine(record);
}

void TraceWriter::flushPending() {
    // The run's "seq" is assigned when it is written, not at its first call. Three identical calls
    // give one line with "n":3 and a single "seq".
    if (pendingCount == 0) return;
    if (pendingCount > 1) pending.set("n", jsonNumber(pendingCount));
    pendingCount = 0;
    pending.set("seq", jsonNumber(nextSeq++));
    writeLine(pending);
}

bool TraceWriter::finish() {
    flushPending();
    out->flush();
    if (!out->good()) writeOk = false;
    return writeOk;
}

void TraceWriter::call(uint32_t vector, uint32_t function, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                       uint32_t ra) {
    // The record's text is a function of these fields alone, so comparing them
    // is comparing the lines.
    const CallKey key{vector, function, {a0, a1, a2, a3}, ra};
    if (pendingCount != 0 && key == pendingKey) {
        ++pendingCount;
        return;
    }
    flushPending();
    JsonValue record = makeTraceRecord("call");
    record.set("kind", "bios");
    record.set("vec", hex32(vector));
    record.set("fn", jsonNumber(function));
    record.set("a0", hex32(a0));
    record.set("a1", hex32(a1));
    record.set("a2", hex32(a2));
    record.set("a3", hex32(a3));
    record.set("ra", hex32(ra));
    // The call is held back rather than written so that following identical calls can fold into
    // it; a different call, any other record, finish or the destructor writes it.
    pending = std::move(record);
    pendingKey = key;
    pendingCount = 1;
}

void TraceWriter::loadFile(uint32_t id, uint32_t destination, uint32_t returnAddress) {
    JsonValue record = makeTraceRecord("load_file");
    record.set("id", jsonNumber(id));
    record.set("dest", hex32(destination));
    record.set("ra", hex32(returnAddress));
    emit(std::move(record));
}

void TraceWriter::cdRead(uint32_t lba, uint32_t sectorCount, uint32_t destination) {
    JsonValue record = makeTraceRecord("cd_read");
    record.set("lba", jsonNumber(lba));
    record.set("sectors", jsonNumber(sectorCount));
    record.set("dest", hex32(destination));
    emit(std::move(record));
}

void TraceWriter::vsync(uint32_t frame, const std::string& gp0Hash, uint32_t gp0Words) {
    JsonValue record = makeTraceRecord("vsync");
    record.set("frame", jsonNumber(frame));
    // An empty hash drops both "gp0_hash" and "gp0_words" from the record.
    if (!gp0Hash.empty()) {
        record.set("gp0_hash", std::string(gp0Hash));
        record.set("gp0_words", jsonNumber(gp0Words));
    }
    emit(std::move(record));
}

void TraceWriter::ckpt(const std::string& tag, uint32_t pc, const std::string& gprHash, const std::string& ramHash,
                       const std::string& scratchHash, const std::string& vramHash) {
    JsonValue record = makeTraceRecord("ckpt");
    record.set("tag", std::string(tag));
    record.set("pc", hex32(pc));
    // A checkpoint may carry any subset of the four hashes; an empty string means that hash was
    // not taken.
    const auto setIfAny = [&record](const char* key, const std::string& hash) {
        if (!hash.empty()) record.set(key, std::string(hash));
    };
    setIfAny("gpr_hash", gprHash);
    setIfAny("ram_hash", ramHash);
    setIfAny("scratch_hash", scratchHash);
    setIfAny("vram_hash", vramHash);
    emit(std::move(record));
}

void TraceWriter::irq(const std::string& source, uint32_t pc) {
    JsonValue record = makeTraceRecord("irq");
    record.set("src", std::string(source));
    record.set("pc", hex32(pc));
    emit(std::move(record));
}

void TraceWriter::mmio(uint32_t address, uint32_t w, bool write, uint32_t value) {
    JsonValue record = makeTraceRecord("mmio");
    record.set("addr", hex32(address));
    record.set("w", jsonNumber(w));
    record.set("dir", write ? "w" : "r");
    record.set("val", hex32(value));
    emit(std::move(record));
}

void TraceWriter::end(const std::string& reason, uint32_t frames) {
    JsonValue record = makeTraceRecord("end");
    record.set("reason", std::string(reason));
    record.set("frames", jsonNumber(frames));
    emit(std::move(record));
}

}  // namespace zevrik::trace
