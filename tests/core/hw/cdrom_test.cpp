// CD-ROM controller: command scenarios with their cycle timing, the register
// interface, the drive's sector reading and XA routing, and the save state.
// A mock disc stands in for the disc image; a small harness plays the Engine
// (ticks by deadlines) and the guest (reads responses, acknowledges).

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/hw/cdrom.h"

namespace zevrik {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// A disc of `size` Mode 2 sectors. Data sectors are Form 1 (submode 0x08) with
// user data derived from the LBA; sectors listed in `audio` are XA audio
// (submode 0x64) of the given file and channel.
class MockDisc : public hw::SectorSource {
public:
    struct Audio {
        uint8_t file, channel;
    };
    explicit MockDisc(uint32_t sectors) : size(sectors) {}

    bool read(uint32_t lba, uint8_t* out) override {
        reads.push_back(lba);
        if (lba >= size) return false;
        sector(lba, out);
        return true;
    }

    void sector(uint32_t lba, uint8_t* out) const {
        std::fill(out, out + hw::kRawSectorSize, 0);
        std::fill(out + 1, out + 11, 0xFF);
        const uint32_t a = lba + 150;
        out[12] = bcd(a / 4500);
        out[13] = bcd(a / 75 % 60);
        out[14] = bcd(a % 75);
        out[15] = 2;
        uint8_t sub[4] = {0, 0, 0x08, 0};
        if (auto it = audio.find(lba); it != audio.end()) {
            sub[0] = it->second.file;
            sub[1] = it->second.channel;
            sub[2] = 0x64;
            sub[3] = 0x01;
        }
        for (int i = 0; i < 4; ++i) out[16 + i] = out[20 + i] = sub[i];
        for (int i = 24; i < hw::kRawSectorSize; ++i) out[i] = static_cast<uint8_t>(lba * 7 + i * 13);
    }

    Bytes sector(uint32_t lba) const {
        Bytes s(hw::kRawSectorSize);
        sector(lba, s.data());
        return s;
    }

    uint32_t size;
    std::map<uint32_t, Audio> audio;
    std::vector<uint32_t> reads;
};

struct Event {
    uint64_t at;  // cycles since the command was written
    uint8_t type;
    Bytes bytes;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
    os << "{at " << e.at << ", INT" << int(e.type) << ",";
    for (uint8_t b : e.bytes) os << ' ' << std::hex << int(b) << std::dec;
    return os << '}';
}

// Plays the Engine and the guest around one controller.
class Harness {
public:
    explicit Harness(MockDisc* disc) : cdrom(disc) {
        cdrom.irqPort = [this] { ++irqs; };
        cdrom.xaPort = [this](const uint8_t* s) { xaSectors.emplace_back(s, s + hw::kRawSectorSize); };
        cdrom.write(0, 1);
        cdrom.write(2, 0x1F);  // enable all interrupts
        cdrom.write(0, 0);
    }

    void command(uint8_t cmd, const Bytes& params = {}) {
        cdrom.write(0, 0);
        for (uint8_t p : params) cdrom.write(2, p);
        cdrom.write(1, cmd);
        issued = now;
    }

    // Advances by the controller's own deadlines, as the Engine does, until an
    // interrupt is raised or `limit` cycles pass. With `ack` the guest reads
    // the response and acknowledges at once; without, both are left alone.
    std::optional<Event> next(uint64_t limit = 50'000'000, bool ack = true) {
        const uint64_t end = limit > kNever - now ? kNever : now + limit;
        const uint64_t before = irqs;
        while (now < end) {
            const uint64_t due = cdrom.cyclesToNextEvent();
            if (due == kNever) return std::nullopt;
            const uint64_t step = std::min(due, end - now);
            cdrom.tick(static_cast<uint32_t>(step));
            now += step;
            if (irqs != before) {
                Event e{now - issued, static_cast<uint8_t>(flags() & 7), {}};
                if (ack) {
                    e.bytes = response();
                    acknowledge();
                }
                return e;
            }
        }
        return std::nullopt;
    }

    // Runs `cycles` without guest action.
    void idle(uint64_t cycles) {
        const uint64_t end = now + cycles;
        while (now < end) {
            const uint64_t step = std::min(cdrom.cyclesToNextEvent(), end - now);
            cdrom.tick(static_cast<uint32_t>(step));
            now += step;
        }
    }

