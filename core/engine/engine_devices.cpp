// Device creation and wiring: the devices made anew on every reset, the ports
// each one receives, the XA hand-off from the CD-ROM to the SPU and the
// widescreen setting. Every port forwards to one Engine member or device
// operation; none catches devices up or costs cycles.
#include "core/engine/engine.h"
#include "core/util/byte_order.h"

namespace zevrik {

namespace {

constexpr unsigned kDmaMdecIn = 0, kDmaMdecOut = 1, kDmaGpu = 2, kDmaCdrom = 3, kDmaSpu = 4;

}  // namespace

void Engine::createDevices() {
    deviceEventKnown = false;
    ramDma = std::make_unique<RamDma>(*this);
    cdrom = std::make_unique<CdromController>(sectorSourceOverride ? sectorSourceOverride : &discSectorSource);
    dma = std::make_unique<DmaController>(ramDma.get());
    cdrom->irqPort = [this] { raiseIrq(kIrqCdrom); };
    dma->setIrq([this] { raiseIrq(kIrqDma); });

    dma->connect(kDmaGpu, {[this] { return gpu.readGpuread(); }, [this](uint32_t word) { gpu.writeGp0(word); }, {}});
    dma->connect(kDmaCdrom, {[this] { return cdrom->readDataWord(); }, {}, {}});
    dma->connect(kDmaSpu, {[this] {
                               uint8_t bytes[4];
                               spu.dmaRead(bytes, sizeof bytes);
                               return readLe32(bytes);
                           },
                           [this](uint32_t word) {
                               uint8_t bytes[4];
                               writeLe32(bytes, word);
                               spu.dmaWrite(bytes, sizeof bytes);
                           },
                           {}});

    mdec = std::make_unique<MdecDecoder>();
    mdec->reset();
    dma->connect(kDmaMdecIn, {{},
                              [this](uint32_t word) { mdec->write(0, word); },
                              [this] { return (mdec->readStatus() & MdecDecoder::kStatusDataInRequest) != 0; }});
    dma->connect(kDmaMdecOut, {[this] { return mdec->read(0); },
                               {},
                               [this] { return (mdec->readStatus() & MdecDecoder::kStatusDataOutRequest) != 0; }});

    xaDecoder = XaDecoder{};
    xaResampler = XaResampler{};
    cdrom->xaPort = [this](const uint8_t* sector) { feedXaSector(sector); };
}

void Engine::feedXaSector(const uint8_t* sector) {
    xaDecoded.clear();
    if (!decodeXaSector(xaDecoder, sector, xaDecoded)) return;
    const XaFormat format = xaFormatFromCoding(sector[kXaCodingOffset]);
    const int channels = format.stereo ? 2 : 1;

    xaResampled.clear();
    resampleTo44100(xaResampler, xaDecoded.data(), xaDecoded.size() / channels, channels, format.sampleRate,
                    xaResampled);
    if (channels == 1) {
        xaDecoded.clear();
        for (int16_t sample : xaResampled) xaDecoded.insert(xaDecoded.end(), 2, sample);
        xaDecoded.swap(xaResampled);
    }
    spu.pushCdAudio(xaResampled.data(), xaResampled.size() / 2);
}

void Engine::setWidescreen(int32_t num, int32_t den) {
    int32_t numerator = num;
    int32_t denominator = den > 0 ? den : 1;
    if (num == den) {
        widescreen.reset();
    } else {
        // The state keeps the ratio in lowest terms; the GTE takes the same
        // terms, so that 3D and 2D narrow alike.
        widescreen = std::make_unique<WidescreenState>(num, denominator);
        numerator = widescreen->num;
        denominator = widescreen->den;
    }
    cpu.gte.ratioNum = numerator;
    cpu.gte.ratioDen = denominator;
    cpu.gte.widescreen = widescreen.get();
    gpu.widescreen = widescreen.get();
}

}  // namespace zevrik
