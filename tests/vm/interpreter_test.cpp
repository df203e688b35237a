// Instructions of groups 0 to 5, the slice runner and the run-time error report.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "runtime/vm/run_errors.h"
#include "tests/vm/vm_program.h"

namespace zelk {
namespace {

// Fixture for tests that each build one program: Start loads its words (and, where given, a data
// size), Slice runs one slice and returns whether the process is still alive, and R and P read
// registers and the process afterwards.
class Interp : public ::testing::Test, public VmHarness {};

// Placed after a final THROW so the process does not end by running off the program.
const int32_t kHold = J(Op::BRA, 0);

// ---- calculation ----

struct CalcCase {
  // Used as the suffix of the test's name by the name generator of the instantiation.
  const char* name;
  Op op;
  // a is loaded into R1 and b into R2 before the operation runs as op R1, R2.
  int32_t a, b;
  // Expected in R1 after the operation, so an operation that leaves R1 alone, such as CMP, expects
  // a here.
  int32_t result;
  // Expected in the process's flags word; 0 means neither zero nor negative.
  int32_t flags;
};

class CalcTest : public ::testing::TestWithParam<CalcCase>, public VmHarness {};

// Words 0-1 load R1, 2-3 load R2, 4 is the operation and 5 is THROW, so the slice ends with the
// process alive and Slice returns true.
TEST_P(CalcTest, ComputesResultAndFlags) {
  const CalcCase& c = GetParam();
  Start({I(Op::LOAD, R1), c.a, I(Op::LOAD, R2), c.b, I(c.op, R1, R2),
         I(Op::THROW), kHold});
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R1), c.result);
  EXPECT_EQ(P().flags, c.flags);
}

// Short names so that the table below stays on one line a case.
constexpr int32_t Z = kZeroFlag, N = kNegativeFlag;

// Worked cases: INT_MAX + 1 wraps to INT_MIN (negative); 65536 * 65536 is 2^32, whose low 32 bits
// are 0; -7 / 2 truncates to -3; a shift of 33 acts as 1; -1 >> 28 shifted in zeros gives 15; CMP
// INT_MIN, 1 wraps to a positive difference, so no flag; angles use 720 for a right angle and
// results are scaled by 10000; ATAN takes R1 as the y part and R2 as the x part.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalcTest,
    ::testing::Values(CalcCase{"AddWraps", Op::ADD, INT_MAX, 1, INT_MIN, N},
                      CalcCase{"SubToZero", Op::SUB, 5, 5, 0, Z},
                      CalcCase{"MulLowBits", Op::MUL, 65536, 65536, 0, Z},
                      CalcCase{"DivTruncates", Op::DIV, -7, 2, -3, N},
                      CalcCase{"DivMostNegativeByMinusOneWraps", Op::DIV, INT_MIN, -1, INT_MIN, N},
                      CalcCase{"ShlModulo32", Op::SHL, 1, 33, 2, 0},
                      CalcCase{"ShrLogical", Op::SHR, -1, 28, 15, 0},
                      CalcCase{"And", Op::AND, 12, 10, 8, 0},
                      CalcCase{"Or", Op::OR, 12, 10, 14, 0},
                      CalcCase{"NotOfSecond", Op::NOT, 99, 0, -1, N},
                      CalcCase{"CmpLessKeepsRegister", Op::CMP, 5, 7, 5, N},
                      CalcCase{"CmpEqual", Op::CMP, 7, 7, 7, Z},
                      CalcCase{"CmpWrapsLikeSub", Op::CMP, INT_MIN, 1, INT_MIN, 0},
                      CalcCase{"NegMostNegative", Op::NEG, 0, INT_MIN, INT_MIN, N},
                      CalcCase{"SqrtOfTwo", Op::SQRT, 0, 2, 1, 0},
                      CalcCase{"SqrtOfThree", Op::SQRT, 0, 3, 2, 0},
                      CalcCase{"SinRightAngle", Op::SIN, 0, 720, 10000, 0},
                      CalcCase{"CosHalfTurn", Op::COS, 0, 1440, -10000, N},
                      CalcCase{"AtanStraightUp", Op::ATAN, 1, 0, 720, 0},
                      CalcCase{"AtanNegativeX", Op::ATAN, 0, -5, 1440, 0},
                      CalcCase{"AtanThirdQuadrant", Op::ATAN, -1, -1, -1080, N},
                      CalcCase{"AtanOrigin", Op::ATAN, 0, 0, 0, Z},
                      CalcCase{"RandomOfZero", Op::RANDOM, 77, 0, 0, Z}),
    [](const ::testing::TestParamInfo<CalcCase>& info) { return info.param.name; });

