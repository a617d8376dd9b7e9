/*
 * Runs the command-line self-tests, each a short check of one subsystem on input built in place.
 * Every selfTest function passes a title, a pass line, a failure label and a body to runSelfTest.
 * The body returns an empty string on success or a failure line, and runSelfTest turns that
 * result, or any std::exception, into the exit value 0 or 1. findSelfTest maps a command-line
 * option to one of these functions. Bodies print their details to std::cout themselves. Several
 * tests act on shared instances (engine, input, BIOS, viewport scaler, audio), so those keep state
 * for as long as the process runs.
 */
#include "cli/selftest/self_tests.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <vector>

#include "cli/selftest/audio_system.h"
#include "cli/selftest/executable_probe.h"
#include "cli/selftest/gl_renderer.h"
#include "cli/harness/harness_output.h"
#include "cli/selftest/mdec_frame_decoder.h"
#include "cli/hub/portal.h"
#include "cli/selftest/memory_manager.h"
#include "cli/selftest/save_manager.h"
#include "cli/selftest/str_demuxer.h"
#include "cli/selftest/system_cnf.h"
#include "cli/selftest/tim_parser.h"
#include "cli/selftest/vag_decoder.h"
#include "cli/selftest/viewport_scaler.h"
#include "cli/selftest/window_context.h"
#include "core/bios/hle_bios.h"
#include "core/engine/engine.h"
#include "core/engine/input_state.h"
#include "core/engine/psx_exe.h"
#include "core/hw/gpu.h"
#include "core/hw/gte.h"
#include "core/hw/spu.h"
#include "core/util/byte_order.h"

