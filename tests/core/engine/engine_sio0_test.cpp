// SIO0: the pad exchange, memory cards on either port, the receive FIFO,
// acknowledge timing and its interrupt latch, and states no exchange reaches.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace zevrik::test {
namespace {

// Address of the SIO0 data register: each one-byte write sends a byte to the selected device, and
// each one-byte read pops the oldest answer.
constexpr uint32_t kData = 0x1F801040;
constexpr uint32_t kStatus = 0x1F801044;
constexpr uint32_t kControl = 0x1F80104A;
// The tests below OR bit 0x10 into this value to clear the interrupt latch, and bit 0x40 to reset
// the pending acknowledge and the FIFO.
constexpr uint32_t kSelectPort1 = 0x1002;  // select, acknowledge interrupt
// Differs from kSelectPort1 only in bit 0x2000, which the card table below uses to reach the
// device in the second slot.
constexpr uint32_t kSelectPort2 = 0x3002;

class EngineSio0Test : public EngineTest {
protected:
    void control(uint32_t value) { engine.busWrite(kControl, value, 2); }

    struct Answer {
        uint8_t byte;
        bool acknowledged;
    };
    // Sends one byte, lets the acknowledge delay pass and reads the answer.
    Answer exchange(uint8_t byte) {
        engine.busWrite(kData, byte, 1);
        // Read before advancing, because advance() lets the countdown run out, after which the
        // byte's armed acknowledge could no longer be seen.
        const bool pending = engine.sio0AckCountdown != 0;
        advance(Engine::kSio0AckDelay);
        // The acknowledge line must be up after the delay exactly when the write armed a
        // countdown, so a byte without one never acknowledges late.
        EXPECT_EQ(engine.sio0Ack != 0, pending);
        return {static_cast<uint8_t>(engine.busRead(kData, 1)), pending};
    }
    void advance(uint64_t cycles) {
        engine.currentCycle += cycles;
        engine.syncDevices(engine.currentCycle);
    }
};

// Button bytes are active low: with cross held, the fourth answer stays 0xFF and the fifth drops
// to 0xBF.
TEST_F(EngineSio0Test, StandardPadReadAnswersTheInvertedButtons) {
    engine.livePadBits = kPadCross;
    control(kSelectPort1);
    const uint8_t expected[5] = {0xFF, 0x41, 0x5A, 0xFF, 0xBF};
    int irqs = 0;
    for (int i = 0; i < 5; ++i) {
        const Answer a = exchange(i == 0 ? 0x01 : i == 1 ? 0x42 : 0x00);
        EXPECT_EQ(a.byte, expected[i]) << i;
        // The last byte of the pad reply carries no acknowledge, which is what ends the exchange.
        EXPECT_EQ(a.acknowledged, i < 4) << i;
        if (engine.irqStatus & 0x80) {
            ++irqs;
            // Both the interrupt status bit and the SIO0 latch must be cleared, otherwise the
            // latch keeps the next acknowledge from raising 0x80 (see
            // LatchBlocksFurtherInterruptsUntilAcknowledged).
            engine.busWrite(0x1F801070, ~0x80u, 4);
            control(kSelectPort1 | 0x10);  // acknowledge the latch
        }
    }
    EXPECT_EQ(irqs, 4);
    // Once the reply has ended, further bytes get 0xFF and no acknowledge, and deselecting with
    // control(0) then reselecting starts a new exchange.
    EXPECT_EQ(exchange(0x01).byte, 0xFF) << "silent until deselected";
    control(0);
    control(kSelectPort1);
    EXPECT_TRUE(exchange(0x01).acknowledged);
}

TEST_F(EngineSio0Test, AcknowledgeArrivesAfterItsDelayThroughTheDeadline) {
    control(kSelectPort1);
    engine.busWrite(kData, 0x01, 1);
    // The data write moves the engine's next deadline to exactly the acknowledge time, so the run
    // loop stops there.
    EXPECT_EQ(engine.nextDeadline, engine.lastDeviceSync + Engine::kSio0AckDelay);
    advance(Engine::kSio0AckDelay - 1);
    // One cycle short of the delay, neither the acknowledge bit nor the latch bit of 0x280 is set.
    EXPECT_EQ(engine.busRead(kStatus, 2) & 0x280, 0u);
    advance(1);
    EXPECT_EQ(engine.busRead(kStatus, 2) & 0x282, 0x282u) << "ack, latch, answer waiting";
    EXPECT_EQ(engine.irqStatus, 0x80u);
}

TEST_F(EngineSio0Test, LatchBlocksFurtherInterruptsUntilAcknowledged) {
    control(kSelectPort1);
    exchange(0x01);
    engine.busWrite(0x1F801070, 0, 4);
    exchange(0x42);
    EXPECT_EQ(engine.irqStatus, 0u) << "latch still set";
    control(kSelectPort1 | 0x10);
    EXPECT_EQ(engine.sio0IrqLatch, 0);
    exchange(0x00);
    EXPECT_EQ(engine.irqStatus, 0x80u);
}

TEST_F(EngineSio0Test, ResetBitCancelsAPendingAcknowledgeAndKeepsTheStep) {
    control(kSelectPort1);
    engine.busWrite(kData, 0x01, 1);
    // Bit 0x40 arrives while the acknowledge for 0x01 is still counting down; 5000 cycles later
    // nothing has fired.
    control(kSelectPort1 | 0x40);
    advance(5000);
    EXPECT_EQ(engine.irqStatus, 0u);
    EXPECT_EQ(engine.sio0Ack, 0);
    EXPECT_TRUE(engine.sio0RxFifo.empty());
    // The reset leaves the exchange position alone, so the following 0x42 is answered with 0x41,
    // as in a fresh read.
    EXPECT_EQ(engine.sio0Step, 1u) << "same port still selected";
    EXPECT_EQ(exchange(0x42).byte, 0x41);
}

TEST_F(EngineSio0Test, FifoKeepsTheFirstEightAnswers) {
    control(kSelectPort1);
    // Nine bytes are written and nothing is read in between, so the ninth answer has no room and
    // is dropped.
    for (int i = 0; i < 9; ++i) engine.busWrite(kData, i == 0 ? 0x01 : i == 1 ? 0x42 : 0, 1);
    const uint8_t expected[8] = {0xFF, 0x41, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (uint8_t e : expected) EXPECT_EQ(engine.busRead(kData, 1), e);
    // Status bit 2 clears once the eighth answer is popped.
    EXPECT_EQ(engine.busRead(kStatus, 2) & 2, 0u);
    // Reading the empty FIFO yields 0xFF.
    EXPECT_EQ(engine.busRead(kData, 1), 0xFFu) << "empty FIFO";
}

TEST_F(EngineSio0Test, CardsAnswerOnTheirPortAndOnlyAfter0x81) {
    MemoryCard card;
    const struct {
        MemoryCard* slot1;
        MemoryCard* slot2;
        uint32_t select;
        bool cardTalks;
        uint32_t stepAfter;
        const char* what;
    } rows[] = {
        {nullptr, &card, kSelectPort2, true, Engine::kSio0StepCard, "card in port 2"},
        {nullptr, nullptr, kSelectPort2, false, 0, "empty port 2"},
        {&card, nullptr, kSelectPort1, true, Engine::kSio0StepCard, "card in port 1"},
        {nullptr, &card, kSelectPort1, false, 5, "pad in port 1, card elsewhere"},
    };
    // Each row deselects first so that the previous row's exchange state does not carry over into
    // the new selection.
    for (const auto& row : rows) {
        engine.memoryCards[0] = row.slot1;
        engine.memoryCards[1] = row.slot2;
        control(0);
        control(row.select);
        const Answer first = exchange(0x81);
        EXPECT_EQ(first.acknowledged, row.cardTalks) << row.what;
        EXPECT_EQ(engine.sio0Step, row.stepAfter) << row.what;
        if (row.cardTalks) {
            // "S" (get ID): the card answers with its ID bytes 0x5A 0x5D.
            exchange('S');
            EXPECT_EQ(exchange(0).byte, 0x5A) << row.what;
            EXPECT_EQ(exchange(0).byte, 0x5D) << row.what;
        }
    }
}

TEST_F(EngineSio0Test, CardExchangeWithoutItsCardAnswersLikeAnEmptySlot) {
    // A state saved in the middle of a card exchange, loaded into a run
    // without that card.
    control(kSelectPort1);
    // Forces the card step with both slots empty; the byte is then answered like an empty slot,
    // and the exchange falls into step 5, the silent step this file's other dead ends reach.
    engine.sio0Step = Engine::kSio0StepCard;
    const Answer a = exchange(0x00);
    EXPECT_EQ(a.byte, 0xFF);
    EXPECT_FALSE(a.acknowledged);
    EXPECT_EQ(engine.sio0Step, 5u);
}

TEST_F(EngineSio0Test, DamagedStepIsSilent) {
    control(kSelectPort1);
    // Steps outside any reachable exchange, including the largest u32, must give 0xFF without
    // acknowledge and fall back to step 5 instead of indexing anything.
    for (uint32_t step : {7u, 100u, 0xFFFFFFFFu}) {
        engine.sio0Step = step;
        const Answer a = exchange(0x01);
        EXPECT_EQ(a.byte, 0xFF);
        EXPECT_FALSE(a.acknowledged);
        EXPECT_EQ(engine.sio0Step, 5u);
    }
}

TEST_F(EngineSio0Test, GuestProgramReadsThePad) {
    engine.scriptedPresses = {{kPadStart, 0, 5}, {kPadCircle, 1, 5}};
    loadProgram("engine_sio0");
    ASSERT_TRUE(runUntilDone(3));
    ASSERT_EQ(engine.frameCounter, 1u) << "the read runs in the first frame";
    // Start held clears one bit of the first button byte (0xF7); circle is not pressed yet in this
    // frame, so the second stays 0xFF.
    const uint32_t expected[5] = {0xFF, 0x41, 0x5A, 0xF7, 0xFF};  // start held, circle not yet
    for (int i = 0; i < 5; ++i) EXPECT_EQ(result(2 + i), expected[i]) << i;
    EXPECT_EQ(result(7), 4u);
    EXPECT_EQ(result(8) & 0x287, 0x005u) << "ready and finished; no ack for the fifth byte";
}

}  // namespace
}  // namespace zevrik::test