TEST_F(Interp, CalcOperandForms) {
  // Words 0-1 LOADM, 2-3 LOAD, 4 ADD, 5 LOAD, 6-7 MUL, 8 THROW, so PC ends at 9; R1 = 2 + 40 = 42
  // and R2 = 42 * 10 = 420.
  Start({I(Op::LOADM, 0, 0, 3), 40,        // data[3] = 40
         I(Op::LOAD, R1), 2,               // R1 = 2 (extra word)
         I(Op::ADD, R1, kRegData, 3),      // R1 += data[3]
         I(Op::LOAD, R2, R1),              // R2 = R1
         I(Op::MUL, R2), 10,               // R2 *= 10 (extra word)
         I(Op::THROW), kHold});
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R1), 42);
  EXPECT_EQ(R(R2), 420);
  EXPECT_EQ(P().PC, 9);
}

// A negative operand to RANDOM reseeds with its magnitude and leaves the register as it was, so
// the seed of 123 set below never reaches the second RANDOM.
TEST_F(Interp, RandomSequenceAndReseed) {
  Start({I(Op::LOAD, R1), 0, I(Op::RANDOM, R1), -5,  // reseed with 5, R1 keeps 0
         I(Op::LOAD, R2), 0, I(Op::RANDOM, R2), 1000, I(Op::THROW), kHold});
  seed = 123;
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R1), 0);
  // One step of the linear congruential generator from seed 5, computed in uint32_t so that it
  // wraps modulo 2^32 as the interpreter's does.
  const uint32_t next = 5u * 134775813u + 1u;
  EXPECT_EQ(seed, next);
  // The result is the high 32 bits of seed * range, which for a range of 1000 always lies in 0 ..
  // 999.
  EXPECT_EQ(R(R2), static_cast<int32_t>((static_cast<uint64_t>(next) * 1000u) >> 32));
}

// ---- branches and loops ----

struct BranchCase {
  Op branch;
  // The comparison sets the flags the branch reads; R1 keeps a.
  int32_t a, b;  // CMP a, b before the branch
  // Taken branches land on word 8 and set R2 to 2; untaken ones fall through to set R2 to 1.
  bool taken;
};

class BranchTest : public ::testing::TestWithParam<BranchCase>, public VmHarness {};

// Layout: 0-1 LOAD R1, 2-3 CMP, 4 branch to word 8, 5-6 LOAD R2 1, 7 THROW, 8-9 LOAD R2 2, 10
// THROW, 11 kHold.
TEST_P(BranchTest, FollowsFlags) {
  const BranchCase& c = GetParam();
  // R1 = a; CMP R1, b; branch to 7; R2 = 1; THROW; (7:) R2 = 2; THROW
  Start({I(Op::LOAD, R1), c.a, I(Op::CMP, R1), c.b, J(c.branch, 8), I(Op::LOAD, R2), 1, I(Op::THROW),
         I(Op::LOAD, R2), 2, I(Op::THROW), kHold});
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R2), c.taken ? 2 : 1);
}

