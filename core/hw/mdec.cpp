// MDEC register interface, command and parameter handling, output pacing and
// save state. The block decoding itself lives in mdec_decode.cpp.

#include "core/hw/mdec.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zevrik {

namespace {

constexpr uint32_t kRegisterBit = 4;  // offset bit 2 selects control/status

constexpr uint32_t kCommandDecode = 1;
constexpr uint32_t kCommandQuantTables = 2;
constexpr uint32_t kCommandIdctMatrix = 3;

constexpr uint32_t kControlReset = 1u << 31;
constexpr uint32_t kControlDmaIn = 1u << 30;
constexpr uint32_t kControlDmaOut = 1u << 29;

constexpr uint32_t kStatusNoOutput = 1u << 31;
constexpr uint32_t kStatusLastWord = 1u << 30;
constexpr uint32_t kStatusBusy = 1u << 29;

constexpr uint32_t kQuantWordsLuminance = 16;
constexpr uint32_t kQuantWordsBoth = 32;
constexpr uint32_t kIdctMatrixWords = 32;

}  // namespace

MdecDecoder::MdecDecoder() = default;

// A data-port write starts a new command only when the current one owes no more parameter words;
// until then every data word is taken as a parameter. Control writes never disturb this count.
void MdecDecoder::write(uint32_t offset, uint32_t value) {
    if (offset & kRegisterBit) {
        writeControl(value);
    } else if (remainingWords == 0) {
        startCommand(value);
    } else {
        writeParameter(value);
    }
}

uint32_t MdecDecoder::read(uint32_t offset) {
    if (offset & kRegisterBit) return readStatus();
    // availableWords counts only words whose pacing delay has run out, so the FIFO can hold words
    // that are not yet readable; reading too early returns 0 and consumes nothing.
    if (availableWords == 0 || outputFifo.empty()) return 0;
    const uint32_t word = outputFifo.front();
    outputFifo.pop_front();
    --availableWords;
    return word;
}

uint32_t MdecDecoder::readStatus() const {
    // The low 16 bits come from statusCount, which is the number of parameter words still owed
    // minus one, so it wraps to 0xFFFF once none are left.
    uint32_t status = statusCount;
    if (availableWords == 0) status |= kStatusNoOutput;
    if (lastWordReceived) status |= kStatusLastWord;
    if (remainingWords != 0 || !outputFifo.empty()) status |= kStatusBusy;
    if (remainingWords != 0 && dmaInEnabled) status |= kStatusDataInRequest;
    if (availableWords != 0 && dmaOutEnabled) status |= kStatusDataOutRequest;
    // Copies command bits 25..28 into status bits 23..26.
    status |= ((command >> 25) & 0xF) << 23;
    // Current block: Y1..Y4 are 0..3, Cr 4, Cb 5; monochrome always shows 4.
    uint32_t block = 4;
    // Colour decoding fills Cr and Cb first, so blockPosition 0 and 1 show as 4 and 5, and
    // positions 2..5 show as Y1..Y4 (0..3); for example, position 3 shows 1.
    if (colourOutput()) block = blockPosition < 2 ? blockPosition + 4 : blockPosition - 2;
    status |= (block & 7) << 16;
    return status;
}

void MdecDecoder::writeControl(uint32_t value) {
    // The reset runs before the DMA bits are read, so a word that both resets and sets DMA bits
    // leaves DMA enabled.
    if (value & kControlReset) reset();
    dmaInEnabled = (value & kControlDmaIn) ? 1 : 0;
    dmaOutEnabled = (value & kControlDmaOut) ? 1 : 0;
}

void MdecDecoder::reset() {
    command = 0;
    remainingWords = 0;
    statusCount = 0;
    lastWordReceived = 0;
    dmaInEnabled = 0;
    dmaOutEnabled = 0;
    parameterIndex = 0;
    blockPosition = 0;
    std::memset(rle.coefficients, 0, sizeof rle.coefficients);
    rle.index = -1;
    rle.quantScale = 0;
    outputFifo.clear();
    pendingOutput.clear();
    availableWords = 0;
}

void MdecDecoder::startCommand(uint32_t value) {
    command = value;
    lastWordReceived = 0;
    parameterIndex = 0;
    // The command number is the top three bits; for example, 0x30000000 >> 29 is 1, a decode.
    switch (value >> 29) {
    case kCommandDecode:
        std::memset(rle.coefficients, 0, sizeof rle.coefficients);
        rle.index = -1;
        rle.quantScale = 0;
        blockPosition = 0;
        // Each decode parameter word carries two halfword codes.
        remainingWords = value & 0xFFFF;
        break;
    case kCommandQuantTables:
        // Bit 0 set means the colour table follows the luminance one: 32 words hold 128 bytes;
        // otherwise 16 words hold 64 bytes.
        remainingWords = (value & 1) ? kQuantWordsBoth : kQuantWordsLuminance;
        break;
    case kCommandIdctMatrix:
        remainingWords = kIdctMatrixWords;
        break;
    default:
        // Any other command takes no parameters, and its low 16 bits show directly in the status
        // count.
        remainingWords = 0;
        statusCount = static_cast<uint16_t>(value);
        return;
    }
    // For example, an IDCT matrix command shows 31; a decode with a count of 0 wraps to 0xFFFF.
    statusCount = static_cast<uint16_t>(remainingWords - 1);
}

