// The kernel's RAM layout, trap dispatch and exception paths, driven by
// setting CPU registers directly.
#include <gtest/gtest.h>

#include <string>

#include "core/bios/hle_bios.h"
#include "hle_machine.h"

namespace zevrik {
namespace {

constexpr uint32_t kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kT1 = 9, kS0 = 16, kGp = 28, kSp = 29, kFp = 30, kRa = 31;
constexpr uint32_t kGuestRa = 0x80012340;

// Sets up a call: pc at `pc`, ra at kGuestRa, t1 and a0..a2.
void prepare(test::HleMachine& m, uint32_t pc, uint32_t t1 = 0, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
    m.start(pc);
    m.cpu.regs[kT1] = t1;
    m.cpu.regs[kA0] = a0;
    m.cpu.regs[kA1] = a1;
    m.cpu.regs[kA2] = a2;
    m.cpu.regs[kRa] = kGuestRa;
}
bool trap(test::HleMachine& m) { return m.bios.handleTrap(m.cpu, m.ram.data(), m.ram.size()); }

TEST(HleBios, KernelRamTablesAndTrapAddresses) {
    test::HleMachine m;
    // Each table is indexed as base plus 4 times the function number, e.g. 0x200 + 4*0x2A = 0x2A8,
    // and the word there must hold the kernel address for that function.
    EXPECT_EQ(m.word(0x200 + 4 * 0x2A), 0x8000C0A8u);
    EXPECT_EQ(m.word(0x874 + 4 * 0x3F), 0x8000C4FCu);
    EXPECT_EQ(m.word(0x674 + 4 * 2), 0x8000C608u);
    EXPECT_EQ(m.word(0x8000C780), 0x0800310Au);
    EXPECT_EQ(m.word(0xE1C8), 0x8000C800u);
    // Four chain elements lie 16 bytes apart from 0xC800. Word 0 of each links to the next
    // element, with 0 ending the list, and a second word sits at +8; element i is checked at
    // 0xC800 + 16*i.
    const uint32_t chain[4][2] = {{0x8000C810, 0x8000C71C}, {0x8000C820, 0x8000C718},
                                  {0x8000C830, 0x8000C714}, {0, 0x8000C710}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.word(0xC800 + 16 * i), chain[i][0]);
        EXPECT_EQ(m.word(0xC808 + 16 * i), chain[i][1]);
    }
    EXPECT_EQ(m.word(0xE450), 0x7562u);

    // Only these exact addresses are trap addresses, so neighbours such as 0x84 and 0xC780 are
    // rejected, and so is 0x80000080 although it maps to the same place as 0x80.
    for (uint32_t p : {0x80u, 0xA0u, 0xB0u, 0xC0u, 0xC000u, 0xC700u, 0xC77Cu}) EXPECT_TRUE(isHleTrapAddress(p)) << p;
    for (uint32_t p : {0x84u, 0xBFFCu, 0xC780u, 0xC800u, 0x80000080u}) EXPECT_FALSE(isHleTrapAddress(p)) << p;