// Boundaries are tried from both sides: BGR 5, 5 is not taken but BGE 5, 5 is; BMI 4, 5 is taken
// because 4 - 5 is negative, and BPL is not.
INSTANTIATE_TEST_SUITE_P(Cases, BranchTest,
                         ::testing::Values(BranchCase{Op::BRA, 1, 1, true}, BranchCase{Op::BEQ, 3, 3, true},
                                           BranchCase{Op::BEQ, 3, 4, false}, BranchCase{Op::BNE, 3, 4, true},
                                           BranchCase{Op::BGR, 7, 5, true}, BranchCase{Op::BGR, 5, 5, false},
                                           BranchCase{Op::BGE, 5, 5, true}, BranchCase{Op::BGE, 4, 5, false},
                                           BranchCase{Op::BLS, 4, 5, true}, BranchCase{Op::BLS, 5, 5, false},
                                           BranchCase{Op::BLE, 5, 5, true}, BranchCase{Op::BLE, 6, 5, false},
                                           BranchCase{Op::BMI, 4, 5, true}, BranchCase{Op::BPL, 4, 5, false}));

// Words 0-1 set RL, 2-3 compare, 4 INC and 5 LOOP back to 4, so INC runs five times as RL counts 5
// down to 0.
TEST_F(Interp, LoopCountsDownRlWithoutTouchingFlags) {
  // RL = 5; CMP RL, 5 (zero flag); loop: INC R1; LOOP loop
  Start({I(Op::LOAD, RL), 5, I(Op::CMP, RL), 5, I(Op::INC, R1), J(Op::LOOP, 4), I(Op::THROW), kHold});
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R1), 5);
  EXPECT_EQ(R(RL), 0);
  // Had LOOP set flags when RL reached 0, the zero flag would be left here.
  EXPECT_EQ(P().flags, 0);  // from the last INC (R1 = 5)
}

// ---- calls, stack and frames ----

TEST_F(Interp, CallReturnAndFrames) {
  // main: PUSH 7 via R1; CALL f; THROW
  // f: ENTER 2; LOADBP R2, 2 (the argument); STORBP R2, -1; LOADBP R3? ; LEAVE; RETURN
  Program p;
  // main takes words 0-5: the argument is pushed, CALL goes to f at word 6, and the THROW at word
  // 4 ends the slice on return.
  p << I(Op::LOAD, R1) << 7 << I(Op::PUSH, R1) << J(Op::CALL, 6) << I(Op::THROW) << kHold;
  // The offset 0xFF is frame offset -1, the first local word below BP; LOADBP at offset 2 reads
  // the pushed argument above the saved BP and return address.
  p << I(Op::ENTER, 0, 0, 2) << I(Op::LOADBP, R2, 0, 2) << I(Op::INC, R2) << I(Op::STORBP, R2, 0, 0xFF)
    << I(Op::LOADBP, R3, 0, 0xFF) << I(Op::LEAVE) << I(Op::RETURN);
  // Data memory of 10 words; the stack starts at its top, so the one pushed argument leaves SP at
  // 9 after RETURN.
  Start(p.words, 10);
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R2), 8);
  EXPECT_EQ(R(R3), 8);
  EXPECT_EQ(P().SP, 9);  // the pushed argument is still on the stack
  EXPECT_EQ(P().BP, 0);
  EXPECT_EQ(P().PC, 5);
}

// Four words of data: LOOP runs PUSH four times, taking SP from 4 to 0, and the fifth PUSH
// overflows, leaving SP at 0.
TEST_F(Interp, PushWorksDataSizeTimes) {
  // RL = 4; loop: PUSH R1; LOOP loop; PUSH R1 (fifth: overflow)
  Start({I(Op::LOAD, RL), 4, I(Op::PUSH, R1), J(Op::LOOP, 2), I(Op::PUSH, R1)}, 4);
  EXPECT_FALSE(Slice());
  EXPECT_EQ(job->runErrorCode, kErrPushOverflow);
  EXPECT_EQ(P().SP, 0);
}