void MdecDecoder::writeParameter(uint32_t value) {
    // This is the count left after this word; taking the last word (remainingWords 1) yields
    // 0xFFFF.
    statusCount = static_cast<uint16_t>(remainingWords - 2);
    lastWordReceived = remainingWords == 1;
    --remainingWords;

    switch (command >> 29) {
    case kCommandDecode:
        // The low halfword is decoded before the high one.
        decodeCode(static_cast<uint16_t>(value));
        decodeCode(static_cast<uint16_t>(value >> 16));
        break;
    case kCommandQuantTables:
        // Byte index 0..63 is the luminance table, 64..127 the colour table.
        for (uint64_t b = 0; b < 4; ++b) {
            // For example, parameterIndex 16 with b 0 gives at 64, which is colorQuant[0].
            const uint64_t at = 4 * uint64_t(parameterIndex) + b;
            const auto byte = static_cast<uint8_t>(value >> (8 * b));
            if (at < 64) {
                luminanceQuant[at] = byte;
            } else if (at < 128) {
                colorQuant[at - 64] = byte;
            }
        }
        break;
    case kCommandIdctMatrix: {
        // Each word holds two signed entries, low half first, so 32 words fill the 64-entry table.
        const uint64_t at = 2 * uint64_t(parameterIndex);
        if (at < 64) {
            scaleTable[at] = static_cast<int16_t>(value);
            scaleTable[at + 1] = static_cast<int16_t>(value >> 16);
        }
        break;
    }
    default: break;
    }
    ++parameterIndex;
}

void MdecDecoder::queueBatch(uint32_t words, uint32_t delay) { pendingOutput.push_back({words, delay}); }

// Batches become readable in queue order, and each delay counts from the release of the one
// before. For example, delays 448 and 448 with tick(500) release the first and leave 396 on the
// second. Cycles left over once the queue is empty are dropped.
void MdecDecoder::tick(uint32_t cycles) {
    while (!pendingOutput.empty()) {
        PendingOutput& first = pendingOutput.front();
        if (cycles < first.delay) {
            first.delay -= cycles;
            return;
        }
        availableWords += first.words;
        cycles -= first.delay;
        pendingOutput.pop_front();
    }
}

// Indexes used by the decoder must lie inside their arrays, and every queued
// or readable word must be in the output FIFO.
bool MdecDecoder::isValid() const {
    if (blockPosition >= 6) return false;
    if (rle.index < -1 || rle.index > 63) return false;
    if (rle.quantScale < 0 || rle.quantScale > 63) return false;
    if (outputFifo.size() > kMaxOutputWords) return false;
    uint64_t words = availableWords;
    // The readable words and every pending batch, summed in order, must fit in the FIFO.
    if (words > outputFifo.size()) return false;
    for (const PendingOutput& p : pendingOutput) {
        words += p.words;
        if (words > outputFifo.size()) return false;
    }
    return true;
}

void MdecDecoder::serialize(StateIO& io) {
    // Saving and loading share this field order, which is the chunk's layout.
    io.chunkTag("MDEC");
    io.value(command);
    io.value(remainingWords);
    io.value(statusCount);
    io.value(lastWordReceived);
    io.value(dmaInEnabled);
    io.value(dmaOutEnabled);
    io.value(parameterIndex);
    io.bytes(luminanceQuant, sizeof luminanceQuant);
    io.bytes(colorQuant, sizeof colorQuant);
    io.bytes(scaleTable, sizeof scaleTable);
    io.bytes(&rle, sizeof rle);
    io.value(blockPosition);
    io.bytes(blocks, sizeof blocks);
    io.u32Deque(outputFifo);
    io.value(availableWords);

    // Pending batches travel as (words, delay) pairs. On save they are copied out; on load
    // pairDeque fills the pairs, which are then copied back.
    std::deque<std::pair<uint32_t, uint32_t>> pending;
    if (!io.loading) {
        for (const PendingOutput& p : pendingOutput) pending.emplace_back(p.words, p.delay);
    }
    io.pairDeque(pending);
    if (!io.loading) return;

    pendingOutput.clear();
    for (const auto& [words, delay] : pending) pendingOutput.push_back({words, delay});
    // Checked only after every field is loaded, so the checks see the whole state together.
    if (!isValid()) {
        // A damaged state never reaches the decoder: refuse it and leave a
        // usable (reset) decoder behind in case the caller keeps going.
        io.ok = false;
        reset();
    }
}

}  // namespace zevrik
