// The hub's media readers: the first byte picks TIM image, VAG sound, STR
// movie (sectors through the demuxer, every completed frame through the MDEC
// frame decoder) or one MDEC frame of a fuzzed size; the rest is the file.
#include <cstdint>
#include <cstdlib>

#include "cli/selftest/mdec_frame_decoder.h"
#include "cli/selftest/str_demuxer.h"
#include "cli/selftest/tim_parser.h"
#include "cli/selftest/vag_decoder.h"
#include "core/util/byte_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t kind = data[0] % 4;
    ++data;
    --size;
    if (kind == 0) {
        const zevrik::TimImage image = zevrik::TimParser::parse(data, size);
        if (image.ok && image.pixels.size() != uint64_t{image.width} * image.height) std::abort();
    } else if (kind == 1) {
        const zevrik::VagSound sound = zevrik::VagDecoder::decode(data, size);
        if (sound.ok && sound.samples.size() > (size / zevrik::VagDecoder::kBlockSize + 1) *
                                                  zevrik::VagDecoder::kSamplesPerBlock * sound.channels)
            std::abort();
    } else if (kind == 2) {
        // Raw sectors when the input is made of them, else 2048-byte ones.
        const size_t sector = size % zevrik::StrDemuxer::kRawSectorSize == 0 ? zevrik::StrDemuxer::kRawSectorSize : 2048;
        zevrik::StrDemuxer demuxer;
        zevrik::MdecFrameDecoder decoder;
        for (size_t at = 0; at < size; at += sector) {
            zevrik::StrFrame frame;
            const size_t length = size - at < sector ? size - at : sector;
            if (!demuxer.feedSector(data + at, length, frame)) continue;
            zevrik::MdecFrame picture;
            if (decoder.decodeFrame(frame.data.data(), frame.data.size(), frame.width, frame.height, picture) &&
                picture.pixels.size() != size_t{picture.width} * picture.height)
                std::abort();
        }
    } else {
        if (size < 4) return 0;
        const uint16_t width = zevrik::readLe16(data) % 1100;
        const uint16_t height = zevrik::readLe16(data + 2) % 600;
        zevrik::MdecFrameDecoder decoder;
        zevrik::MdecFrame picture;
        if (decoder.decodeFrame(data + 4, size - 4, width, height, picture) &&
            picture.pixels.size() != size_t{picture.width} * picture.height)
            std::abort();
    }
    return 0;
}