TEST_F(Interp, RegisterBlocksPushAndPopInOrder) {
  Program p;
  // Each register gets a value derived from its own number so that any swap between registers
  // shows.
  for (int r = RX; r <= RB; ++r) p << I(Op::LOAD, r) << r * 10;
  for (int r = R1; r <= R6; ++r) p << I(Op::LOAD, r) << r * 100;
  // Blocks are popped in reverse order of pushing and cleared in between, so values come back only
  // if each block is restored from its own words.
  p << I(Op::PUSHA) << I(Op::PUSHG) << I(Op::CLEARA) << I(Op::CLEARG) << I(Op::POPG) << I(Op::POPA) << I(Op::THROW) << kHold;
  Start(p.words, 12);
  EXPECT_TRUE(Slice());
  for (int r = RX; r <= RB; ++r) EXPECT_EQ(R(r), r * 10);
  for (int r = R1; r <= R6; ++r) EXPECT_EQ(R(r), r * 100);
  // The top word of the 12-word memory holds RX's value, so PUSHA pushes first and RX comes first
  // within it.
  EXPECT_EQ(P().dataMemory[11], 30);  // RX pushed first, at the top
  EXPECT_EQ(P().SP, 12);
}

// PUSHA needs 6 words; ENTER n needs n + 1 here: with one word, ENTER 0 fits and leaves SP at 0,
// while ENTER 1 overflows.
TEST_F(Interp, StackLimitsAtTheEdges) {
  Start({I(Op::PUSHA), I(Op::THROW), kHold}, 6);
  EXPECT_TRUE(Slice());
  Start({I(Op::PUSHA)}, 5);
  EXPECT_FALSE(Slice());
  EXPECT_EQ(job->runErrorCode, kErrPushaOverflow);
  Start({I(Op::ENTER, 0, 0, 0), I(Op::THROW), kHold}, 1);
  EXPECT_TRUE(Slice());
  EXPECT_EQ(P().SP, 0);
  Start({I(Op::ENTER, 0, 0, 1)}, 1);
  EXPECT_FALSE(Slice());
  EXPECT_EQ(job->runErrorCode, kErrEnterOverflow);
}

// CALLTB R1, R2 calls the address in common[R1 + R2] = common[12], here 6, which sets R3 and
// returns to the THROW at word 5.
TEST_F(Interp, CallThroughCommonTable) {
  // common[12] = 6; R1 = 10; R2 = 2; CALLTB R1, R2; THROW; (6:) R3 = 9; RETURN
  Start({I(Op::LOAD, R1), 10, I(Op::LOAD, R2), 2, I(Op::CALLTB, R1, R2), I(Op::THROW), I(Op::LOAD, R3), 9,
         I(Op::RETURN)});
  job->WriteCommon(12, 6);
  EXPECT_TRUE(Slice(1));
  EXPECT_EQ(R(R3), 9);
}

// ---- loads and stores ----

TEST_F(Interp, LoadsAndStores) {
  Start({I(Op::LOAD, R1), 5, I(Op::STORE, R1, kRegData, 2),  // data[2] = 5
         I(Op::LOAD, R2), 2, I(Op::XLOAD, R3, R2),           // R3 = data[R2]
         I(Op::LOAD, R4), 9, I(Op::XSTORE, R4, R2),          // data[2] = 9
         I(Op::LOAD, R5, kRegData, 2),                       // R5 = data[2]
         I(Op::CSTORE, R5, 0, 29999), I(Op::CLOAD, R6, 0, 29999), I(Op::CLOAD, R1, R4),  // common[9]
         I(Op::CSTORE, R5, 0, 30000), I(Op::THROW), kHold});
  // common[9] is read back through CLOAD R1, R4 with R4 = 9.
  job->WriteCommon(9, -4);
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R3), 5);
  EXPECT_EQ(R(R5), 9);
  EXPECT_EQ(R(R6), 9);
  EXPECT_EQ(R(R1), -4);
  // Common word 29999 is written and read back, but a store to 30000 is dropped without an error,
  // and the slice still ends at THROW.
  EXPECT_EQ(job->ReadCommon(30000), 0);
}

TEST_F(Interp, CommonReadOutsideGivesZero) {
  // A common index of -1 reads 0 instead of failing, overwriting the 77 in R2.
  Start({I(Op::LOAD, R1), -1, I(Op::LOAD, R2), 77, I(Op::CLOAD, R2, R1), I(Op::THROW), kHold});
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R2), 0);
}

TEST_F(Interp, NewProcessDataMemoryIsZero) {
  Start({I(Op::LOAD, R1, kRegData, 99), I(Op::THROW), kHold});
  // R1 is preset so that a 0 afterwards shows the load ran and read zeroed memory.
  P().registers[R1] = 5;
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R1), 0);
}

