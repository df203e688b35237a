// The job: scheduler steps, the process table, messages and process instructions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/vm/run_errors.h"
#include "tests/vm/vm_program.h"

namespace zelk {
namespace {

class JobTest : public ::testing::Test, public VmHarness {};

const int32_t kSpin = J(Op::BRA, 0);

// INC R1, THROW, BRA 0: counts its turns in R1.
const std::vector<int32_t> kCounter = {I(Op::INC, R1), I(Op::THROW), J(Op::BRA, 0)};

TEST_F(JobTest, FirstProcessIsNewbornForOneStep) {
  Start(kCounter);
  EXPECT_EQ(Step(10), 1);
  EXPECT_EQ(R(R1), 0);
  EXPECT_EQ(Step(10), 1);
  EXPECT_EQ(R(R1), 1);
  EXPECT_EQ(job->StepCount(), 2);
}

TEST_F(JobTest, ZeroElapsedRunsNothing) {
  Start(kCounter);
  Step(10);
  Step(0);
  EXPECT_EQ(R(R1), 0);
  EXPECT_EQ(job->StepCount(), 2);  // the step still counts: a process is alive
}

TEST_F(JobTest, EveryProcessGetsTheWholeElapsedTime) {
  // Both processes pause 30 ms, then count.
  Start({I(Op::NOOP, 0, 0, 30), I(Op::INC, R1), I(Op::THROW), J(Op::BRA, 1)});
  job->CreateProcess(10, 0, nullptr, -1);
  Step(5);
  Step(31);  // 30 ms for each pause, then each counts once
  EXPECT_EQ(R(R1, 0), 1);
  EXPECT_EQ(R(R1, 1), 1);
}

TEST_F(JobTest, StepCountStopsWhenNoProcessLives) {
  Start({I(Op::DELPRC)});
  Step(1);
  EXPECT_EQ(Step(1), 0);
  EXPECT_EQ(job->StepCount(), 2);
  EXPECT_EQ(Step(1), 0);
  EXPECT_EQ(job->StepCount(), 2);
}

TEST_F(JobTest, SlotsAreReusedLowestFirstAndLastSlotIsKeptForLast) {
  Start({kSpin});
  for (int i = 1; i < 999; ++i) ASSERT_TRUE(job->CreateProcess(1, 0, nullptr, -1));
  EXPECT_EQ(job->ProcessCount(), 999);
  EXPECT_EQ(job->ProcessAt(999), nullptr);
  job->DeleteProcess(500);
  ASSERT_TRUE(job->CreateProcess(1, 0, nullptr, -1));
  EXPECT_NE(job->ProcessAt(500), nullptr);
  EXPECT_EQ(job->ProcessAt(999), nullptr);
  ASSERT_TRUE(job->CreateProcess(1, 0, nullptr, -1));  // the 1000th goes to the last slot
  EXPECT_NE(job->ProcessAt(999), nullptr);
  EXPECT_FALSE(job->CreateProcess(1, 0, nullptr, -1));
  EXPECT_EQ(job->ProcessCount(), 1000);
}

TEST_F(JobTest, NewProcessRunsFromNextTurnOfItsSlot) {
  // Slot 0 starts a counter into slot 1 (a later slot): passed over in that step, runs in the next.
  Start({J(Op::GENPRC, 4), 10, I(Op::THROW), J(Op::BRA, 2), I(Op::INC, R2), I(Op::THROW), J(Op::BRA, 4)});
  Step(1);
  Step(1);
  ASSERT_NE(job->ProcessAt(1), nullptr);
  EXPECT_EQ(R(R2, 1), 0);
  Step(1);
  EXPECT_EQ(R(R2, 1), 1);
}

TEST_F(JobTest, ProcessCreatedIntoEarlierSlotWaitsTwoSteps) {
  // Slot 1 ends; slot 2 then starts a counter, which lands in slot 1 behind the scan.
  Start({I(Op::THROW), J(Op::BRA, 0),                   // 0: idle
         I(Op::DELPRC),                                 // 2
         J(Op::GENPRC, 6), 10, J(Op::BRA, 0),           // 3: start the counter, then idle
         I(Op::INC, R3), I(Op::THROW), J(Op::BRA, 6)});  // 6: counter
  job->CreateProcess(10, 2, nullptr, -1);
  job->CreateProcess(10, 3, nullptr, -1);
  Step(1);  // all newborn
  Step(1);  // slot 1 ends, slot 2 creates into slot 1
  ASSERT_NE(job->ProcessAt(1), nullptr);
  Step(1);  // the newborn in slot 1 is passed over
  EXPECT_EQ(R(R3, 1), 0);
  Step(1);
  EXPECT_EQ(R(R3, 1), 1);
}

TEST_F(JobTest, GenprcCopiesRegistersButNotRq) {
  Start({I(Op::LOAD, RQ), 7, I(Op::LOAD, RX), 3, I(Op::LOAD, R6), 66, I(Op::LOAD, RL), 2, J(Op::GENPRC, 0), 40,
         I(Op::THROW), kSpin});
  P().registers[15] = 15;
  Step(1);
  Step(1);
  cProcess* child = job->ProcessAt(1);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->registers[RQ], 0);
  EXPECT_EQ(child->registers[RX], 3);
  EXPECT_EQ(child->registers[R6], 66);
  EXPECT_EQ(child->registers[RL], 2);
  EXPECT_EQ(child->registers[15], 15);
  EXPECT_EQ(child->dataSize, 40);
  EXPECT_EQ(child->SP, 40);
  EXPECT_EQ(child->objectNumber, -1);
}

TEST_F(JobTest, GenprcOnFullTableIsError97) {
  Start({J(Op::GENPRC, 0), 10});
  for (int i = 1; i < 1000; ++i) job->CreateProcess(1, 0, nullptr, -1);
  EXPECT_FALSE(Slice());
  EXPECT_EQ(job->runErrorCode, kErrNewProcess);
}

TEST_F(JobTest, TotalDataMemoryIsCapped) {
  Start({I(Op::THROW), J(Op::BRA, 0)});  // the first process holds 100 words
  job->SetDataWordLimit(1000);
  EXPECT_TRUE(job->CreateProcess(900, 0, nullptr, -1));
  EXPECT_FALSE(job->CreateProcess(1, 0, nullptr, -1));
  EXPECT_TRUE(job->CreateProcess(0, 0, nullptr, -1));
  job->DeleteProcess(1);
  EXPECT_TRUE(job->CreateProcess(900, 0, nullptr, -1));
}

// ---- messages ----

TEST_F(JobTest, GreaterMessageRule) {
  Start({kSpin});
  job->CreateProcess(10, 0, nullptr, -1);
  P(1).registers[RQ] = 4;
  job->SendToAddress(4, 7);
  job->SendToAddress(4, 5);
  EXPECT_EQ(P(1).MES, 7);
  job->SendToAddress(4, 9);
  EXPECT_EQ(P(1).MES, 9);
  EXPECT_EQ(P(0).MES, 0);
  job->SendToAddress(5, 100);  // nobody carries address 5
  EXPECT_EQ(P(1).MES, 9);
  job->SendToSlot(0, -3);  // not greater than 0: dropped
  EXPECT_EQ(P(0).MES, 0);
  job->SendToSlot(1000, 50);  // outside the table: nothing
  job->SendToSlot(-1, 50);
  job->SendToSlot(7, 50);  // empty slot: nothing
  job->SendToAddress(kBroadcastAddress, 11);
  EXPECT_EQ(P(0).MES, 11);
  EXPECT_EQ(P(1).MES, 11);
}

TEST_F(JobTest, SendAndReceiveInstructions) {
  // RQ = 1; SEND 1, 42 (to itself); RECEIV R1; RECEIV R2; SENDTO 0, R3 (R3 = 8); THROW
  Start({I(Op::LOAD, RQ), 1, I(Op::SEND, 0, 0, 1), 42, I(Op::RECEIV, R1), I(Op::RECEIV, R2), I(Op::LOAD, R3), 8,
         I(Op::SENDTO, 0, R3, 0), I(Op::THROW), kSpin});
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R1), 42);
  EXPECT_EQ(R(R2), 0);
  EXPECT_EQ(P().MES, 8);
}