    Bytes response() {
        Bytes r;
        while (cdrom.read8(0) & 0x20) r.push_back(cdrom.read8(1));
        return r;
    }
    uint8_t flags() {
        cdrom.write(0, 1);
        const uint8_t v = cdrom.read8(3);
        cdrom.write(0, 0);
        return v & 0x1F;
    }
    void acknowledge(uint8_t bits = 0x1F) {
        cdrom.write(0, 1);
        cdrom.write(3, bits);
        cdrom.write(0, 0);
    }
    // Request the delivered sector into the data FIFO and take `n` bytes.
    Bytes takeData(size_t n) {
        cdrom.write(0, 0);
        cdrom.write(3, 0x80);
        Bytes d;
        for (size_t i = 0; i < n; ++i) d.push_back(cdrom.read8(2));
        return d;
    }

    CdromController cdrom;
    uint64_t now = 0, issued = 0, irqs = 0;
    std::vector<Bytes> xaSectors;
};

// ---- Command scenarios -----------------------------------------------------

struct Step {
    uint8_t cmd;
    Bytes params;
    std::vector<Event> expect;  // every interrupt until the next step, timed from this command
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
    bool disc = true;
};

constexpr uint64_t kFirst = 50401, kSeek = 18944, kLong = 2097152;
constexpr uint64_t kStartDouble = 451584, kStartSingle = 903168, kPeriodDouble = 225792;

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> table = {
        {"Getstat", {{0x01, {}, {{kFirst, 3, {0x02}}}}}},
        {"GetstatWithParameter", {{0x01, {0x00}, {{kFirst, 5, {0x03, 0x20}}}}}},
        {"SetlocSeekLGetlocP",
         {{0x02, {0x00, 0x02, 0x10}, {{kFirst, 3, {0x02}}}},
          {0x15, {}, {{kFirst, 3, {0x42}}, {kFirst + kSeek, 2, {0x02}}}},
          {0x11, {}, {{kFirst, 3, {0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x10}}}}}},
        {"SetlocBelowLeadInIsLba0",
         {{0x02, {0x00, 0x00, 0x00}, {{kFirst, 3, {0x02}}}},
          {0x16, {}, {{kFirst, 3, {0x42}}, {kFirst + kSeek, 2, {0x02}}}},
          {0x11, {}, {{kFirst, 3, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}}}}}},
        {"SetlocTooFewParameters", {{0x02, {0x00, 0x02}, {{kFirst, 5, {0x03, 0x20}}}}}},
        {"ReadNDoubleSpeedThenPause",
         {{0x0E, {0x80}, {{kFirst, 3, {0x02}}}},
          {0x02, {0x00, 0x02, 0x00}, {{kFirst, 3, {0x02}}}},
          {0x06, {}, {{kFirst, 3, {0x22}}, {kStartDouble + 1, 1, {0x22}}, {kStartDouble + kPeriodDouble + 1, 1, {0x22}}}},
          {0x09, {}, {{kFirst, 3, {0x22}}, {kFirst + kLong, 2, {0x02}}}},
          {0x10, {}, {{kFirst, 3, {0x00, 0x02, 0x01, 0x02, 0x00, 0x00, 0x08, 0x00}}}}}},
        {"ReadSSingleSpeed",
         {{0x02, {0x00, 0x02, 0x05}, {{kFirst, 3, {0x02}}}},
          {0x1B, {}, {{kFirst, 3, {0x22}}, {kStartSingle + 1, 1, {0x22}}}},
          {0x09, {}, {{kFirst, 3, {0x22}}, {kFirst + kLong, 2, {0x02}}}},
          {0x10, {}, {{kFirst, 3, {0x00, 0x02, 0x05, 0x02, 0x00, 0x00, 0x08, 0x00}}}}}},
        {"ReadPastEndOfDisc",
         {{0x0E, {0x80}, {{kFirst, 3, {0x02}}}},
          {0x02, {0x00, 0x02, 0x19}, {{kFirst, 3, {0x02}}}},
          {0x06, {}, {{kFirst, 3, {0x22}}, {kStartDouble + 1, 1, {0x22}}, {kStartDouble + kPeriodDouble + 1, 5, {0x03, 0x04}}}},
          {0x01, {}, {{kFirst, 3, {0x02}}}}}},
        {"ReadWithoutDisc", {{0x06, {}, {{kFirst, 3, {0x22}}, {kStartSingle + 1, 5, {0x03, 0x04}}}}}, false},
        {"PauseWhenIdle", {{0x09, {}, {{kFirst, 3, {0x02}}, {kFirst + kLong, 2, {0x02}}}}}},
        {"InitClearsMode",
         {{0x0E, {0xA0}, {{kFirst, 3, {0x02}}}},
          {0x0D, {0x01, 0x02}, {{kFirst, 3, {0x02}}}},
          {0x0A, {}, {{kFirst, 3, {0x02}}, {kFirst + kLong, 2, {0x02}}}},
          {0x0F, {}, {{kFirst, 3, {0x02, 0x00, 0x00, 0x01, 0x02}}}}}},
        {"SetmodeSetfilterGetparam",
         {{0x0E, {0xC8}, {{kFirst, 3, {0x02}}}},
          {0x0D, {0x01, 0x05}, {{kFirst, 3, {0x02}}}},
          {0x0F, {}, {{kFirst, 3, {0x02, 0xC8, 0x00, 0x01, 0x05}}}}}},
        {"SetmodeWithoutParameter", {{0x0E, {}, {{kFirst, 5, {0x03, 0x20}}}}}},
        {"SetfilterOneParameter", {{0x0D, {0x01}, {{kFirst, 5, {0x03, 0x20}}}}}},
        {"MuteDemute", {{0x0B, {}, {{kFirst, 3, {0x02}}}}, {0x0C, {}, {{kFirst, 3, {0x02}}}}}},
        {"GetTN", {{0x13, {}, {{kFirst, 3, {0x02, 0x01, 0x01}}}}}},
        {"ReadTOC", {{0x1E, {}, {{kFirst, 3, {0x02}}, {kFirst + kLong, 2, {0x02}}}}}},
        {"GetlocLBeforeAnyRead", {{0x10, {}, {{kFirst, 3, {0, 0, 0, 0, 0, 0, 0, 0}}}}}},
        {"GetIDWithDisc", {{0x1A, {}, {{kFirst, 3, {0x02}}, {kFirst + kSeek, 2, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'I'}}}}}},
        {"GetIDWithoutDisc", {{0x1A, {}, {{kFirst, 3, {0x02}}, {kFirst + kSeek, 5, {0x08, 0x40, 0, 0, 0, 0, 0, 0}}}}}, false},
        {"TestVersion", {{0x19, {0x20}, {{kFirst, 3, {0x94, 0x09, 0x19, 0xC0}}}}}},
        {"TestOtherValue", {{0x19, {0x04}, {{kFirst, 5, {0x03, 0x10}}}}}},
        {"TestWithoutParameter", {{0x19, {}, {{kFirst, 5, {0x03, 0x10}}}}}},
        {"UnknownCommands",
         {{0x00, {}, {{kFirst, 5, {0x03, 0x40}}}},
          {0x08, {}, {{kFirst, 5, {0x03, 0x40}}}},
          {0x12, {0x01}, {{kFirst, 5, {0x03, 0x40}}}},
          {0x1F, {}, {{kFirst, 5, {0x03, 0x40}}}},
          {0xFF, {}, {{kFirst, 5, {0x03, 0x40}}}}}},
    };
    return table;
}

class CdromScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(CdromScenario, AnswersWithTimedInterrupts) {
    const Scenario& sc = GetParam();
    MockDisc disc(20);
    Harness h(sc.disc ? &disc : nullptr);
    for (size_t i = 0; i < sc.steps.size(); ++i) {
        const Step& step = sc.steps[i];
        h.command(step.cmd, step.params);
        EXPECT_TRUE(h.cdrom.isBusy());
        for (const Event& want : step.expect) {
            const auto got = h.next();
            ASSERT_TRUE(got) << "step " << i << " missing " << want;
            EXPECT_EQ(*got, want) << "step " << i;
        }
        EXPECT_FALSE(h.cdrom.isBusy()) << "step " << i;
    }
    // Nothing else is pending unless the drive is still reading.
    if (!h.cdrom.isReading()) {
        EXPECT_EQ(h.cdrom.cyclesToNextEvent(), kNever);
        EXPECT_FALSE(h.next());
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CdromScenario, ::testing::ValuesIn(scenarios()),
                         [](const auto& param) { return param.param.name; });

// ---- Response queue --------------------------------------------------------

TEST(CdromQueue, ResponseWaitsForAcknowledgeAndFollowerIsTimedFromDelivery) {
    MockDisc disc(20);
    Harness h(&disc);
    h.command(0x1A);  // GetID: INT3, then INT2 18944 cycles after the INT3 is delivered
    auto first = h.next(kNever, /*ack=*/false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->at, kFirst);
    // Unacknowledged: nothing to do, and no interrupt however long we wait.
    EXPECT_EQ(h.cdrom.cyclesToNextEvent(), kNever);
    h.idle(kSeek - 1);
    EXPECT_EQ(h.irqs, 1u);
    EXPECT_EQ(h.cdrom.pendingResponses().front().delay, 1);  // counted from the INT3's delivery
    h.idle(1'000'000);
    EXPECT_EQ(h.flags() & 7, 3);
    h.acknowledge();
    auto second = h.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->at, kFirst + kSeek - 1 + 1'000'000 + 1);  // on the first tick after the acknowledge
    EXPECT_EQ(second->type, 2);
}

