// The code image as the interpreter runs it: one slot per word, each holding the handler of
// the instruction that starts at that word with its operands unpacked. Every word gets a slot
// of its own, so a jump may land on any word, including one inside a fused sequence or an
// operand word. A slot may name a fused handler that runs the instruction at that word and up
// to five that follow it in one go (a CALL also the ENTER at its target); the slots of the words
// it covers keep their own handlers for jumps into the middle.
#pragma once

#include <cstdint>

namespace zelk {

// The handlers of the decoded interpreter. Fused handlers are named after the instructions they
// run in order.
#define ZELK_HANDLERS(X)                                                               \
  X(Off)   /* a guard word past the program: the process ran off its end */           \
  X(Out)   /* NOOP, groups 6 to 15 and codes that are not instructions */            \
  X(Err)   /* an error fixed by the word's fields alone: x = code */                  \
  X(Throw) X(Inc) X(Dec)                                                              \
  X(AddR) X(AddI) X(AddD) X(SubR) X(SubI) X(SubD) X(MulR) X(MulI) X(MulD)              \
  X(ShlR) X(ShlI) X(ShlD) X(ShrR) X(ShrI) X(ShrD) X(AndR) X(AndI) X(AndD)              \
  X(OrR) X(OrI) X(OrD) X(NotR) X(NotI) X(NotD) X(CmpR) X(CmpI) X(CmpD)                 \
  X(NegR) X(NegI) X(NegD)                                                             \
  X(CalcOther) /* DIV, SQRT, SIN, COS, ATAN, RANDOM in every operand form */          \
  X(Bra) X(Bcc) /* n = the flag values (bit per value 0..3) that take the branch */    \
  X(Loop) X(Call) X(Return) X(Push) X(Pop)                                            \
  X(BraFar) X(BccFar) X(LoopFar) X(CallFar) /* the same with a target past the program */ \
  X(ClearA) X(PushA) X(PopA) X(ClearG) X(PushG) X(PopG) X(Enter) X(Leave) X(Calltb)    \
  X(LoadR) X(LoadI) X(LoadD) X(LoadDNoReg) X(LoadM) X(XLoad) X(CLoad) X(LoadBP)         \
  X(StoreD) X(StoreBad) X(XStore) X(CStore) X(StorBP)                                 \
  /* fused sequences */                                                             \
  X(LoadBP_LoadR) X(LoadBP_AddR) X(LoadBP_SubR) X(LoadBP_CmpR)                          \
  X(LoadI_LoadR) X(LoadI_AddR) X(LoadI_SubR) X(LoadI_CmpR_Bcc) X(LoadI_CmpI_Bcc)        \
  X(LoadI_Bra) X(LoadR_StorBP) X(LoadR_StorBP_Bra) X(CmpR_Bcc) X(CmpI_Bcc)              \
  X(Push3) X(Pop3) X(XLoad_LoadR) X(LoadI_CmpI_Bcc_Bra) X(LoadBP_LoadR_LoadI_CmpR_Bcc)        \
  X(LoadR_Push) X(Pop_AddI) X(XStore_Bra) X(AddR_LoadR) X(LoadBP_LoadR_Bra)                  \
  X(LoadBP_LoadR_Push) X(LoadR_Pop3) X(LoadR_Push_Call) X(Pop_LoadR) X(Leave_LoadR_Return)  \
  X(XLoad_AddR) X(Inc_CmpR_Bcc) X(Pop_AddR) X(LoadR_Return)                                \
  X(AddR_StorBP) X(AddI_StorBP) X(LoadBP_LoadBP)                                          \
  /* the loops and calls of the optimizing code generator */                        \
  X(LoadBP_AddI) X(LoadBP_SubI) X(LoadBP_CmpI_Bcc) X(LoadBP_AddI_StorBP)                   \
  X(LoadBP_AddI_StorBP_CmpI_Bcc) X(LoadBP_LoadBP_AddR_StorBP)                              \
  X(LoadBP_LoadBP_AddR_StorBP_CmpI_Bcc) X(LoadBP_LoadI_XStore) X(LoadBP_XLoad_CmpI_Bcc)     \
  X(Push_Call) X(Push_Call_Enter) X(Call_Enter) X(Pop_Push)                                \
  X(LoadBP_AddI_Push_Call_Enter) X(LoadBP_SubI_Push_Call_Enter)

enum class Handler : uint8_t {
#define ZELK_HANDLER_ENUM(name) name,
  ZELK_HANDLERS(ZELK_HANDLER_ENUM)
#undef ZELK_HANDLER_ENUM
};

struct cSlot {
  // The address of op's code in the interpreter, filled in by cCode::ThreadedSlots, so that
  // dispatch is one indirect jump.
  const void* handler = nullptr;
  Handler op = Handler::Off;
  uint8_t a = 0;  // Ra
  uint8_t b = 0;  // Rb
  uint8_t n = 0;  // branch condition mask; the frame size of a call fused with its target's ENTER
  int32_t x = 0;  // the operand: immediate (the next word), data index, offset, address or code
};

// Fills slots[0 .. count + 1] from words[0 .. count + 1] (the two guard words past the
// program read 0 and get Off slots).
void DecodeCode(const int32_t* words, int32_t count, cSlot* slots);

}  // namespace zelk