TEST_F(JobTest, WaitSleepsUntilMessageThenWakesForOneStep) {
  // WAIT; RECEIV R1; INC R2; THROW; spin
  Start({I(Op::WAIT), I(Op::RECEIV, R1), I(Op::INC, R2), I(Op::THROW), kSpin});
  Step(1);
  Step(1);
  EXPECT_TRUE(P().waiting);
  Step(1);
  EXPECT_EQ(R(R2), 0);
  job->SendToSlot(0, 6);
  Step(1);  // wakes: nothing runs
  EXPECT_FALSE(P().waiting);
  EXPECT_EQ(R(R2), 0);
  Step(1);
  EXPECT_EQ(R(R1), 6);
  EXPECT_EQ(R(R2), 1);
}

TEST_F(JobTest, WaitWithPendingMessageGoesOn) {
  Start({I(Op::WAIT), I(Op::INC, R2), I(Op::THROW), kSpin});
  P().MES = 3;
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R2), 1);
  EXPECT_FALSE(P().waiting);
}

TEST_F(JobTest, StopAllEndsWaitingProcessesAStepLater) {
  // Slot 0 waits; slot 1 (later) stops everything.
  Start({I(Op::WAIT), kSpin, I(Op::STPALL)});
  job->CreateProcess(10, 2, nullptr, -1);
  Step(1);
  EXPECT_EQ(Step(1), 1);  // slot 0 waits, slot 1 ends at once
  EXPECT_EQ(Step(1), 1);  // slot 0 wakes
  EXPECT_EQ(Step(1), 0);  // and ends
  EXPECT_TRUE(memo.lines.empty());
}

