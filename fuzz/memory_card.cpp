// Memory-card files and the card services: the fuzzed card image is opened as
// a card file, then a fuzzed list of operations runs on it: the kernel's card
// file functions (open, read, write, seek, close, first/next file, card info,
// raw frame read and write) and the card's side of the serial protocol.
//
// Input: the operations are taken byte by byte from the end (one byte each:
// kind, then its arguments), the card image is what is left at the front
// with its long zero runs compacted (fuzz_support.h); bit 0 of the first
// operation byte keeps the image's size as it is, else it is cut or padded
// to 128 KiB so that most inputs reach the services.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/hw/memory_card.h"
#include "fuzz/fuzz_support.h"
#include "hle_machine.h"

namespace {

constexpr uint32_t kPathAddress = 0x80070000;
constexpr uint32_t kBuffer = 0x80080000;

// Names the operations use: files the seed cards hold, patterns and odd ones.
const char* const kNames[] = {"BASLUS-00000GAME", "BISLPS-00000SAVE", "*", "B?SLUS*", "", "NEW", "A*B?",
                              "BASLUS-00000GAME-LONGER-THAN-TWENTY"};

void putString(zevrik::test::HleMachine& m, uint32_t address, const std::string& text) {
    std::memcpy(m.ram.data() + (address & 0x1FFFFF), text.c_str(), text.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    std::vector<uint8_t> ops;
    const size_t opCount = in.ConsumeIntegral<uint8_t>() % 48;
    for (size_t i = 0; i < opCount * 4 && in.remaining_bytes() > 0; ++i) ops.push_back(in.ConsumeIntegral<uint8_t>());
    const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
    std::vector<uint8_t> image = zevrik::fuzz::expandZeroRuns(rest.data(), rest.size(), 1u << 20);
    if ((flags & 1) == 0) image.resize(zevrik::MemoryCard::kImageSize, 0);

    const std::string path = (zevrik::fuzz::scratchFolder() / "card.mcd").string();
    zevrik::fuzz::writeBytes(path, image);
    zevrik::MemoryCard card;
    std::string error;
    if (!card.open(path, &error)) return 0;

    static zevrik::test::HleMachine* machine = new zevrik::test::HleMachine;
    zevrik::test::HleMachine& m = *machine;
    m.bios.reset();
    m.bios.cards[0] = &card;
    m.bios.cards[1] = nullptr;
    m.stopped = false;

    std::vector<uint32_t> fds = {2, 3};
    for (size_t i = 0; i + 4 <= ops.size(); i += 4) {
        const uint8_t kind = ops[i] % 12, a = ops[i + 1], b = ops[i + 2], c = ops[i + 3];
        const std::string name = kNames[a % std::size(kNames)];
        const uint32_t fd = fds[b % fds.size()];
        switch (kind) {
        case 0: {  // open, create with c blocks when bit 7 of b is set
            putString(m, kPathAddress, (a & 0x80 ? "bu10:" : "bu00:") + name);
            const uint32_t mode = (b & 0x80 ? 0x200u | (static_cast<uint32_t>(c % 17) << 16) : 1u) | (b & 0x40 ? 0x8000u : 0u);
            const uint32_t result = m.call(0xA0, 0x00, kPathAddress, mode);
            if (result != 0xFFFFFFFF) fds.push_back(result);
            break;
        }
        case 1:
        case 2:  // read, write: whole frames as the kernel wants them, or odd counts
            m.call(0xA0, kind == 1 ? 0x02 : 0x03, fd, kBuffer, c & 0x80 ? uint32_t{c} * 3 : static_cast<uint32_t>(c % 9) * 128);
            break;
        case 3:
            m.call(0xA0, 0x01, fd, uint32_t{c} * 128, a % 3);  // seek
            break;
        case 4:
            m.call(0xA0, 0x04, fd);  // close
            break;
        case 5:
            putString(m, kPathAddress, (a & 0x80 ? "bu10:" : "bu00:") + name);
            m.call(0xB0, 0x42, kPathAddress, kBuffer);  // firstfile
            break;
        case 6:
            m.call(0xB0, 0x43, kBuffer);  // nextfile
            break;
        case 7:
            m.call(0xA0, 0xAB, a & 0x10);  // _card_info
            break;
        case 8:
        case 9:  // raw frame read, write
            m.call(0xB0, kind == 8 ? 0x4F : 0x4E, a & 0x10, uint32_t{b} << 2 | (c & 3), kBuffer);
            break;
        case 10:
            std::memset(m.ram.data() + (kBuffer & 0x1FFFFF), c, 128);
            break;
        default: {  // one selection of the serial protocol: 0x81, a command, then bytes
            static const uint8_t kCommands[] = {'R', 'W', 'S', 0x00};
            uint8_t response = 0;
            card.step = 0;
            card.transfer(0x81, response);
            card.transfer(kCommands[a % 4], response);
            for (uint32_t k = 0; k < 140u; ++k) {
                const uint8_t byte = k == 2 ? b : k == 3 ? c : static_cast<uint8_t>(k * a + b);
                if (!card.transfer(byte, response)) break;
            }
            break;
        }
        }
    }
    m.bios.reset();
    m.bios.cards[0] = nullptr;
    return 0;
}