    // Installing over a small RAM writes only what fits.
    std::vector<uint8_t> small(0x300, 0);
    HleBios bios;
    bios.installKernelRam(small.data(), small.size());
    // The last word that fits, at 0x2FC, still gets its value: 0x80000000 | (0xC000 + 4*63) =
    // 0x8000C0FC. 0x300 lies past the 0x300-byte buffer, so reading it yields 0.
    EXPECT_EQ(readGuestWord(small.data(), small.size(), 0x2FC), 0x80000000u | (0xC000 + 4 * 63));
    EXPECT_EQ(readGuestWord(small.data(), small.size(), 0x300), 0u);
}

TEST(HleBios, ReplacedTableEntrySendsTheCallToTheGuest) {
    struct Case {
        uint32_t entry;
        bool replaced;
    } cases[] = {{0x80020000, true}, {0x8000C4FC, false}, {0xA000C4FC, false}, {0, false}};
    for (const Case& c : cases) {
        test::HleMachine m;
        m.setWord(0x874 + 4 * 0x3F, c.entry);
        prepare(m, 0xB0, 0x3F, 0);
        // v0 is preset so the test can tell the two paths apart: the built-in function overwrites
        // it, while a hand-off to the guest leaves it untouched.
        m.cpu.regs[kV0] = 0x5555;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(trap(m));
        const std::string out = testing::internal::GetCapturedStdout();
        // A replaced entry only redirects pc. ra is kept so the guest function returns straight to
        // the caller, nothing is printed and callCount stays 0.
        if (c.replaced) {
            EXPECT_EQ(m.cpu.pc, c.entry);
            EXPECT_EQ(m.cpu.regs[kV0], 0x5555u);
            EXPECT_EQ(m.cpu.regs[kRa], kGuestRa);
            EXPECT_EQ(m.bios.callCount, 0u);
            EXPECT_EQ(out, "");
        } else {
            // The built-in puts ran with a0 = 0: it printed the empty marker, set v0 = 0 and
            // jumped to ra.
            EXPECT_EQ(m.cpu.pc, kGuestRa);
            EXPECT_EQ(m.cpu.regs[kV0], 0u);
            EXPECT_NE(out.find("[BIOS_TTY] (empty)"), std::string::npos) << out;
            EXPECT_EQ(m.bios.callCount, 1u);
        }
    }
}

TEST(HleBios, UnimplementedFunctionsAndStrayTraps) {
    test::HleMachine m;
    testing::internal::CaptureStdout();
    // The same unimplemented function is called twice. Both calls return v0 = 0 to ra, but the
    // message is printed once, because loggedUnimplemented records the vector and function pair
    // (here 0xA0B5).
    for (int i = 0; i < 2; ++i) {
        prepare(m, 0xA0, 0xB5);
        m.cpu.regs[kV0] = 9;
        EXPECT_TRUE(trap(m));
        EXPECT_EQ(m.cpu.regs[kV0], 0u);
        EXPECT_EQ(m.cpu.pc, kGuestRa);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[BIOS] unimplemented A(b5h) -> v0=0 (logged once)\n"), std::string::npos) << out;
    // A second "unimplemented" searched for after the first match must not exist.
    EXPECT_EQ(out.find("unimplemented", out.find("unimplemented") + 1), std::string::npos) << "logged once";
    EXPECT_EQ(m.bios.callCount, 2u);

    // These kernel addresses are served as plain returns: v0 is cleared and pc goes to ra. Unlike
    // vector calls, they do not raise callCount.
    for (uint32_t pc : {0x8000C2D4u, 0x8000C704u, 0xA000C67Cu}) {
        prepare(m, pc);
        m.cpu.regs[kV0] = 9;
        EXPECT_TRUE(trap(m));
        EXPECT_EQ(m.cpu.regs[kV0], 0u);
        EXPECT_EQ(m.cpu.pc, kGuestRa);
    }
    EXPECT_EQ(m.bios.callCount, 2u);

    // An address outside the trap range is not handled, and pc is left where it was.
    prepare(m, 0x80010000);
    EXPECT_FALSE(trap(m));
    EXPECT_EQ(m.cpu.pc, 0x80010000u);
}

TEST(HleBios, TrampolineWithoutPendingCallIsReportedOnce) {
    test::HleMachine m;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        // With no pending call the trampoline is not handled and pc stays put; hitting it
        // repeatedly must still produce at most one report.
        prepare(m, 0x8000C700);
        EXPECT_FALSE(trap(m));
        EXPECT_EQ(m.cpu.pc, 0x8000C700u);
    }
    // Guest code that returns to the trampoline without a kernel call: it runs
    // on through RAM and back into the trap range, without a flood of lines.
    prepare(m, 0x8000C700);
    // ra points back at the trampoline, so run() keeps passing through it. Comparing the first and
    // the last match position then proves there was a single report.
    m.cpu.regs[kRa] = 0x8000C700;
    m.run(10000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("kernel return trampoline reached with no pending kernel call"),
              err.rfind("kernel return trampoline reached with no pending kernel call"))
        << err;
    EXPECT_NE(err.find("kernel return trampoline"), std::string::npos);
}

TEST(HleBios, ExceptionsOtherThanInterrupts) {
    test::HleMachine m;
    // SR as the exception entry left it (bit 2 holds the interrupted IEc),
    // SR bits 0 and 10 after the return, v0 after the return.
    struct Case {
        // For example, the first case enters with SR 0x404 (interrupts were on), returns with bits
        // 0 and 10 clear and v0 = 1. The second enters with 0x400 (already off) and returns v0 =
        // 0.
        uint32_t code, a0, srAtEntry, srAfter, v0;
        const char* log;
    } cases[] = {
        {8, 1, 0x404, 0x000, 1, nullptr},  // EnterCriticalSection with interrupts enabled
        {8, 1, 0x400, 0x000, 0, nullptr},  // ... and again, with them disabled
        {8, 2, 0x000, 0x401, 7, nullptr},  // ExitCriticalSection
        {8, 3, 0x004, 0x001, 7, nullptr},  // another system call
        {9, 0, 0x004, 0x001, 7, nullptr},  // break
        {12, 0, 0x000, 0x000, 7, "unhandled CPU exception code 12 at EPC 0x80010000"},
    };
    for (const Case& c : cases) {
        prepare(m, 0x80000080, 0, c.a0);
        m.cpu.epc = 0x80010000;
        // Each case enters the exception vector with the code in cause bits 2..6 and EPC at
        // 0x80010000.
        m.cpu.cause = c.code << 2;
        m.cpu.sr = c.srAtEntry;
        m.cpu.regs[kV0] = 7;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(trap(m));
        const std::string err = testing::internal::GetCapturedStderr();
        // Every handled case resumes one instruction past EPC, so the system call or break is not
        // executed again, while EPC itself is left unchanged.
        EXPECT_EQ(m.cpu.pc, 0x80010004u);
        EXPECT_EQ(m.cpu.nextPc, 0x80010008u);
        EXPECT_EQ(m.cpu.epc, 0x80010000u);
        EXPECT_EQ(m.cpu.regs[kV0], c.v0) << c.code << "/" << c.a0;
        EXPECT_EQ(m.cpu.sr & 0x401, c.srAfter) << c.code << "/" << c.a0;
        if (c.log) {
            EXPECT_NE(err.find(c.log), std::string::npos) << err;
        } else {
            // Handled exceptions write nothing to stderr.
            EXPECT_EQ(err, "");
        }
    }
}

// Takes an interrupt at `epc` with I_STAT and I_MASK as given.
void enterInterrupt(test::HleMachine& m, uint32_t epc, uint32_t iStat, uint32_t iMask) {
    m.iStat = iStat;
    m.iMask = iMask;
    // Cause 0 is the interrupt code. SR = 0x401 << 2 = 0x1004 puts IEc = 1 at bit 2, so the return
    // from the exception yields sr & 0xF = 1, as the chain test checks.
    m.cpu.pc = 0x80000080;
    m.cpu.epc = epc;
    m.cpu.cause = 0;
    m.cpu.sr = 0x401 << 2;
}

TEST(HleBios, ChainLoopGuardAndDefaultExit) {
    test::HleMachine m;
    m.start(0x80010000);
    // An element of priority 0 linking to itself, without handlers.
    m.setWord(0x80030000, 0x80030000);
    m.setWord(0xE1C0, 0x80030000);
    // r1..r31 and hi/lo get distinct values, so the checks after the exit prove that the default
    // exit restores the whole context.
    for (uint32_t r = 1; r < 32; ++r) m.cpu.regs[r] = 0x1000 + r;
    m.cpu.hi = 0x4444;
    m.cpu.lo = 0x5555;
    enterInterrupt(m, 0x80010010, 0, 0);
    testing::internal::CaptureStderr();
    m.serveTraps();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("interrupt chain loop detected; skipping the rest"), std::string::npos) << err;
    // Default exit: B(17h) through its trap, back at EPC with every register.
    EXPECT_EQ(m.cpu.pc, 0x80010010u);
    for (uint32_t r = 1; r < 32; ++r) EXPECT_EQ(m.cpu.regs[r], 0x1000 + r) << r;
    EXPECT_EQ(m.cpu.hi, 0x4444u);
    EXPECT_EQ(m.cpu.lo, 0x5555u);
    EXPECT_EQ(m.cpu.sr & 0xF, 0x1u);
    // The chain is closed: there is no nesting depth and no queued call left.
    EXPECT_EQ(m.bios.inIrqChain, 0);
    EXPECT_TRUE(m.bios.pendingCalls.empty());
}