// ---- errors ----

struct ErrorCase {
  const char* name;
  // Words of the program; the slice must fail on them without reaching a THROW.
  std::vector<int32_t> program;
  int code;
  // Passed to Start as the data size; 0 leaves no room for the return address of CALL or CALLTB.
  int32_t dataSize = 10;
};

class ErrorTest : public ::testing::TestWithParam<ErrorCase>, public VmHarness {};

// After a run-time error the report's second-to-last line is the error message and the last is
// empty.
TEST_P(ErrorTest, ReportsCode) {
  const ErrorCase& c = GetParam();
  Start(c.program, c.dataSize);
  EXPECT_FALSE(Slice());
  EXPECT_EQ(job->runErrorCode, c.code);
  EXPECT_EQ(memo.lines.at(memo.lines.size() - 2), RunErrorMessage(c.code));
}

// CLOAD and CSTORE share XLOAD's and XSTORE's error codes; RECEIV without a register reports the
// calculation error; in LeaveWithBadFrameBase, STORBP at offset 0 overwrites the word ENTER saved
// with 500 before LEAVE runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTest,
    ::testing::Values(
        ErrorCase{"IncWithoutRegister", {I(Op::INC)}, kErrCalcRegister},
        ErrorCase{"CalcWithoutRegister", {I(Op::ADD, 0, 0), 5}, kErrCalcRegister},
        ErrorCase{"DivideByZero", {I(Op::DIV, R1), 0}, kErrDivideByZero},
        ErrorCase{"SqrtNegative", {I(Op::SQRT, R1), -1}, kErrSqrtNegative},
        ErrorCase{"CalcDataOutside", {I(Op::ADD, R1, kRegData, 10)}, kErrCalcData},
        ErrorCase{"Group7", {Raw(0x70)}, kErrUndefinedGroup},
        ErrorCase{"NoopType", {Raw(0x02)}, kErrNoopType},
        ErrorCase{"BranchType", {Raw(0x2a)}, kErrBranchType},
        ErrorCase{"CallType", {Raw(0x3d)}, kErrCallType},
        ErrorCase{"LoadType", {Raw(0x45)}, kErrLoadType},
        ErrorCase{"StoreType3", {Raw(0x53)}, kErrStoreType},
        ErrorCase{"ProcessType", {Raw(0x68)}, kErrProcessType},
        ErrorCase{"IoType", {Raw(0x93)}, kErrIoType},
        ErrorCase{"SystemType7", {Raw(0xf7)}, kErrSystemType},
        ErrorCase{"ReturnEmpty", {I(Op::RETURN)}, kErrReturnUnderflow},
        ErrorCase{"PopEmpty", {I(Op::POP, R1)}, kErrPopUnderflow},
        ErrorCase{"PopaShort", {I(Op::PUSH), I(Op::POPA)}, kErrPopaUnderflow},
        ErrorCase{"PopgShort", {I(Op::POPG)}, kErrPopgUnderflow},
        ErrorCase{"PushgFull", {I(Op::PUSHG)}, kErrPushgOverflow, 5},
        ErrorCase{"CallFull", {J(Op::CALL, 0)}, kErrCallOverflow, 0},
        ErrorCase{"EnterNegative", {I(Op::ENTER, 0, 0, 0xFF)}, kErrEnterOverflow},
        ErrorCase{"LeaveEmpty", {I(Op::LEAVE)}, kErrLeaveUnderflow},
        ErrorCase{"LeaveWithBadFrameBase",
                  {I(Op::ENTER, 0, 0, 0), I(Op::LOAD, R1), 500, I(Op::STORBP, R1, 0, 0), I(Op::LEAVE), I(Op::PUSH),
                   I(Op::LEAVE)},
                  kErrLeaveFrame},
        ErrorCase{"CalltbNoRegister1", {I(Op::CALLTB, 0, R2)}, kErrCalltbRegister1},
        ErrorCase{"CalltbNoRegister2", {I(Op::CALLTB, R1, 0)}, kErrCalltbRegister2},
        ErrorCase{"CalltbRegister15", {I(Op::CALLTB, R1, 15)}, kErrCalltbRegister2},
        ErrorCase{"CalltbOutsideCommon", {I(Op::LOAD, R1), 30000, I(Op::CALLTB, R1, R2)}, kErrCalltbCommon},
        ErrorCase{"CalltbFullStack", {I(Op::CALLTB, R1, R2)}, kErrCalltbOverflow, 0},
        ErrorCase{"LoadWithoutRegister", {I(Op::LOAD, 0, R1)}, kErrLoadRegister1},
        ErrorCase{"LoadDataOutside", {I(Op::LOAD, 0, kRegData, 10)}, kErrLoadRange},
        ErrorCase{"LoadmOutside", {I(Op::LOADM, 0, 0, 10), 1}, kErrLoadRange},
        ErrorCase{"XloadNoRegister2", {I(Op::XLOAD, R1, 0)}, kErrXloadRegister2},
        ErrorCase{"XloadNoRegister1", {I(Op::XLOAD, 0, R2)}, kErrXloadRegister1},
        ErrorCase{"XloadMinusOne", {I(Op::LOAD, R2), -1, I(Op::XLOAD, R1, R2)}, kErrXloadRange},
        ErrorCase{"XloadDataSize", {I(Op::LOAD, R2), 10, I(Op::XLOAD, R1, R2)}, kErrXloadRange},
        ErrorCase{"CloadRegister15", {I(Op::CLOAD, R1, 15)}, kErrXloadRegister2},
        ErrorCase{"LoadbpRb", {I(Op::LOADBP, R1, R2, 0)}, kErrLoadbpRegister},
        ErrorCase{"LoadbpOutside", {I(Op::LOADBP, R1, 0, 0xFF)}, kErrLoadbpRange},
        ErrorCase{"StoreRbNot15", {I(Op::STORE, R1, 0, 2)}, kErrStoreRegisters},
        ErrorCase{"StoreOutside", {I(Op::STORE, R1, kRegData, 10)}, kErrStoreRange},
        ErrorCase{"XstoreMinusOne", {I(Op::LOAD, R2), -1, I(Op::XSTORE, R1, R2)}, kErrXstoreRange},
        ErrorCase{"XstoreNoRegister1", {I(Op::XSTORE, 0, R2)}, kErrXstoreRegister1},
        ErrorCase{"CstoreRegister15", {I(Op::CSTORE, R1, 15)}, kErrXstoreRegister2},
        ErrorCase{"StorbpOutside", {I(Op::STORBP, R1, 0, 10)}, kErrStorbpRange},
        ErrorCase{"ReceiveWithoutRegister", {I(Op::RECEIV)}, kErrCalcRegister},
        ErrorCase{"NewProcessNegativeSize", {J(Op::GENPRC, 0), -1}, kErrProcessDataSize},
        ErrorCase{"NewProcessHugeSize", {J(Op::GENPRC, 0), cProcess::kMaxDataSize + 1}, kErrProcessDataSize},
        ErrorCase{"ChildWithoutObject", {J(Op::CHILD, 0), 10, 4, 4}, kErrNoObjectForChild}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST_F(Interp, RegisterReportIsExact) {
  // Words 0-6 set registers and push, and DIV with its extra word 0 at 7-8 fails, so the report
  // shows PC 9, past the extra word, and SP one below the stack top.
  Start({I(Op::LOAD, RQ), 3, I(Op::LOAD, R6), -6, I(Op::LOAD, RL), 99, I(Op::PUSH, R6), I(Op::DIV, R6), 0});
  memo.lines = {"before"};
  EXPECT_FALSE(Slice());
  // Report order: object and process numbers, the instruction's code, PC, SP, MES, the registers
  // from RQ to R6, the message, then an empty line.
  const std::vector<std::string> expected = {
      "before",
      " # of Object  : 0", " # of Process : 1", " Instruction  : 19", "   PC  : 9", "   SP  : 99",
      "   MES : 2147483647", "   RQ : 3", "   RX : 0", "   RY : 0", "   RZ : 0", "   RH : 0", "   RP : 0",
      "   RB : 0",         "   R1 : 0",         "   R2 : 0",         "   R3 : 0",  "   R4 : 0",
      "   R5 : 0",         "   R6 : -6",        "Divided by 0 in DIV", ""};
  EXPECT_EQ(memo.lines, expected);
  // An error report turns graphics off and unhides the text window.
  EXPECT_EQ(window.hidden, 1);  // back to text mode
  EXPECT_FALSE(job->graphicMode);
}

TEST_F(Interp, UnknownCodeFallsBackToQuestionMarks) {
  Start({Raw(0xf7)});
  EXPECT_FALSE(Slice());
  EXPECT_EQ(memo.lines.at(memo.lines.size() - 2), "???? ");
  EXPECT_NE(std::find(memo.lines.begin(), memo.lines.end(), " Instruction  : 247"), memo.lines.end());
}

// ---- the slice runner ----

TEST_F(Interp, RunningOffTheEndIsSilent) {
  // Running past the last word ends the process with Slice false and writes no report.
  Start({I(Op::INC, R1)});
  EXPECT_FALSE(Slice());
  EXPECT_TRUE(memo.lines.empty());
  Start({J(Op::BRA, 5000)});
  EXPECT_FALSE(Slice());
  // THROW is the last word, so once the slice ends the next PC lies past the program.
  Start({I(Op::THROW)});  // the slice ends, and so does the process: PC is past the program
  EXPECT_FALSE(Slice());
  Start({I(Op::INC, R1), J(Op::BRA, 0)});  // the cap ends the slice; the process lives on
  // Three instructions are INC, BRA, INC, so R1 is 2 when the cap ends the slice.
  job->SetInstructionCap(3);
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R1), 2);
  EXPECT_TRUE(memo.lines.empty());
}