namespace zevrik {

namespace {

// The entry point is also written as the load address, so the text lands exactly where execution
// starts.
constexpr uint32_t kExeEntry = 0x80010000;
constexpr uint32_t kExeStackBase = 0x801FFF00;
constexpr size_t kExeImageSize = 4096;

// The one-page PS-X EXE of the loader and engine tests: 2048 zero bytes of
// text (no-operations) at the entry point.
std::vector<uint8_t> testExecutable(uint32_t gp) {
    std::vector<uint8_t> image(kExeImageSize, 0);
    std::memcpy(image.data(), "PS-X EXE", 8);
    // PS-X EXE header fields: initial pc at 16, gp at 20, load address at 24, text size at 28 and
    // stack base at 48. The text size equals PsxExeHeader::kSize, which covers the part of the
    // 4096-byte image after the header.
    writeLe32(&image[16], kExeEntry);
    writeLe32(&image[20], gp);
    writeLe32(&image[24], kExeEntry);
    writeLe32(&image[28], static_cast<uint32_t>(PsxExeHeader::kSize));
    writeLe32(&image[48], kExeStackBase);
    return image;
}

EngineConfig selfTestEngineConfig() {
    EngineConfig config;
    config.label = "";
    // Shared by the engine, save and performance tests, so each of them starts the engine with the
    // high-level BIOS enabled.
    config.hleBios = true;
    config.spareFlag = true;
    return config;
}

}  // namespace

// Returns 0 after printing the pass line. Returns 1 after printing either the body's failure line
// or the exception text to err. Only exceptions derived from std::exception are caught, which
// includes MemoryExhausted.
int runSelfTest(const char* title, const char* pass, const char* label, const std::function<std::string()>& body,
                std::ostream& out, std::ostream& err) {
    out << title << "\n";
    std::string failure;
    try {
        failure = body();
    } catch (const std::exception& e) {
        // out is flushed before anything goes to err, so the title line comes first when both
        // streams share one terminal.
        out.flush();
        err << "[FAIL] Exception during " << label << " test: " << e.what() << "\n";
        return 1;
    }
    if (!failure.empty()) {
        out.flush();
        err << failure << "\n";
        return 1;
    }
    out << pass << "\n";
    return 0;
}

int selfTestMemory() {
    return runSelfTest("[TEST] Memory Manager self-test...", "[PASS] Memory Manager self-test passed.", "memory",
                       [] {
                           MemoryManager memory;
                           // With the 2 MiB region, the first pool use and no arena: allocated =
                           // 1024 (region) + 256 (one whole pool object for 128 bytes) = 1280.
                           // Available = (2097152 - 1024) + (65536 - 256) = 2161408.
                           memory.initialize(2097152);
                           void* a = memory.allocate(128, MemoryManager::kPolicyPool);
                           void* b = memory.allocate(1024, MemoryManager::kPolicyRegion);
                           // Every return wraps its text in std::string, because the lambda's
                           // return type is deduced and all of its returns must agree.
                           if (a == nullptr || b == nullptr) return std::string("[FAIL] Failed to allocate memory blocks.");
                           std::cout << "  Regions: " << memory.regions.size() << "\n"
                                     << "  Total Allocated: " << memory.totalAllocated() << " bytes\n"
                                     << "  Total Available: " << memory.totalAvailable() << " bytes\n";
                           // Only the pool pointer can be freed on its own; the region block goes
                           // with releaseAll.
                           memory.deallocate(a);
                           memory.releaseAll();
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestInput() {
    return runSelfTest("[TEST] Input Manager self-test...", "[PASS] Input Manager self-test passed.", "input", [] {
        constexpr float kFrameSeconds = 0.016f;
        InputState& input = InputState::instance();
        if (!input.initialize()) return std::string("[FAIL] Failed to initialize InputManager.");
        input.press(kActionConfirm);
        // Each press or release is followed by one 16 ms update before it is tested. The check
        // requires the new state to be visible after that single update.
        input.update(kFrameSeconds);
        if (!input.test(kActionConfirm)) return std::string("[FAIL] Action Confirm was not registered.");
        std::cout << "  - Confirm Glyph (KBM): " << input.actionGlyph(kActionConfirm) << "\n"
                  << "  - Attack Glyph (KBM):  " << input.actionGlyph(kActionBattleAttack) << "\n"
                  << "  - Turbo Glyph (KBM):   " << input.actionGlyph(kActionTurbo) << "\n";
        input.release(kActionConfirm);
        input.update(kFrameSeconds);
        if (input.test(kActionConfirm)) return std::string("[FAIL] Action Confirm was not released.");
        return std::string();
    }, std::cout, std::cerr);
}

int selfTestLoad() {
    return runSelfTest("[TEST] Disc & Executable Loader self-test...", "[PASS] Disc & Loader self-test passed.", "loader",
                       [] {
                           // Only the header is built, yet its text-size field claims 0x80000
                           // bytes. The check requires only a valid result, the magic as the
                           // format and the entry point read back.
                           std::vector<uint8_t> image(PsxExeHeader::kSize, 0);
                           std::memcpy(image.data(), "PS-X EXE", 8);
                           writeLe32(&image[16], kExeEntry);
                           writeLe32(&image[24], kExeEntry);
                           writeLe32(&image[28], 0x80000);
                           const ExecutableInfo info = probeExecutable(image.data(), image.size());
                           if (!info.valid || info.format != "PS-X EXE" || info.entryPoint != kExeEntry) {
                               return std::string("[FAIL] Failed to parse PS-X EXE header.");
                           }
                           // The segment count is printed, not checked.
                           std::cout << "  - Format:      " << info.format << "\n"
                                     << "  - Entry Point: 0x" << std::hex << info.entryPoint << std::dec << "\n"
                                     << "  - Segments:    " << info.segments.size() << "\n";
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestTim() {
    return runSelfTest("[TEST] TIM Texture Parser self-test...", "[PASS] TIM Texture Parser self-test passed.", "TIM",
                       [] {
                           // A 72-byte 4-bit TIM. Magic 0x10 and flags 8 mean a CLUT is present
                           // and there are 4 bits per pixel. At 8 comes a 44-byte CLUT block
                           // (12-byte block header plus 16 colours of 2 bytes), 16 wide and 1
                           // high. At 52 comes a 20-byte image block (12 + 8 bytes of pixels).
                           std::vector<uint8_t> tim(72, 0);
                           tim[0] = 0x10;
                           tim[4] = 8;
                           writeLe32(&tim[8], 44);
                           writeLe16(&tim[16], 16);
                           writeLe16(&tim[18], 1);
                           writeLe32(&tim[52], 20);
                           // The width field 2 counts 16-bit units of four 4-bit pixels, so the
                           // image is 2 * 4 = 8 wide and 2 high, which the check expects.
                           writeLe16(&tim[60], 2);
                           writeLe16(&tim[62], 2);
                           const TimImage image = TimParser::parse(tim.data(), tim.size());
                           if (!image.ok || image.width != 8 || image.height != 2) {
                               return std::string("[FAIL] TIM parser failed to decode synthetic texture.");
                           }
                           std::cout << "  - Decoded 4-bit TIM: " << image.width << "x" << image.height << " ("
                                     << image.pixels.size() << " RGBA pixels)\n";
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestVag() {
    return runSelfTest("[TEST] VAG Audio Decoder self-test...", "[PASS] VAG Audio Decoder self-test passed.", "VAG",
                       [] {
                           // A 64-byte VAG: the "VAGp" magic, then a big-endian header with
                           // version 0x20 in bytes 4-7, data size 16 in bytes 12-15 and sample
                           // rate 0xAC44 = 44100 in bytes 16-19. One 16-byte sound block follows
                           // at 48, with its first two bytes set.
                           std::vector<uint8_t> vag(64, 0);
                           std::memcpy(vag.data(), "VAGp", 4);
                           vag[7] = 0x20;
                           vag[15] = 16;
                           vag[18] = 0xAC;
                           vag[19] = 0x44;
                           vag[48] = 0x08;
                           vag[49] = 0x01;
                           const VagSound sound = VagDecoder::decode(vag.data(), vag.size());
                           // One block must decode to exactly kSamplesPerBlock samples.
                           if (!sound.ok || sound.samples.size() != VagDecoder::kSamplesPerBlock) {
                               return std::string("[FAIL] VAG decoder failed to decode synthetic audio block.");
                           }
                           std::cout << "  - Decoded VAG Audio: " << sound.samples.size() << " samples at "
                                     << sound.sampleRate << " Hz\n";
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestGpu() {
    return runSelfTest("[TEST] PS1 GPU & VRAM self-test...", "[PASS] PS1 GPU & VRAM self-test passed.", "GPU", [] {
        Gpu gpu;
        // 0x3E0 sets the five green bits (5-9) of a 15-bit pixel, and the read-back of the corner
        // must match exactly. The display conversion after it is only printed.
        gpu.fillVram(0, 0, 32, 32, 0x3E0);
        if (readVramPixel(gpu, 0, 0) != 0x3E0) return std::string("[FAIL] VRAM fill failed.");
        RgbaPixels pixels;
        uint32_t width = 0, height = 0;
        convertDisplay15ToRgba(gpu, pixels, width, height);
        std::cout << "  - GPU Frame output: " << width << "x" << height << " (" << pixels.size() << " pixels)\n";
        return std::string();
    }, std::cout, std::cerr);
}

int selfTestBios() {
    return runSelfTest("[TEST] PS1 BIOS HLE Dispatcher self-test...", "[PASS] PS1 BIOS HLE Dispatcher self-test passed.",
                       "BIOS",
                       [] {
                           constexpr uint32_t kReturnAddress = 0x80010020;
                           HleBios& bios = HleBios::instance();
                           bios.init();
                           CpuContext cpu;
                           MemoryManager memory;
                           memory.initialize(1048576);
                           cpu.setReg(9, 0);  // t1: A(00h), open
                           cpu.setReg(31, kReturnAddress);
                           // A call from the A table address with t1 = 0 must be handled. It must
                           // leave 0xFFFFFFFF in v0 (register 2) and set pc to ra (register 31).
                           cpu.pc = HleBios::kTableA;
                           cpu.nextPc = HleBios::kTableA + 4;
                           cpu.isBranch = false;
                           const bool handled = bios.callBiosFunction(cpu, memory);
                           if (!handled || cpu.getReg(2) != 0xFFFFFFFF || cpu.pc != kReturnAddress) {
                               return std::string("[FAIL] BIOS open hook failed.");
                           }
                           // The count of intercepted calls is printed, not checked.
                           std::cout << "  - BIOS Intercepted calls: " << bios.callCount << "\n";
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestGte() {
    return runSelfTest("[TEST] PS1 GTE Geometry Transformation Engine self-test...", "[PASS] PS1 GTE self-test passed.",
                       "GTE",
                       [] {
                           constexpr uint32_t kNclip = 0x4A000006;
                           constexpr uint32_t kAvsz3 = 0x4A00002D;
                           Gte gte;
                           // Screen coordinates are packed as y << 16 | x: (0,0), (20,0) and
                           // 0x140000 = (0,20). NCLIP's cross product x0*y1 + x1*y2 + x2*y0 -
                           // x0*y2 - x1*y0 - x2*y1 is 20*20 = 400 in MAC0 (data register 24). Only
                           // a non-zero value is required.
                           gte.writeData(12, 0);
                           gte.writeData(13, 20);
                           gte.writeData(14, 0x140000);
                           gte.execute(kNclip);
                           const auto mac0 = static_cast<int32_t>(gte.readData(24));
                           if (mac0 == 0) return std::string("[FAIL] GTE NCLIP produced zero normal.");
                           // ZSF3 = 0x555 = 1365, about 4096/3. With SZ1-SZ3 (registers 17-19) at
                           // 150, MAC0 = 1365 * 450 = 614250 and OTZ (register 7) = 614250 >> 12 =
                           // 149, inside the accepted range of 145 to 155.
                           gte.writeControl(29, 0x555);
                           for (uint32_t r : {17u, 18u, 19u}) gte.writeData(r, 150);
                           gte.execute(kAvsz3);
                           const uint32_t otz = gte.readData(7);
                           if (otz < 145 || otz > 155) return std::string("[FAIL] GTE AVSZ3 computed incorrect average Z.");
                           std::cout << "  - GTE NCLIP cross product: " << mac0 << "\n"
                                     << "  - GTE AVSZ3 average OTZ:   " << otz << "\n";
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestExe() {
    return runSelfTest("[TEST] PS-X EXE Loader self-test...", "[PASS] PS-X EXE Loader self-test passed.", "EXE", [] {
        // gp 0x80080000 here, where the engine test uses 0. The EXE is loaded into a zeroed vector
        // of the machine's full RAM size, and only success and the entry pc are looked at.
        const std::vector<uint8_t> image = testExecutable(0x80080000);
        CpuContext cpu;
        std::vector<uint8_t> ram(Engine::kRamSize, 0);
        PsxExeInfo info;
        if (!loadPsxExe(image.data(), image.size(), cpu, ram, info)) {
            return std::string("[FAIL] ExeLoader failed to parse valid PS-X EXE.");
        }
        // The boot line must lose its device prefix, the backslash, the ;1 suffix and the CRLF,
        // leaving SLUS_094.27.
        const std::string boot = parseSystemCnfText("BOOT = cdrom:\\SLUS_094.27;1\r\n");
        if (boot != "SLUS_094.27") return std::string("[FAIL] Failed to extract boot executable from SYSTEM.CNF.");
        std::cout << "  - Extracted Boot EXE: " << boot << "\n"
                  << "  - Configured Entry Point: 0x" << std::hex << info.entryPc << std::dec << "\n";
        return std::string();
    }, std::cout, std::cerr);
}

int selfTestSpu() {
    return runSelfTest("[TEST] PS1 SPU 24-Voice Audio Emulator self-test...", "[PASS] PS1 SPU Audio self-test passed.",
                       "SPU",
                       [] {
                           constexpr uint32_t kSampleAddress = 0x1000;
                           Spu spu;
                           spu.setSpuVolume(0x3FFF, 0x3FFF);
                           spu.setSpuVoiceVolume(0, 0x3FFF, 0x3FFF);
                           // Pitch 0x1000 plays the sample at the output rate.
                           spu.setSpuVoicePitch(0, 0x1000);
                           spu.setSpuVoiceStartAddress(0, kSampleAddress);
                           // One 16-byte sound block, with only its first two bytes set, is
                           // uploaded at the voice's start address.
                           uint8_t block[16] = {0x00, 0x01};
                           spu.uploadSoundRam(kSampleAddress, block, sizeof block);
                           // keyOn takes a mask of voice bits, so 1 starts voice 0.
                           spu.keyOn(1);
                           if (spu.spuKeyOnStatus() == 0) return std::string("[FAIL] SPU KeyOn failed to activate voice 0.");
                           std::vector<int16_t> samples;
                           // 128 stereo frames come back interleaved left and right, which gives
                           // 256 samples; the printout halves the count again.
                           spu.renderSpuFrames(samples, 128);
                           if (samples.size() != 256) {
                               return std::string("[FAIL] SPU generated incorrect number of PCM samples.");
                           }
                           std::cout << "  - Generated " << samples.size() / 2 << " stereo frames at 44.1 kHz\n";
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestStr() {
    return runSelfTest("[TEST] PS1 STR Video Demuxer self-test...", "[PASS] PS1 STR Video Demuxer self-test passed.", "STR",
                       [] {
                           // A 2336-byte sector whose chunk header holds the magic at 4, frame
                           // number 1 at 12 and the size 320x240 at 20 and 22, with value 1 at 6
                           // and 10 and 512 at 16. This single sector must complete frame 1.
                           std::vector<uint8_t> sector(2336, 0);
                           writeLe16(&sector[4], StrDemuxer::kChunkMagic);
                           writeLe16(&sector[6], 1);
                           writeLe16(&sector[10], 1);
                           writeLe32(&sector[12], 1);
                           writeLe32(&sector[16], 512);
                           writeLe16(&sector[20], 320);
                           writeLe16(&sector[22], 240);
                           StrDemuxer demuxer;
                           StrFrame frame;
                           const bool done = demuxer.feedSector(sector.data(), sector.size(), frame);
                           if (!done || !frame.complete || frame.frameNumber != 1) {
                               return std::string("[FAIL] StrDemuxer failed to assemble single-chunk frame.");
                           }
                           std::cout << "  - Demuxed frame #" << frame.frameNumber << ": " << frame.width << "x"
                                     << frame.height << "\n";
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestEngine() {
    return runSelfTest("[TEST] Zevrik Core Engine self-test...", "[PASS] Zevrik Core Engine self-test passed.", "Engine",
                       [] {
                           Engine& engine = Engine::instance();
                           // init must succeed with the shared self-test configuration before
                           // anything can boot.
                           if (!engine.init(selfTestEngineConfig())) {
                               return std::string("[FAIL] Failed to initialize Core Engine.");
                           }
                           const std::vector<uint8_t> image = testExecutable(0);
                           if (!engine.bootExecutable(image.data(), image.size())) {
                               return std::string("[FAIL] Engine failed to boot executable.");
                           }
                           // A single runFrame must leave the frame counter at exactly 1.
                           engine.runFrame();
                           if (engine.frameCounter != 1) return std::string("[FAIL] Engine did not advance frame counter.");
                           RgbaPixels pixels;
                           uint32_t width = 0, height = 0;
                           // The display size is printed, not checked.
                           convertDisplay15ToRgba(engine.gpu, pixels, width, height);
                           std::cout << "  - Engine Frame Output: " << width << "x" << height << " (" << pixels.size()
                                     << " pixels)\n";
                           engine.shutdown();
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestWindow() {
    return runSelfTest("[TEST] Window Context & GL Presentation pipeline self-test...",
                       "[PASS] Window Context & GL Presentation self-test passed.", "Window",
                       [] {
                           WindowContext window;
                           WindowConfig config;
                           config.title = "Kalidor 2: Ashen Verdict - Zevrik";
                           config.width = 1280;
                           config.height = 720;
                           // The window is headless and the viewport is only printed, so the test
                           // fails only when one of the two initialize calls fails.
                           config.headless = true;
                           if (!window.initialize(config)) return std::string("[FAIL] Failed to initialize WindowContext.");
                           GlRenderer renderer;
                           renderer.aspectMode = kAspect4x3;
                           renderer.sourceWidth = 320;
                           renderer.sourceHeight = 240;
                           if (!renderer.initialize()) return std::string("[FAIL] Failed to initialize GlRenderer.");
                           const std::vector<uint32_t> picture(320 * 240, 0xFF336699);
                           renderer.uploadFrame(picture.data(), 320, 240);
                           renderer.updateViewport(1280, 720);
                           const Viewport& v = renderer.viewport;
                           std::cout << "  - Viewport Letterbox: " << v.width << "x" << v.height << " offset (" << v.x
                                     << "," << v.y << ")\n";
                           // Shut down in the reverse order of initialization.
                           renderer.shutdown();
                           window.shutdown();
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestMdec() {
    return runSelfTest("[TEST] PS1 MDEC Video Macroblock IDCT Decoder self-test...",
                       "[PASS] PS1 MDEC Video Decoder self-test passed.", "MDEC",
                       [] {
                           MdecFrameDecoder decoder;
                           const int16_t zeros[64] = {};
                           uint8_t samples[64];
                           // All-zero coefficients give a flat block at level 0 plus the +128
                           // offset, so the first sample must be 128.
                           idctBlockToBytes(zeros, samples);
                           if (samples[0] != 128) {
                               // operator+ with std::to_string already yields std::string,
                               // matching the type of the other returns.
                               return "[FAIL] MDEC IDCT baseline check failed: expected 128, got " +
                                      std::to_string(samples[0]);
                           }
                           // Y = 0 with both chroma values at the 128 midpoint is black. The mask
                           // drops the alpha byte in bits 24-31.
                           if ((ycbcrToRgba(0, 128, 128) & 0xFFFFFF) != 0) {
                               return std::string("[FAIL] MDEC YCbCr conversion failed for black pixel.");
                           }
                           MdecFrame frame;
                           // Even with no stream at all, the call must succeed and produce a frame
                           // of 320 * 240 = 76800 pixels.
                           if (!decoder.decodeFrame(nullptr, 0, 320, 240, frame)) {
                               return std::string("[FAIL] MDEC frame decoding failed.");
                           }
                           if (frame.width != 320 || frame.height != 240 || frame.pixels.size() != 76800) {
                               return std::string("[FAIL] MDEC frame dimensions mismatch.");
                           }
                           std::cout << "  - MDEC Frame Decoded: " << frame.width << "x" << frame.height << " ("
                                     << frame.pixels.size() << " pixels)\n";
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestRenderer() {
    return runSelfTest("[TEST] Renderer & Viewport Scaling self-test...", "[PASS] Renderer self-test passed.", "renderer",
                       [] {
                           VideoConfig config;
                           config.outputWidth = 1920;
                           config.outputHeight = 1080;
                           config.vsync = true;
                           config.targetFps = 60;
                           config.aspectMode = kAspect16x9;
                           config.scaleFactor = 2;
                           config.integerScaling = false;
                           ViewportScaler& scaler = ViewportScaler::instance();
                           // The 16:9 viewport from the config is only printed.
                           if (!scaler.initialize(config)) return std::string("[FAIL] Failed to initialize Renderer.");
                           const Viewport& wide = scaler.viewport;
                           std::cout << "  - Viewport (16:9 1080p): " << wide.width << "x" << wide.height << " at ("
                                     << wide.x << "," << wide.y << ")\n";
                           // 4:3 inside 1920x1080 is expected to keep the full height: width 1080
                           // * 4 / 3 = 1440, and bars of (1920 - 1440) / 2 = 240 on each side.
                           // Both values are checked.
                           const Viewport box = ViewportScaler::computeViewport(1920, 1080, kAspect4x3);
                           std::cout << "  - Viewport (4:3 in 1080p): " << box.width << "x" << box.height
                                     << " (Pillarboxed at x=" << box.x << ")\n";
                           if (box.width != 1440 || box.x != 240) return std::string("[FAIL] Incorrect letterbox calculation.");
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestAudio() {
    return runSelfTest("[TEST] Audio System self-test...", "[PASS] Audio System self-test passed.", "audio", [] {
        AudioSystem& audio = AudioSystem::instance();
        if (!audio.initialize({1.0f, 0.8f, 0.9f, 1.0f, true, true})) {
            return std::string("[FAIL] Failed to initialize AudioSystem.");
        }
        audio.setVolume(AudioSystem::kBgm, 0.5f);
        // The effective BGM volume must be 0.5 within 0.01, which leaves room for float rounding.
        const float bgm = audio.effectiveVolume(AudioSystem::kBgm);
        std::cout << "  - BGM Effective Volume (Master 1.0 * BGM 0.5): " << bgm << "\n";
        if (bgm < 0.49f || bgm > 0.51f) return std::string("[FAIL] Incorrect effective volume calculation.");
        return std::string();
    }, std::cout, std::cerr);
}

int selfTestSave() {
    return runSelfTest("[TEST] Modern & Virtual PS1 Save System self-test...", "[PASS] Save System self-test passed.",
                       "Save",
                       [] {
                           constexpr const char* kIdentifier = "BASLUS-09427GAME";
                           SaveManager saves;
                           if (!saves.card.formatted) return std::string("[FAIL] SaveManager was not formatted.");
                           const uint8_t payload[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
                           // Slot 0 must then list as used with the same identifier, and its data
                           // area must start with the eight payload bytes.
                           if (!saves.writeSlot(0, "Kalidor 2: AV - Amber Lodge", kIdentifier, payload, sizeof payload)) {
                               return std::string("[FAIL] Failed to write slot 0.");
                           }
                           const auto slots = saves.listSlots();
                           if (slots.size() != SaveManager::kSlotCount || !slots[0].used ||
                               slots[0].identifier != kIdentifier) {
                               return std::string("[FAIL] Slot listing check failed.");
                           }
                           std::vector<uint8_t> data;
                           // readSlot returns all 8064 bytes of the data area, so only a lower
                           // bound on the size is checked.
                           if (!saves.readSlot(0, data) || data.size() < sizeof payload) {
                               return std::string("[FAIL] Failed to read slot 0.");
                           }
                           if (std::memcmp(data.data(), payload, sizeof payload) != 0) {
                               return std::string("[FAIL] Read payload content mismatch.");
                           }

                           Engine& engine = Engine::instance();
                           engine.init(selfTestEngineConfig());
                           // The pc and frame counter are set to known values, captured,
                           // overwritten, then must come back from the snapshot.
                           engine.cpu.pc = 0x80010040;
                           engine.cpu.nextPc = 0x80010044;
                           engine.cpu.isBranch = false;
                           engine.frameCounter = 42;
                           std::vector<uint8_t> snapshot;
                           if (!SaveManager::CaptureQuickSave(engine, snapshot)) {
                               return std::string("[FAIL] CaptureQuickSave failed.");
                           }
                           engine.cpu.pc = 0;
                           engine.cpu.nextPc = 4;
                           engine.cpu.isBranch = false;
                           engine.frameCounter = 0;
                           if (!SaveManager::RestoreQuickSave(engine, snapshot.data(), snapshot.size())) {
                               return std::string("[FAIL] RestoreQuickSave failed.");
                           }
                           if (engine.cpu.pc != 0x80010040 || engine.frameCounter != 42) {
                               return std::string("[FAIL] QuickSave state restoration mismatch.");
                           }
                           // The printed size is 184 plus RAM, scratchpad and twice the VRAM pixel
                           // count.
                           std::cout << "  - PS1 128KB Virtual Memory Card: OK\n"
                                     << "  - QuickSave Snapshot: " << snapshot.size() << " bytes\n";
                           return std::string();
                       },
                       std::cout, std::cerr);
}

int selfTestPortal() {
    return runSelfTest("[TEST] Zevrik Portal & BYOC Launcher self-test...", "[PASS] Zevrik Portal self-test passed.",
                       "Portal", [] {
                           Portal portal;
                           // loadConfig must succeed with the hub's config file name and leave
                           // disc 1 or 2 active.
                           if (!portal.loadConfig(kHubConfigFileName)) {
                               return std::string("[FAIL] Portal failed to initialize.");
                           }
                           if (portal.activeDisc != 1 && portal.activeDisc != 2) {
                               return std::string("[FAIL] Invalid default active disc number.");
                           }
                           // Each switch, to 2 and then back to 1, must take effect at once.
                           portal.setActiveDisc(2);
                           if (portal.activeDisc != 2) return std::string("[FAIL] Failed to switch active disc to 2.");
                           portal.setActiveDisc(1);
                           if (portal.activeDisc != 1) {
                               return std::string("[FAIL] Failed to switch active disc back to 1.");
                           }
                           // A cue file that does not exist must never be reported as verified.
                           if (inspectDiscImage("nonexistent.cue", 0).verified) {
                               return std::string("[FAIL] Nonexistent disc reported as verified.");
                           }
                           // The scan of the current directory runs, but its outcome is not
                           // checked.
                           portal.scanForDiscs({"."});
                           return std::string();
                       }, std::cout, std::cerr);
}

int selfTestPerformance() {
    return runSelfTest("[TEST] Zevrik Core Engine Frametime Performance Benchmark...",
                       "[PASS] Performance Benchmark self-test passed.", "Performance",
                       [] {
                           constexpr uint64_t kSteps = 1000000;
                           Engine& engine = Engine::instance();
                           engine.init(selfTestEngineConfig());
                           const auto start = std::chrono::steady_clock::now();
                           // Steps the CPU directly, one million times, with no frame loop around
                           // it.
                           for (uint64_t i = 0; i < kSteps; ++i) engine.cpu.step();
                           const auto elapsed = std::chrono::steady_clock::now() - start;
                           // Whole microseconds, truncated from the nanosecond count.
                           const auto us = static_cast<uint64_t>(
                               std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000);
                           double seconds = static_cast<double>(us) / 1000000.0;
                           // A run too short to measure would give 0 seconds; 1 ms is used
                           // instead, so the division below is defined.
                           if (!(seconds > 0)) seconds = 0.001;
                           // Millions of steps per second. For example, 1000000 steps in 50000 us
                           // is 0.05 s, which gives 20 MHz.
                           const double mhz = static_cast<double>(kSteps) / seconds / 1000000.0;
                           std::cout << "  - Executed: " << kSteps << " CPU steps in " << us << " us\n"
                                     << "  - Emulation Speed: " << mhz << " MHz (PS1 Target: 33.87 MHz)\n";
                           return std::string();
                       },
                       std::cout, std::cerr);
}

// Matches the option exactly against the nineteen entries of a fixed table and returns nullptr for
// any other option. A caller must check for nullptr before calling the result.
SelfTestFunction findSelfTest(const std::string& option) {
    struct Entry {
        const char* option;
        SelfTestFunction run;
    };
    static constexpr Entry kTests[] = {
        {"--test-memory", selfTestMemory},     {"--test-input", selfTestInput},   {"--test-load", selfTestLoad},
        {"--test-tim", selfTestTim},           {"--test-vag", selfTestVag},       {"--test-gpu", selfTestGpu},
        {"--test-bios", selfTestBios},         {"--test-gte", selfTestGte},       {"--test-exe", selfTestExe},
        {"--test-spu", selfTestSpu},           {"--test-str", selfTestStr},       {"--test-engine", selfTestEngine},
        {"--test-window", selfTestWindow},     {"--test-mdec", selfTestMdec},     {"--test-renderer", selfTestRenderer},
        {"--test-audio", selfTestAudio},       {"--test-save", selfTestSave},     {"--test-portal", selfTestPortal},
        {"--test-performance", selfTestPerformance},
    };
    for (const Entry& entry : kTests) {
        if (option == entry.option) return entry.run;
    }
    return nullptr;
}

}  // namespace zevrik