TEST(CdromQueue, OverdueResponseIsDeliveredOnFirstTickAfterAcknowledge) {
    MockDisc disc(20);
    Harness h(&disc);
    h.command(0x01);
    h.command(0x01);
    ASSERT_TRUE(h.next(kNever, false));
    h.cdrom.tick(200'000);  // the second Getstat's delay runs out while INT3 waits
    EXPECT_EQ(h.irqs, 1u);
    h.acknowledge();
    EXPECT_EQ(h.cdrom.cyclesToNextEvent(), 1u);
    h.cdrom.tick(1);
    EXPECT_EQ(h.irqs, 2u);
    EXPECT_EQ(h.flags() & 7, 3);
}

TEST(CdromQueue, InterruptRaisedOnlyWhenEnabled) {
    MockDisc disc(20);
    Harness h(&disc);
    h.cdrom.write(0, 1);
    h.cdrom.write(2, 0x04);  // only INT4 enabled
    h.command(0x01);
    h.cdrom.tick(kFirst);
    EXPECT_EQ(h.irqs, 0u);
    EXPECT_EQ(h.flags(), 3);  // delivered all the same
    EXPECT_EQ(h.response(), Bytes{0x02});
}

TEST(CdromQueue, CommandsWithoutAcknowledgeDoNotGrowTheQueueWithoutEnd) {
    Harness h(nullptr);
    for (int i = 0; i < 100000; ++i) h.cdrom.write(1, 0x01);
    EXPECT_EQ(h.cdrom.pendingResponses().size(), CdromController::kMaxPendingResponses);
    // What was queued is still delivered in order.
    size_t delivered = 0;
    while (h.next()) ++delivered;
    EXPECT_EQ(delivered, CdromController::kMaxPendingResponses);
}

// ---- Registers -------------------------------------------------------------

TEST(CdromRegisters, ResponseFifoEndsInZeroAndIsReplacedByTheNextResponse) {
    MockDisc disc(20);
    Harness h(&disc);
    h.command(0x0F);  // Getparam: five bytes
    h.command(0x01);
    ASSERT_TRUE(h.next(kNever, false));
    EXPECT_EQ(h.cdrom.read8(1), 0x02);  // read one of five, leave four
    h.acknowledge();
    ASSERT_TRUE(h.next(kNever, false));
    EXPECT_EQ(h.cdrom.read8(1), 0x02);  // the Getstat byte, not Getparam's rest
    EXPECT_EQ(h.cdrom.read8(0) & 0x20, 0);
    EXPECT_EQ(h.cdrom.read8(1), 0);
    EXPECT_EQ(h.cdrom.read16(1), 0);
}

TEST(CdromRegisters, ParameterFifoHoldsSixteenBytes) {
    Harness h(nullptr);
    EXPECT_EQ(h.cdrom.read8(0), 0x18);  // empty, room
    for (int i = 0; i < 15; ++i) h.cdrom.write(2, 0x20);
    EXPECT_EQ(h.cdrom.read8(0) & 0x18, 0x10);
    h.cdrom.write(2, 0x20);
    EXPECT_EQ(h.cdrom.read8(0) & 0x18, 0x00);  // full: bit 4 clear
    h.cdrom.write(2, 0x99);                    // 17th byte dropped
    EXPECT_EQ(h.cdrom.read8(0) & 0x18, 0x00);
    h.cdrom.write(1, 0x19);  // Test sees sixteen parameters
    EXPECT_EQ(h.cdrom.read8(0) & 0x08, 0x08);  // emptied by the command
    EXPECT_EQ(h.next(), (Event{kFirst, 5, {0x03, 0x10}}));
}

TEST(CdromRegisters, FlagRegisterAndParameterClearByAcknowledge) {
    Harness h(nullptr);
    h.command(0x01);
    ASSERT_TRUE(h.next(kNever, false));
    h.cdrom.write(0, 1);
    EXPECT_EQ(h.cdrom.read8(3), 0xE3);  // IF | 0xE0 after an INT3
    h.cdrom.write(0, 0);
    EXPECT_EQ(h.cdrom.read8(3), 0xFF);  // IE (all five enabled) | 0xE0
    h.cdrom.write(2, 0x01);
    EXPECT_EQ(h.cdrom.read8(0) & 0x08, 0);
    h.acknowledge(0x40);  // bit 6 alone: parameters emptied, IF untouched
    EXPECT_EQ(h.cdrom.read8(0) & 0x08, 0x08);
    EXPECT_EQ(h.flags(), 3);
    h.acknowledge(0x01);  // clears only the bits given
    EXPECT_EQ(h.flags(), 2);
}

TEST(CdromRegisters, IndexBankSelectsRegisters) {
    Harness h(nullptr);
    h.cdrom.write(0, 0x07);
    EXPECT_EQ(h.cdrom.read8(0) & 3, 3);
    h.cdrom.write(1, 0x01);  // not a command in bank 3
    h.cdrom.write(2, 0x11);  // not a parameter
    EXPECT_EQ(h.cdrom.cyclesToNextEvent(), kNever);
    h.cdrom.write(0, 0);
    EXPECT_EQ(h.cdrom.read8(0) & 0x08, 0x08);
}

// Reads sector LBA 0 at double speed and requests its data.
struct DataFixture {
    MockDisc disc{20};
    Harness h{&disc};
    explicit DataFixture(uint8_t mode) {
        h.command(0x0E, {mode});
        h.next();
        h.command(0x02, {0x00, 0x02, 0x00});
        h.next();
        h.command(0x06);
        h.next();                                 // INT3
        auto e = h.next();                        // INT1
        EXPECT_TRUE(e && e->type == 1);
        h.command(0x09);                          // stop the drive so nothing else moves
        h.next();
        h.next();
    }
};

TEST(CdromRegisters, DataFifoHoldsUserDataOrWholeSector) {
    {
        DataFixture f(0x80);
        const Bytes sector = f.disc.sector(0);
        EXPECT_EQ(f.h.takeData(2048), Bytes(sector.begin() + 24, sector.begin() + 24 + 2048));
        EXPECT_EQ(f.h.cdrom.read8(0) & 0x40, 0);
        EXPECT_EQ(f.h.cdrom.read8(2), 0);
    }
    {
        DataFixture f(0xA0);
        const Bytes sector = f.disc.sector(0);
        const Bytes got = f.h.takeData(2340);
        EXPECT_EQ(got, Bytes(sector.begin() + 12, sector.begin() + 12 + 2340));
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x00, 0x02, 0x00, 0x02}));
    }
}