TEST_F(Interp, ExtraWordPastTheProgramReadsZero) {
  // LOAD with Rb 0 takes an extra word; past the end it reads 0, and the process then runs off the
  // end without an error.
  Start({I(Op::LOAD, R1, 0)});  // the value word is missing
  P().registers[R1] = 7;
  EXPECT_FALSE(Slice());
  EXPECT_EQ(R(R1), 0);
  EXPECT_TRUE(memo.lines.empty());
}

TEST_F(Interp, ZeroBudgetRunsNothing) {
  Start({I(Op::INC, R1), I(Op::THROW), kHold});
  // With no budget no instruction runs, yet the process stays alive.
  EXPECT_TRUE(Slice(0));
  EXPECT_EQ(R(R1), 0);
  EXPECT_EQ(P().PC, 0);
}

TEST_F(Interp, ThrowLoopRunsOncePerSlice) {
  // Each slice runs INC and THROW and then stops; the next slice starts at BRA 0 and comes back
  // round to INC.
  Start({I(Op::INC, R1), I(Op::THROW), J(Op::BRA, 0)});
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(Slice(50));
    EXPECT_EQ(R(R1), i);
  }
}

TEST_F(Interp, PauseSpansStepsWithoutRefetch) {
  // NOOP with 100 pauses for 100 ms; PC moves past it at once and the pause is counted down in
  // P().remaining across slices.
  Start({I(Op::NOOP, 0, 0, 100), I(Op::INC, R1), I(Op::THROW), kHold});
  EXPECT_TRUE(Slice(30));
  EXPECT_EQ(P().remaining, 70);
  EXPECT_EQ(P().PC, 1);
  EXPECT_TRUE(Slice(50));
  EXPECT_EQ(P().remaining, 20);
  EXPECT_EQ(R(R1), 0);
  EXPECT_TRUE(Slice(25));  // 20 ms finish the pause, the remaining 5 run INC and THROW
  EXPECT_EQ(P().remaining, 0);
  EXPECT_EQ(R(R1), 1);
}