TEST(HleBios, VblankAcknowledgeFollowsTheAutoAcknowledgeFlag) {
    for (uint32_t flag : {1u, 0u}) {
        test::HleMachine m;
        m.start(0x80010000);
        // C(0Ah) with a0 = 3 sets the flag from a1. Both runs get the old value 1 back, so 1 is
        // the starting value.
        m.cpu.regs[kA0] = 3;
        m.cpu.regs[kA1] = flag;
        m.cpu.pc = 0xC0;
        m.cpu.regs[kT1] = 0x0A;
        m.cpu.regs[kRa] = 0x80010000;
        m.serveTraps();
        EXPECT_EQ(m.cpu.regs[kV0], 1u) << "ChangeClearRCnt returns the old flag";
        // An event waiting for VBLANK.
        m.setWord(0xE000, 0xF2000003);
        // The event's status word at 0xE004 starts at 0x2000; delivery changes it to 0x4000, as
        // checked below.
        m.setWord(0xE004, 0x2000);
        m.setWord(0xE008, 2);
        m.setWord(0xE00C, 0x2000);

        // I_STAT 0x11 with I_MASK 0x01 means bit 0 is pending and unmasked, while bit 4 is pending
        // but masked.
        enterInterrupt(m, 0x80010000, 0x11, 0x01);
        // Serve traps up to the kernel's VBLANK handler, then look at I_STAT.
        while (m.cpu.pc != 0x8000C71C) ASSERT_TRUE(trap(m));
        // One more trap runs the handler at 0x8000C71C itself.
        ASSERT_TRUE(trap(m));
        EXPECT_EQ(m.word(0xE004), 0x4000u);
        // With the flag set, the handler clears bit 0 itself (0x11 becomes 0x10); with the flag
        // clear, I_STAT is still 0x11 at this point.
        EXPECT_EQ(m.iStat, flag ? 0x10u : 0x11u);
        // The rest of the chain and the exit run back to the interrupted pc. In both runs bit 0,
        // which was pending and unmasked, ends up acknowledged, and masked bit 4 stays set.
        m.serveTraps();
        EXPECT_EQ(m.cpu.pc, 0x80010000u);
        EXPECT_EQ(m.iStat, 0x10u) << "the chain's end acknowledges what was pending and unmasked";
    }
}