TEST(CdromRegisters, WideReadsAndDmaWordsTakeWhatRemains) {
    DataFixture f(0x80);
    const Bytes sector = f.disc.sector(0);
    auto byteAt = [&](size_t i) { return static_cast<uint32_t>(sector[24 + i]); };
    f.h.cdrom.write(3, 0x80);
    EXPECT_EQ(f.h.cdrom.read16(2), byteAt(0) | byteAt(1) << 8);
    EXPECT_EQ(f.h.cdrom.read32(2), byteAt(2) | byteAt(3) << 8 | byteAt(4) << 16 | byteAt(5) << 24);
    for (size_t i = 6; i < 2046; i += 4)
        ASSERT_EQ(f.h.cdrom.readDataWord(), byteAt(i) | byteAt(i + 1) << 8 | byteAt(i + 2) << 16 | byteAt(i + 3) << 24);
    EXPECT_EQ(f.h.cdrom.readDataWord(), byteAt(2046) | byteAt(2047) << 8);  // two left, high bytes 0
    EXPECT_EQ(f.h.cdrom.readDataWord(), 0u);
    EXPECT_EQ(f.h.cdrom.read32(0), f.h.cdrom.read8(0));  // offsets other than 2 give the byte register
}

TEST(CdromRegisters, RequestKeepsUnreadDataAndClearEmpties) {
    DataFixture f(0x80);
    const Bytes sector = f.disc.sector(0);
    f.h.cdrom.write(3, 0x80);
    for (int i = 0; i < 10; ++i) f.h.cdrom.read8(2);
    f.h.cdrom.write(3, 0x80);  // unread bytes remain: no effect
    EXPECT_EQ(f.h.cdrom.read8(2), sector[24 + 10]);
    f.h.cdrom.write(3, 0x00);
    EXPECT_EQ(f.h.cdrom.read8(0) & 0x40, 0);
    EXPECT_EQ(f.h.cdrom.read8(2), 0);
    f.h.cdrom.write(3, 0x80);  // refill from the start
    EXPECT_EQ(f.h.cdrom.read8(2), sector[24]);
}

