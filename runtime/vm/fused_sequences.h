// The table of fused sequences: instructions that the code generators write one after another
// so often that the interpreter runs them as one handler, without a dispatch between them.
//
//   X(Name, from, instructions...)
//
// Name is the handler, named after the plain handlers of its instructions in order; from says
// which code generator's output it is taken from; the instructions are plain handlers
// (decoded_code.h), each of the length that handler has. After a BRA or a CALL the sequence
// goes on at its target (a CALL with the ENTER of the called method). Everything else comes
// from this list: the handler enum, the decoder's matcher (longest sequence first), the
// handler's code in the interpreter, the docs table in docs/interpreter.md and the sequences
// the differential test runs. Why each row is here: docs/interpreter.md.
#pragma once

#define ZELK_FUSED_SEQUENCES(X)                                                                                                                         \
  X(CmpI_Bcc, kBothCodes, CmpI, Bcc)                                                                                                                    \
  X(LoadR_LoadI_CmpR_Bcc_LoadI_Bra, kDefaultCode, LoadR, LoadI, TakesAB(CmpR, 0, 1), Bcc, LoadI, Bra)                                                   \
  X(LoadR_LoadI_AddR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(AddR, 0, 1), TakesB(LoadR, 2))                                                          \
  X(LoadR_LoadI_SubR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(SubR, 0, 1), TakesB(LoadR, 2))                                                          \
  X(LoadR_LoadI_MulR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(MulR, 0, 1), TakesB(LoadR, 2))                                                          \
  X(LoadR_LoadI_DivR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(DivR, 0, 1), TakesB(LoadR, 2))                                                          \
  X(LoadR_LoadI_AndR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(AndR, 0, 1), TakesB(LoadR, 2))                                                          \
  X(LoadR_LoadI_OrR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(OrR, 0, 1), TakesB(LoadR, 2))                                                            \
  X(LoadBP_AddI, kOptimizedCode, LoadBP, TakesA(AddI, 0))                                                                                               \
  X(LoadBP_SubI, kOptimizedCode, LoadBP, TakesA(SubI, 0))                                                                                               \
  X(LoadBP_MulI, kOptimizedCode, LoadBP, TakesA(MulI, 0))                                                                                               \
  X(LoadBP_DivI, kOptimizedCode, LoadBP, TakesA(DivI, 0))                                                                                               \
  X(LoadBP_AndI, kOptimizedCode, LoadBP, TakesA(AndI, 0))                                                                                               \
  X(LoadBP_OrI, kOptimizedCode, LoadBP, TakesA(OrI, 0))                                                                                                 \
  X(LoadR_Pop_Pop_Pop, kDefaultCode, LoadR, Pop, Pop, Pop)                                                                                              \
  X(Push_Call_Enter_LoadBP, kBothCodes, Push, Call, Enter, LoadBP)                                                                                      \
  X(Push_Push_Push_LoadBP, kDefaultCode, Push, Push, Push, LoadBP)                                                                                      \
  X(Leave_LoadR_Return, kBothCodes, Leave, LoadR, Return)                                                                                               \
  X(StorBP_LoadBP_AddI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(AddI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                       \
  X(StorBP_LoadBP_SubI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(SubI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                       \
  X(StorBP_LoadBP_MulI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(MulI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                       \
  X(StorBP_LoadBP_DivI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(DivI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                       \
  X(StorBP_LoadBP_AndI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(AndI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                       \
  X(StorBP_LoadBP_OrI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(OrI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                         \
  X(CmpI_LoadI_Bcc_LoadI, kOptimizedCode, CmpI, LoadI, Bcc, LoadI)                                                                                      \
  X(LoadR_LoadI_AddR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(AddR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)        \
  X(LoadR_LoadI_SubR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(SubR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)        \
  X(LoadR_LoadI_MulR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(MulR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)        \
  X(LoadR_LoadI_DivR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(DivR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)        \
  X(LoadR_LoadI_AndR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(AndR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)        \
  X(LoadR_LoadI_OrR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(OrR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)          \
  X(LoadBP_AddR, kBothCodes, LoadBP, TakesB(AddR, 0))                                                                                                   \
  X(LoadBP_SubR, kBothCodes, LoadBP, TakesB(SubR, 0))                                                                                                   \
  X(LoadBP_MulR, kBothCodes, LoadBP, TakesB(MulR, 0))                                                                                                   \
  X(LoadBP_DivR, kBothCodes, LoadBP, TakesB(DivR, 0))                                                                                                   \
  X(LoadBP_AndR, kBothCodes, LoadBP, TakesB(AndR, 0))                                                                                                   \
  X(LoadBP_OrR, kBothCodes, LoadBP, TakesB(OrR, 0))                                                                                                     \
  X(LoadI_LoadR, kBothCodes, LoadI, TakesB(LoadR, 0))                                                                                                   \
  X(Enter_Leave, kBothCodes, Enter, Leave)                                                                                                              \
  X(StorBP_LoadBP, kBothCodes, StorBP, LoadBP)                                                                                                          \
  X(LoadI_CmpI_Bcc_Bra_LoadBP_LoadR, kDefaultCode, LoadI, TakesA(CmpI, 0), Bcc, Bra, LoadBP, TakesB(LoadR, 4))                                          \
  X(Pop_Pop_Pop, kBothCodes, Pop, Pop, Pop)                                                                                                             \
  X(LoadBP_CmpR_Bcc, kBothCodes, LoadBP, TakesB(CmpR, 0), Bcc)                                                                                          \
  X(LoadR_StorBP, kBothCodes, LoadR, TakesA(StorBP, 0))                                                                                                 \
  X(LoadR_LoadBP_LoadR, kBothCodes, LoadR, LoadBP, TakesB(LoadR, 1))                                                                                    \
  X(Push_Push_Push, kDefaultCode, Push, Push, Push)                                                                                                     \
  X(LoadBP_LoadI_XStore_LoadBP, kOptimizedCode, LoadBP, LoadI, TakesAB(XStore, 1, 0), LoadBP)                                                           \
  X(LoadBP_LoadBP_DivI_MulI_SubR, kOptimizedCode, LoadBP, LoadBP, TakesA(DivI, 1), TakesA(MulI, 2), TakesAB(SubR, 0, 3))                                \
  X(LoadI_CmpI_Bcc_LoadBP, kDefaultCode, LoadI, TakesA(CmpI, 0), Bcc, LoadBP)                                                                           \
  X(Pop_LoadR, kBothCodes, Pop, LoadR)                                                                                                                  \
  X(LoadR_AddI_XLoad_Pop_Pop_Pop, kDefaultCode, LoadR, TakesA(AddI, 0), TakesB(XLoad, 1), Pop, Pop, Pop)                                                \
  X(LoadR_LoadI_NegR_CmpR_Bcc_LoadI_Bra, kDefaultCode, LoadR, LoadI, TakesB(NegR, 1), TakesAB(CmpR, 0, 2), Bcc, LoadI, Bra)                             \
  X(LoadR_LoadI_CmpR_Bcc_LoadI_Bra_CmpI_Bcc, kDefaultCode, LoadR, LoadI, TakesAB(CmpR, 0, 1), Bcc, LoadI, Bra, TakesA(CmpI, 4), Bcc)                    \
  X(Push_LoadBP, kBothCodes, Push, LoadBP)                                                                                                              \
  X(Bra_LoadBP, kBothCodes, Bra, LoadBP)                                                                                                                \
  X(StorBP_CmpI_Bcc, kOptimizedCode, StorBP, CmpI, Bcc)                                                                                                 \
  X(StorBP_LoadBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(CmpI, 1), Bcc)                                                                       \
  X(AndI_StorBP_LoadBP_AddI_StorBP_CmpI_Bcc, kOptimizedCode, AndI, TakesA(StorBP, 0), LoadBP, TakesA(AddI, 2), TakesA(StorBP, 3), TakesA(CmpI, 3), Bcc) \
  X(LoadBP_CmpI_LoadI_Bcc_LoadI, kOptimizedCode, LoadBP, TakesA(CmpI, 0), LoadI, Bcc, LoadI)                                                            \
  X(LoadR_LoadBP_CmpR_Bcc_LoadI_Bra_CmpI_Bcc, kDefaultCode, LoadR, LoadBP, TakesAB(CmpR, 0, 1), Bcc, LoadI, Bra, TakesA(CmpI, 4), Bcc)                  \
  X(LoadBP_MulI_LoadBP_AddR, kOptimizedCode, LoadBP, TakesA(MulI, 0), LoadBP, TakesAB(AddR, 1, 2))                                                      \
  X(AddR_LoadR, kDefaultCode, AddR, TakesB(LoadR, 0))                                                                                                   \
  X(Pop_AddI_XStore, kDefaultCode, Pop, TakesA(AddI, 0), TakesB(XStore, 1))                                                                             \
  X(LoadBP_XLoad, kOptimizedCode, LoadBP, TakesB(XLoad, 0))                                                                                             \
  X(AndR_CmpI_Bcc, kOptimizedCode, AndR, TakesA(CmpI, 0), Bcc)                                                                                          \
  X(AndR_LoadR_CmpI_Bcc, kDefaultCode, AndR, TakesB(LoadR, 0), TakesA(CmpI, 1), Bcc)                                                                    \
  X(LoadI_CmpI_Bcc_Bra_Push_Push_Push_LoadBP, kDefaultCode, LoadI, TakesA(CmpI, 0), Bcc, Bra, TakesA(Push, 0), Push, Push, LoadBP)                      \
  X(Push_Call_Enter, kBothCodes, Push, Call, Enter)