TEST_F(Interp, PendingMessageCutsPauseShort) {
  // A pending message ends the current pause and skips the later one, without consuming the
  // message.
  Start({I(Op::NOOP, 0, 0, 100), I(Op::INC, R1), I(Op::NOOP, 0, 0, 100), I(Op::INC, R1), I(Op::THROW), kHold});
  EXPECT_TRUE(Slice(30));
  P().MES = 5;
  EXPECT_TRUE(Slice(1));  // the pause ends at once; the second pause is skipped too
  EXPECT_EQ(R(R1), 2);
  EXPECT_EQ(P().MES, 5);
}

TEST_F(Interp, NegativePauseAddsToBudget) {
  // R1 = -40; Pause R1; Pause 30; INC R2; THROW   with a budget of 1
  Start({I(Op::LOAD, R1), -40, I(Op::NOOP, R1), I(Op::NOOP, 0, 0, 30), I(Op::INC, R2), I(Op::THROW), kHold});
  EXPECT_TRUE(Slice(1));
  EXPECT_EQ(R(R2), 1);
}

TEST_F(Interp, InstructionCapEndsSliceLikeThrow) {
  Start({I(Op::INC, R1), J(Op::BRA, 0)});
  // Each slice stops after 1000 instructions, which are 500 pairs of INC and BRA.
  job->SetInstructionCap(1000);
  EXPECT_TRUE(Slice(20));
  EXPECT_EQ(R(R1), 500);
  EXPECT_TRUE(Slice(20));
  EXPECT_EQ(R(R1), 1000);
}