TEST(HleBios, CustomExitRestoresTheBuffersRegisters) {
    test::HleMachine m;
    m.start(0x80010000);
    const uint32_t buffer = 0x80040000;
    // The buffer holds 0x80050000 + 4*i in word i. Storing the buffer's address at 0xE1E4 makes
    // the exit take the custom path.
    for (uint32_t i = 0; i < 12; ++i) m.setWord(buffer + 4 * i, 0x80050000 + 4 * i);
    m.setWord(0xE1E4, buffer);
    enterInterrupt(m, 0x80010000, 0, 0);
    m.serveTraps();
    // Word 0 goes to pc and ra, word 1 to sp, word 2 to fp, words 3..10 to s0..s7 and word 11 to
    // gp. For example, s7 gets 0x8005000C + 4*7 = 0x80050028, and gp gets 0x8005002C.
    EXPECT_EQ(m.cpu.pc, 0x80050000u);
    EXPECT_EQ(m.cpu.regs[kRa], 0x80050000u);
    EXPECT_EQ(m.cpu.regs[kSp], 0x80050004u);
    EXPECT_EQ(m.cpu.regs[kFp], 0x80050008u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m.cpu.regs[kS0 + i], 0x8005000Cu + 4 * i);
    EXPECT_EQ(m.cpu.regs[kGp], 0x8005002Cu);
    EXPECT_EQ(m.cpu.regs[kV0], 1u);
    EXPECT_EQ(m.bios.inIrqChain, 1) << "the chain stays open until ReturnFromException";
}

TEST(HleBios, SysDeqIntRPUnlinksFromTheMiddle) {
    test::HleMachine m;
    // Priority 2 list: A -> B -> C.
    m.setWord(0x80030000, 0x80030010);
    m.setWord(0x80030010, 0x80030020);
    m.setWord(0x80030020, 0);
    m.setWord(0xE1D0, 0x80030000);
    // B is passed in its 0xA0030010 form and still matches. A's link then skips to C, so the list
    // becomes A -> C.
    prepare(m, 0xC0, 0x03, 6, 0xA0030010);
    ASSERT_TRUE(trap(m));
    EXPECT_EQ(m.word(0x80030000), 0x80030020u);
    // Enqueue puts an element at the front.
    prepare(m, 0xC0, 0x02, 2, 0x80030040);
    ASSERT_TRUE(trap(m));
    EXPECT_EQ(m.word(0xE1D0), 0x80030040u);
    EXPECT_EQ(m.word(0x80030040), 0x80030000u);
}