TEST_F(JobTest, RunTimeErrorKillsEveryProcess) {
  Start({I(Op::INC, R1), I(Op::THROW), J(Op::BRA, 0), I(Op::DIV, R1), 0});
  job->CreateProcess(10, 3, nullptr, -1);
  job->GraphMode();
  Step(1);
  EXPECT_EQ(Step(1), 1);  // slot 1 fails; slot 0 has already run this step
  EXPECT_FALSE(job->graphicMode);
  EXPECT_EQ(job->runErrorCode, kErrDivideByZero);
  EXPECT_EQ(Step(1), 0);
}

TEST_F(JobTest, DelprcWithoutObjectJustEnds) {
  Start({I(Op::DELPRC), kSpin});
  EXPECT_FALSE(Slice());
  EXPECT_TRUE(memo.lines.empty());
}

TEST_F(JobTest, ObjectOfAddressWithoutWorldIsNull) {
  Start({kSpin});
  EXPECT_EQ(job->ObjectOfAddress(0), nullptr);
}

// ---- throttle ----

TEST_F(JobTest, ThrottleSleepsOnlyInGraphicMode) {
  Start(kCounter);
  Step(5);
  EXPECT_TRUE(clock.slept.empty());
  job->GraphMode();
  EXPECT_EQ(window.shown, 1);
  Step(5);
  EXPECT_EQ(clock.slept, (std::vector<int32_t>{15}));
  // The sleep counts in the next step's elapsed time: 15 slept + 30 passing = 45.
  Step(30);
  EXPECT_EQ(clock.slept.size(), 1u);
  job->SetThrottle(false);
  Step(1);
  EXPECT_EQ(clock.slept.size(), 1u);
}

TEST_F(JobTest, SleptTimeIsGivenToTheNextStep) {
  Start({I(Op::NOOP, 0, 0, 40), I(Op::INC, R1), I(Op::THROW), J(Op::BRA, 0)});
  job->GraphMode();
  Step(20);      // newborn
  Step(5);       // sleeps 15, budget 5: the pause has 35 left
  EXPECT_EQ(P().remaining, 35);
  Step(20);      // elapsed 15 + 20 = 35: the pause ends
  EXPECT_EQ(P().remaining, 0);
  EXPECT_EQ(R(R1), 0);  // budget exactly used up by the pause
}

}  // namespace
}  // namespace zelk