// ---- Drive -----------------------------------------------------------------

TEST(CdromDrive, ReadsConsecutiveSectorsIntoDataFifo) {
    MockDisc disc(20);
    Harness h(&disc);
    h.command(0x02, {0x00, 0x02, 0x03});
    h.next();
    h.command(0x06);
    h.next();
    for (uint32_t lba = 3; lba < 7; ++lba) {
        auto e = h.next();
        ASSERT_TRUE(e && e->type == 1);
        const Bytes sector = disc.sector(lba);
        EXPECT_EQ(h.takeData(2048), Bytes(sector.begin() + 24, sector.begin() + 2072)) << lba;
    }
}

TEST(CdromDrive, ReadContinuesWhereItStoppedAndAfterSeek) {
    MockDisc disc(20);
    Harness h(&disc);
    auto readOne = [&] {
        h.command(0x06);
        h.next();
        h.next();
        const uint8_t frame = h.cdrom.deliveredSector()[14];
        h.command(0x09);
        h.next();
        h.next();
        return frame;
    };
    h.command(0x02, {0x00, 0x02, 0x04});
    h.next();
    EXPECT_EQ(readOne(), 0x04);
    EXPECT_EQ(readOne(), 0x05);  // no new Setloc: continues
    h.command(0x02, {0x00, 0x02, 0x10});
    h.next();
    h.command(0x15);  // SeekL consumes the Setloc
    h.next();
    h.next();
    EXPECT_EQ(readOne(), 0x10);
    EXPECT_EQ(readOne(), 0x11);
}