TEST(HleBios, MemoryServicesClipAtTheEndOfRam) {
    test::HleMachine m;
    for (uint32_t i = 0; i < 64; ++i) m.ram[0x100000 + i] = static_cast<uint8_t>(0x40 + i);
    // A(2Ah) copies 64 bytes to 0x801FFFF0, but only 16 fit before the end of RAM. Bytes
    // 0x40..0x4F land at 0x1FFFF0..0x1FFFFF, and v0 is the destination.
    prepare(m, 0xA0, 0x2A, 0x801FFFF0, 0x80100000, 64);
    ASSERT_TRUE(trap(m));
    EXPECT_EQ(m.cpu.regs[kV0], 0x801FFFF0u);
    EXPECT_EQ(m.ram[0x1FFFFF], 0x4F);
    EXPECT_EQ(m.ram[0x1FFFF0], 0x40);

    // A(2Bh) fills with the low byte of a1 (0x1FF gives 0xFF) for a count of 0xFFFFFFFF, which is
    // clipped to the last 4 bytes of RAM.
    prepare(m, 0xA0, 0x2B, 0x801FFFFC, 0x1FF, 0xFFFFFFFF);
    ASSERT_TRUE(trap(m));
    EXPECT_EQ(m.word(0x801FFFFC), 0xFFFFFFFFu);

    // A source outside RAM copies nothing.
    prepare(m, 0xA0, 0x2A, 0x80000000, 0x1F800000, 16);
    ASSERT_TRUE(trap(m));
    // 0x1F800000 lies outside RAM, so the word at address 0 stays 0.
    EXPECT_EQ(m.word(0), 0u);

    // puts: no pointer, and a text longer than the limit.
    std::string longText(2000, 'x');
    std::copy(longText.begin(), longText.end(), m.ram.begin() + 0x60000);
    testing::internal::CaptureStdout();
    prepare(m, 0xB0, 0x3F, 0);
    ASSERT_TRUE(trap(m));
    prepare(m, 0xB0, 0x3F, 0x80060000);
    ASSERT_TRUE(trap(m));
    // A text running into the end of RAM.
    m.ram[0x1FFFFE] = 'o';
    m.ram[0x1FFFFF] = 'k';
    // A text that runs from the last two bytes of RAM to its end, with no terminator, still prints
    // as "ok".
    prepare(m, 0xB0, 0x3F, 0x801FFFFE);
    ASSERT_TRUE(trap(m));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[BIOS_TTY] (empty)\n"), std::string::npos);
    // Of the 2000-byte text, exactly 1024 characters are printed on the line.
    EXPECT_NE(out.find("[BIOS_TTY] " + std::string(1024, 'x') + "\n"), std::string::npos);
    EXPECT_NE(out.find("[BIOS_TTY] ok\n"), std::string::npos);
}

TEST(HleBios, ResetKeepsPointersAndForgetsCalls) {
    HleBios bios;
    // A fresh object starts descriptors at 2 and dirIndex at 1.
    EXPECT_EQ(bios.nextFd, 2);
    EXPECT_EQ(bios.dirIndex, 1u);
    bios.pendingCalls.emplace_back();
    bios.callCount = 5;
    bios.nextFd = 9;
    bios.inIrqChain = 1;
    bios.loggedUnimplemented.insert(0xA0B5);
    // Any non-null value will do here, since it is only compared with nullptr after init.
    bios.disc = reinterpret_cast<DiscImage*>(&bios);
    testing::internal::CaptureStdout();
    // init clears calls, the call count, descriptors and chain depth, but keeps
    // loggedUnimplemented and the disc pointer.
    bios.init();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[BIOS] PlayStation 1 HLE BIOS Services initialized (Vectors A, B, C)"), std::string::npos);
    EXPECT_TRUE(bios.pendingCalls.empty());
    EXPECT_EQ(bios.callCount, 0u);
    EXPECT_EQ(bios.nextFd, 2);
    EXPECT_EQ(bios.inIrqChain, 0);
    EXPECT_EQ(bios.loggedUnimplemented.size(), 1u);
    EXPECT_NE(bios.disc, nullptr);
    // instance() returns the same object on every call.
    EXPECT_EQ(&HleBios::instance(), &HleBios::instance());
}

}  // namespace
}  // namespace zevrik