// Asks the run to stop from its stopAt-th question on, counting the questions.
class CountingGuard : public IRunGuard {
 public:
  explicit CountingGuard(int stopAt) : stopAt_(stopAt) {}
  // Every call counts, and the answer stays true from the stopAt-th call on.
  bool StopRequested() override { return ++asked >= stopAt_; }
  int asked = 0;

 private:
  int stopAt_;
};

TEST_F(Interp, LongComputationStaysInOneSliceWithoutCapOrGuard) {
  // Three guard intervals' worth of work before the THROW: nothing cuts the slice.
  const int32_t rounds = static_cast<int32_t>(3 * cJob::kGuardInterval);
  Start({I(Op::LOAD, RL), rounds, I(Op::INC, R1), J(Op::LOOP, 2), I(Op::THROW), kHold});
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R1), rounds);
  // The THROW is at word 4, after 0-1 LOAD, 2 INC and 3 LOOP.
  EXPECT_EQ(P().PC, 5);  // past the THROW
}

TEST_F(Interp, RunGuardStopsASliceThatNeverYields) {
  // The guard is asked once an interval; it answers stop on the third asking, after 3 intervals of
  // INC and BRA pairs, so R1 gets half of 3 intervals.
  CountingGuard guard(3);
  host.guard = &guard;
  Start({I(Op::INC, R1), J(Op::BRA, 0)});
  EXPECT_TRUE(Slice());  // the slice ends as THROW would end it; the process lives on
  EXPECT_TRUE(job->stopRequested);
  EXPECT_EQ(guard.asked, 3);
  EXPECT_EQ(R(R1), static_cast<int32_t>(3 * cJob::kGuardInterval / 2));
  // The answer is kept: the next slice ends after its first interval without asking again.
  EXPECT_TRUE(Slice());
  EXPECT_EQ(guard.asked, 3);
  EXPECT_EQ(R(R1), static_cast<int32_t>(4 * cJob::kGuardInterval / 2));
}

TEST_F(Interp, InterruptAbandonsTimedInstruction) {
  Start({I(Op::NOOP, 0, 0, 100), I(Op::INC, R1), I(Op::THROW), kHold});
  EXPECT_TRUE(Slice(30));
  // The interrupt message ends the pause, is cleared, and uses up the step without running an
  // instruction.
  P().MES = kInterruptMessage;
  EXPECT_TRUE(Slice(10));  // nothing runs in this step
  EXPECT_EQ(P().remaining, 0);
  EXPECT_EQ(P().MES, 0);
  EXPECT_EQ(R(R1), 0);
  EXPECT_TRUE(Slice(10));  // goes on after the pause
  EXPECT_EQ(R(R1), 1);
}

}  // namespace
}  // namespace zelk