TEST(CdromDrive, GuestThatNeverAcknowledgesGetsAtMostOneMoreSector) {
    MockDisc disc(20);
    Harness h(&disc);
    h.command(0x0E, {0x80});
    h.next();
    h.command(0x06);
    h.next();
    auto e = h.next(kNever, false);  // first INT1, never acknowledged
    ASSERT_TRUE(e);
    h.idle(20 * kPeriodDouble);
    EXPECT_EQ(disc.reads, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(h.cdrom.cyclesToNextEvent(), kNever);
    // Acknowledging lets the waiting sector through, then reading goes on.
    h.acknowledge();
    e = h.next();
    ASSERT_TRUE(e && e->type == 1);
    EXPECT_EQ(h.cdrom.deliveredSector()[14], 0x01);
    e = h.next();
    ASSERT_TRUE(e && e->type == 1);
    EXPECT_EQ(disc.reads, (std::vector<uint32_t>{0, 1, 2}));
}

// With the response queue full when a sector arrives, its data-ready
// response still gets in (the drive holds one undelivered sector at most),
// so once the guest acknowledges again the drive goes on reading.
TEST(CdromDrive, FullResponseQueueDoesNotStickTheDrive) {
    MockDisc disc(20);
    Harness h(&disc);
    h.command(0x06);
    h.next(kNever, false);  // INT3 left unacknowledged: nothing more is delivered
    for (size_t i = 0; i < CdromController::kMaxPendingResponses; ++i) h.cdrom.write(1, 0x01);
    ASSERT_EQ(h.cdrom.pendingResponses().size(), CdromController::kMaxPendingResponses);
    h.idle(kStartSingle);  // sector 0 read while the queue is full
    EXPECT_LE(h.cdrom.pendingResponses().size(), CdromController::kMaxPendingResponses + 1);
    std::vector<uint8_t> sectors;
    h.acknowledge();
    for (int i = 0; i < 200 && sectors.size() < 3; ++i) {
        const auto e = h.next();
        if (!e) break;
        if (e->type == 1) sectors.push_back(h.cdrom.deliveredSector()[14]);
    }
    EXPECT_EQ(sectors, (std::vector<uint8_t>{0, 1, 2}));
}

TEST(CdromDrive, PauseRemovesTheQueuedDataReady) {
    MockDisc disc(20);
    Harness h(&disc);
    h.command(0x06);
    h.next(kNever, false);  // INT3 left unacknowledged
    h.idle(kStartSingle);   // sector 0 read, its INT1 queued behind
    ASSERT_EQ(h.cdrom.pendingResponses().size(), 1u);
    h.command(0x09);
    h.acknowledge();
    EXPECT_EQ(h.next(), (Event{kFirst, 3, {0x22}}));
    EXPECT_EQ(h.next(), (Event{kFirst + kLong, 2, {0x02}}));
    EXPECT_FALSE(h.next());
    EXPECT_EQ(h.cdrom.deliveredSector()[15], 0);  // sector 0 never delivered
}

TEST(CdromDrive, SeekWhileWaitingKeepsTheQueuedDataReady) {
    MockDisc disc(20);
    Harness h(&disc);
    h.command(0x06);
    h.next(kNever, false);
    h.idle(kStartSingle);
    h.command(0x15);
    EXPECT_FALSE(h.cdrom.isReading());
    h.acknowledge();
    std::vector<uint8_t> types;
    while (auto e = h.next()) types.push_back(e->type);
    EXPECT_EQ(types, (std::vector<uint8_t>{1, 3, 2}));
}

TEST(CdromDrive, UnknownCommandLeavesTheDriveReading) {
    MockDisc disc(20);
    Harness h(&disc);
    h.command(0x06);
    h.next();
    h.command(0x08);
    EXPECT_EQ(h.next(), (Event{kFirst, 5, {0x23, 0x40}}));
    EXPECT_TRUE(h.cdrom.isReading());
    auto e = h.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, 1);
}

// ---- XA routing ------------------------------------------------------------

struct XaCase {
    std::string name;
    uint8_t mode;
    Bytes filter;     // Setfilter parameters, none to skip
    bool mute;
    Bytes played;     // frame byte (BCD) of the sectors handed to the XA port
    Bytes delivered;  // frame byte of the sectors delivered by INT1
};

class CdromXa : public ::testing::TestWithParam<XaCase> {};

// LBAs 0-7: data at 0 and 7, audio file 1 channel 0 at 1, 3, 5, channel 1 at 2, 4, 6.
TEST_P(CdromXa, RoutesAudioSectors) {
    const XaCase& c = GetParam();
    MockDisc disc(8);
    for (uint32_t lba = 1; lba <= 6; ++lba) disc.audio[lba] = {1, static_cast<uint8_t>((lba + 1) % 2)};
    Harness h(&disc);
    h.command(0x0E, {c.mode});
    h.next();
    if (!c.filter.empty()) {
        h.command(0x0D, c.filter);
        h.next();
    }
    if (c.mute) {
        h.command(0x0B);
        h.next();
    }
    h.command(0x06);
    h.next();
    Bytes delivered;
    while (auto e = h.next()) {
        if (e->type != 1) break;  // the read error past the end
        delivered.push_back(h.cdrom.deliveredSector()[14]);
    }
    Bytes played;
    for (const Bytes& s : h.xaSectors) played.push_back(s[14]);
    EXPECT_EQ(played, c.played);
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(disc.reads.size(), 9u);  // all eight sectors read, then the failed ninth
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CdromXa,
    ::testing::Values(XaCase{"AudioAsDataWithoutXaMode", 0x80, {}, false, {}, {0, 1, 2, 3, 4, 5, 6, 7}},
                      XaCase{"AllChannelsWithoutFilter", 0xC0, {}, false, {1, 2, 3, 4, 5, 6}, {0, 7}},
                      XaCase{"FilterChannel0", 0xC8, {1, 0}, false, {1, 3, 5}, {0, 7}},
                      XaCase{"FilterChannel1", 0xC8, {1, 1}, false, {2, 4, 6}, {0, 7}},
                      XaCase{"FilterMatchesNothing", 0xC8, {2, 0}, false, {}, {0, 7}},
                      XaCase{"Muted", 0xC0, {}, true, {}, {0, 7}}),
    [](const auto& param) { return param.param.name; });

// ---- Save state ------------------------------------------------------------

TEST(CdromState, RoundTripKeepsDeliveryOrderAndDataPosition) {
    DataFixture f(0x80);
    Harness& h = f.h;
    h.cdrom.write(3, 0x80);
    for (int i = 0; i < 1000; ++i) h.cdrom.read8(2);
    h.command(0x0F);
    h.command(0x1A);  // two responses
    h.cdrom.write(0, 0);
    h.cdrom.write(2, 0x33);  // a parameter waiting
    ASSERT_EQ(h.cdrom.pendingResponses().size(), 3u);

    std::vector<uint8_t> saved;
    StateIO out = StateIO::forSave(saved);
    h.cdrom.serialize(out);

    Harness restored(&f.disc);
    StateIO in = StateIO::forLoad(saved.data(), saved.size());
    restored.cdrom.serialize(in);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.remaining(), 0u);
    restored.now = restored.issued = h.now;
    h.issued = h.now;

    EXPECT_EQ(restored.cdrom.read8(2), f.h.cdrom.read8(2));
    EXPECT_EQ(restored.cdrom.read8(0), h.cdrom.read8(0));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(restored.next(), h.next()) << i;

    std::vector<uint8_t> again;
    StateIO out2 = StateIO::forSave(again);
    restored.cdrom.serialize(out2);
    std::vector<uint8_t> original;
    StateIO out3 = StateIO::forSave(original);
    h.cdrom.serialize(out3);
    EXPECT_EQ(again, original);
}

TEST(CdromState, DamagedStatesFail) {
    DataFixture f(0x80);
    f.h.cdrom.write(3, 0x80);
    f.h.command(0x01);
    std::vector<uint8_t> saved;
    StateIO out = StateIO::forSave(saved);
    f.h.cdrom.serialize(out);

    // Offsets: tag 4, three u8, two empty deques (8 each), data vector 8 + 2048, read index 8.
    const size_t readIndexAt = 4 + 3 + 8 + 8 + 8 + 2048;
    const size_t pendingCountAt = readIndexAt + 8;

    auto load = [](std::vector<uint8_t> bytes) {
        CdromController c;
        StateIO in = StateIO::forLoad(bytes.data(), bytes.size());
        c.serialize(in);
        return in.ok;
    };
    ASSERT_TRUE(load(saved));

    auto wrongTag = saved;
    wrongTag[0] = 'X';
    EXPECT_FALSE(load(wrongTag));

    EXPECT_FALSE(load(std::vector<uint8_t>(saved.begin(), saved.end() - 1)));

    auto hugeCount = saved;
    for (int i = 0; i < 8; ++i) hugeCount[pendingCountAt + i] = 0xFF;
    EXPECT_FALSE(load(hugeCount));

    for (size_t n = 0; n < saved.size(); ++n)
        ASSERT_FALSE(load(std::vector<uint8_t>(saved.begin(), saved.begin() + n))) << n;

    auto badIndex = saved;
    badIndex[readIndexAt] = 0x01;
    badIndex[readIndexAt + 1] = 0x08;  // 2049 of 2048
    EXPECT_FALSE(load(badIndex));
}

}  // namespace
}  // namespace zevrik
