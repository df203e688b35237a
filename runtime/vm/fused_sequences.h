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

// Each row becomes a Handler value after the plain ones, in this order, so moving a row renumbers
// the later fused handlers. Rows expand inside fused_detail, where bare handler and FusedFrom
// names resolve. The static_asserts reject any row of fewer than two or more than eight
// instructions, with a zero-word or fused element, leaving straight-line order before its last
// element except at BRA or CALL, or taking a result no earlier Ra-writer gives. They also reject a
// sequence repeated in two rows. For LoadR_LoadI_CmpR_Bcc_LoadI_Bra, Row gives offsets 0,1,3,4,5,7
// and followedAt 5.
#define ZELK_FUSED_SEQUENCES(X)                                                                                                                                                         \
  X(CmpI_Bcc, kBothCodes, CmpI, Bcc)                                                                                                                                                    \
  X(LoadR_LoadI_CmpR_Bcc_LoadI_Bra, kDefaultCode, LoadR, LoadI, TakesAB(CmpR, 0, 1), Bcc, LoadI, Bra)                                                                                   \
  X(LoadR_LoadI_AddR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(AddR, 0, 1), TakesB(LoadR, 2))                                                                                          \
  X(LoadR_LoadI_SubR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(SubR, 0, 1), TakesB(LoadR, 2))                                                                                          \
  X(LoadR_LoadI_MulR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(MulR, 0, 1), TakesB(LoadR, 2))                                                                                          \
  X(LoadR_LoadI_DivR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(DivR, 0, 1), TakesB(LoadR, 2))                                                                                          \
  X(LoadR_LoadI_AndR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(AndR, 0, 1), TakesB(LoadR, 2))                                                                                          \
  X(LoadR_LoadI_OrR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(OrR, 0, 1), TakesB(LoadR, 2))                                                                                            \
  X(LoadBP_AddI, kOptimizedCode, LoadBP, TakesA(AddI, 0))                                                                                                                                   \
  X(LoadBP_SubI, kOptimizedCode, LoadBP, TakesA(SubI, 0))                                                                                                                                   \
  X(LoadBP_MulI, kOptimizedCode, LoadBP, TakesA(MulI, 0))                                                                                                                                   \
  X(LoadBP_DivI, kOptimizedCode, LoadBP, TakesA(DivI, 0))                                                                                                                                   \
  X(LoadBP_AndI, kOptimizedCode, LoadBP, TakesA(AndI, 0))                                                                                                                                   \
  X(LoadBP_OrI, kOptimizedCode, LoadBP, TakesA(OrI, 0))                                                                                                                                     \
  X(LoadR_Pop_Pop_Pop, kDefaultCode, LoadR, Pop, Pop, Pop)                                                                                                                              \
  X(Push_Call_Enter_LoadBP, kBothCodes, Push, Call, Enter, LoadBP)                                                                                                                      \
  X(Push_Push_Push_LoadBP, kDefaultCode, Push, Push, Push, LoadBP)                                                                                                                      \
  X(Leave_LoadR_Return, kBothCodes, Leave, LoadR, Return)                                                                                                                               \
  X(LoadBP_AddR, kBothCodes, LoadBP, TakesB(AddR, 0))                                                                                                                                   \
  X(LoadBP_SubR, kBothCodes, LoadBP, TakesB(SubR, 0))                                                                                                                                   \
  X(LoadBP_MulR, kBothCodes, LoadBP, TakesB(MulR, 0))                                                                                                                                   \
  X(LoadBP_DivR, kBothCodes, LoadBP, TakesB(DivR, 0))                                                                                                                                   \
  X(LoadBP_AndR, kBothCodes, LoadBP, TakesB(AndR, 0))                                                                                                                                   \
  X(LoadBP_OrR, kBothCodes, LoadBP, TakesB(OrR, 0))                                                                                                                                     \
  X(StorBP_LoadBP_AddI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(AddI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                                                       \
  X(StorBP_LoadBP_SubI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(SubI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                                                       \
  X(StorBP_LoadBP_MulI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(MulI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                                                       \
  X(StorBP_LoadBP_DivI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(DivI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                                                       \
  X(StorBP_LoadBP_AndI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(AndI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                                                       \
  X(StorBP_LoadBP_OrI_StorBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(OrI, 1), TakesA(StorBP, 2), TakesA(CmpI, 2), Bcc)                                                         \
  X(LoadR_LoadI_AddR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(AddR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)                                        \
  X(LoadR_LoadI_SubR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(SubR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)                                        \
  X(LoadR_LoadI_MulR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(MulR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)                                        \
  X(LoadR_LoadI_DivR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(DivR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)                                        \
  X(LoadR_LoadI_AndR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(AndR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)                                        \
  X(LoadR_LoadI_OrR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, LoadR, LoadI, TakesAB(OrR, 0, 1), TakesB(LoadR, 2), TakesA(StorBP, 3), Bra, LoadBP)                                          \
  X(CmpI_LoadI_Bcc_LoadI, kOptimizedCode, CmpI, LoadI, Bcc, LoadI)                                                                                                                      \
  X(StorBP_LoadBP, kBothCodes, StorBP, LoadBP)                                                                                                                                          \
  X(LoadI_LoadR, kBothCodes, LoadI, TakesB(LoadR, 0))                                                                                                                                   \
  X(Enter_Leave, kBothCodes, Enter, Leave)                                                                                                                                              \
  X(Pop_Pop_Pop, kBothCodes, Pop, Pop, Pop)                                                                                                                                             \
  X(LoadBP_CmpR_Bcc, kBothCodes, LoadBP, TakesB(CmpR, 0), Bcc)                                                                                                                          \
  X(LoadI_CmpI_Bcc_Bra_LoadBP_LoadR, kDefaultCode, LoadI, TakesA(CmpI, 0), Bcc, Bra, LoadBP, TakesB(LoadR, 4))                                                                          \
  X(AddR_LoadR, kDefaultCode, AddR, TakesB(LoadR, 0))                                                                                                                                     \
  X(SubR_LoadR, kDefaultCode, SubR, TakesB(LoadR, 0))                                                                                                                                     \
  X(MulR_LoadR, kDefaultCode, MulR, TakesB(LoadR, 0))                                                                                                                                     \
  X(DivR_LoadR, kDefaultCode, DivR, TakesB(LoadR, 0))                                                                                                                                     \
  X(AndR_LoadR, kDefaultCode, AndR, TakesB(LoadR, 0))                                                                                                                                     \
  X(OrR_LoadR, kDefaultCode, OrR, TakesB(LoadR, 0))                                                                                                                                       \
  X(CmpR_Bcc_LoadI_Bra, kBothCodes, CmpR, Bcc, LoadI, Bra)                                                                                                                              \
  X(LoadR_LoadBP, kBothCodes, LoadR, LoadBP)                                                                                                                                            \
  X(Pop_LoadR, kBothCodes, Pop, LoadR)                                                                                                                                                  \
  X(Push_LoadBP, kBothCodes, Push, LoadBP)                                                                                                                                              \
  X(LoadBP_LoadI_XStore, kOptimizedCode, LoadBP, LoadI, TakesAB(XStore, 1, 0))                                                                                                          \
  X(LoadI_CmpI_Bcc_LoadBP, kDefaultCode, LoadI, TakesA(CmpI, 0), Bcc, LoadBP)                                                                                                           \
  X(StorBP_Bra_LoadBP, kBothCodes, StorBP, Bra, LoadBP)                                                                                                                                 \
  X(LoadR_LoadI_CmpR_Bcc_LoadI_Bra_CmpI_Bcc, kDefaultCode, LoadR, LoadI, TakesAB(CmpR, 0, 1), Bcc, LoadI, Bra, TakesA(CmpI, 4), Bcc)                                                    \
  X(StorBP_LoadBP_CmpI_Bcc, kOptimizedCode, StorBP, LoadBP, TakesA(CmpI, 1), Bcc)                                                                                                       \
  X(Push_Push_Push, kDefaultCode, Push, Push, Push)                                                                                                                                     \
  X(LoadR_AddI_XLoad_Pop_Pop_Pop, kDefaultCode, LoadR, TakesA(AddI, 0), TakesB(XLoad, 1), Pop, Pop, Pop)                                                                                \
  X(Push_Call_Enter, kBothCodes, Push, Call, Enter)                                                                                                                                     \
  X(Pop_AddI_XStore, kDefaultCode, Pop, TakesA(AddI, 0), TakesB(XStore, 1))                                                                                                             \
  X(AndI_StorBP_LoadBP_AddI_StorBP_CmpI_Bcc, kOptimizedCode, AndI, TakesA(StorBP, 0), LoadBP, TakesA(AddI, 2), TakesA(StorBP, 3), TakesA(CmpI, 3), Bcc)                                 \
  X(LoadBP_AndI_AddR, kOptimizedCode, LoadBP, TakesA(AndI, 0), TakesB(AddR, 1))                                                                                                         \
  X(LoadBP_MulI_LoadBP_AddR, kOptimizedCode, LoadBP, TakesA(MulI, 0), LoadBP, TakesAB(AddR, 1, 2))                                                                                      \
  X(StorBP_CmpI_Bcc, kOptimizedCode, StorBP, CmpI, Bcc)                                                                                                                                 \
  X(CmpR_LoadI_Bcc_LoadI, kOptimizedCode, CmpR, LoadI, Bcc, LoadI)                                                                                                                      \
  X(LoadR_LoadI_DivR_LoadI_MulR, kDefaultCode, LoadR, LoadI, TakesAB(DivR, 0, 1), LoadI, TakesAB(MulR, 2, 3))                                                                           \
  X(LoadBP_CmpI_LoadI_Bcc_LoadI, kOptimizedCode, LoadBP, TakesA(CmpI, 0), LoadI, Bcc, LoadI)                                                                                            \
  X(Push_Call_Enter_LoadBP_CmpI_Bcc, kOptimizedCode, Push, Call, Enter, LoadBP, TakesA(CmpI, 3), Bcc)                                                                                   \
  X(LoadBP_XLoad, kOptimizedCode, LoadBP, TakesB(XLoad, 0))                                                                                                                             \
  X(LoadR_StorBP, kBothCodes, LoadR, TakesA(StorBP, 0))                                                                                                                                 \
  X(Pop_LoadR_Pop_AddR, kOptimizedCode, Pop, LoadR, Pop, TakesAB(AddR, 2, 1))                                                                                                           \
  X(LoadI_CmpI_Bcc_Bra_Push_Push_Push_LoadBP, kDefaultCode, LoadI, TakesA(CmpI, 0), Bcc, Bra, TakesA(Push, 0), Push, Push, LoadBP)                                                      \
  X(CmpR_Bcc_LoadI_Bra_CmpI_Bcc, kDefaultCode, CmpR, Bcc, LoadI, Bra, TakesA(CmpI, 2), Bcc)                                                                                             \
  X(Bra_LoadBP, kBothCodes, Bra, LoadBP)                                                                                                                                                \
  X(LoadBP_LoadR, kBothCodes, LoadBP, TakesB(LoadR, 0))                                                                                                                                 \
  X(LoadBP_LoadR_LoadI, kBothCodes, LoadBP, TakesB(LoadR, 0), LoadI)                                                                                                                    \
  X(LoadR_Push_Push_Push_LoadBP, kDefaultCode, LoadR, Push, Push, Push, LoadBP)                                                                                                         \
  X(Push_LoadI_Push_Call_Enter_LoadBP, kOptimizedCode, Push, LoadI, TakesA(Push, 1), Call, Enter, LoadBP)                                                                               \
  X(LoadI_StorBP_LoadBP_SubI_MulI_StorBP_LoadI, kOptimizedCode, LoadI, TakesA(StorBP, 0), LoadBP, TakesA(SubI, 2), TakesA(MulI, 3), TakesA(StorBP, 4), LoadI)                           \
  X(Pop_Push, kBothCodes, Pop, Push)                                                                                                                                                    \
  X(LoadR_LoadI_LoadR, kBothCodes, LoadR, LoadI, TakesB(LoadR, 1))                                                                                                                      \
  X(AndR_CmpI_Bcc, kOptimizedCode, AndR, TakesA(CmpI, 0), Bcc)                                                                                                                          \
  X(Pop_Pop_LoadR, kBothCodes, Pop, Pop, LoadR)                                                                                                                                         \
  X(Push_LoadBP_LoadR_Pop_AddI_XStore_LoadI_LoadR, kDefaultCode, Push, LoadBP, TakesB(LoadR, 1), Pop, TakesA(AddI, 3), TakesAB(XStore, 2, 4), LoadI, TakesB(LoadR, 6))                  \
  X(Push_LoadI_LoadR, kDefaultCode, Push, LoadI, TakesB(LoadR, 1))                                                                                                                      \
  X(LoadR_Pop_MulR_DivI, kOptimizedCode, LoadR, Pop, TakesAB(MulR, 1, 0), TakesA(DivI, 2))                                                                                              \
  X(AddR_LoadR_StorBP_Bra_LoadBP, kDefaultCode, AddR, TakesB(LoadR, 0), TakesA(StorBP, 1), Bra, LoadBP)                                                                                 \
  X(LoadD_LoadBP_AddR_LoadD_DivR_MulR_SubR, kOptimizedCode, LoadD, LoadBP, TakesAB(AddR, 0, 1), LoadD, TakesAB(DivR, 1, 3), TakesAB(MulR, 4, 3), TakesAB(SubR, 2, 5))                   \
  X(LoadR_LoadBP_LoadR, kBothCodes, LoadR, LoadBP, TakesB(LoadR, 1))                                                                                                                    \
  X(MulR_SubR, kBothCodes, MulR, TakesB(SubR, 0))                                                                                                                                       \
  X(LoadBP_AddI_StorBP_LoadBP, kOptimizedCode, LoadBP, TakesA(AddI, 0), TakesA(StorBP, 1), LoadBP)                                                                                      \
  X(LoadR_LoadI_MulR_LoadR_LoadBP_AddR_LoadR_LoadR, kDefaultCode, LoadR, LoadI, TakesAB(MulR, 0, 1), TakesB(LoadR, 2), LoadBP, TakesAB(AddR, 3, 4), TakesB(LoadR, 5), TakesB(LoadR, 6)) \
  X(Pop_Pop_Pop_LoadR, kBothCodes, Pop, Pop, Pop, LoadR)                                                                                                                                \
  X(LoadR_Bra_Leave_LoadR_Return, kDefaultCode, LoadR, Bra, Leave, TakesB(LoadR, 0), Return)                                                                                            \
  X(Pop_LoadR_Pop_Pop_Pop_AddR_LoadR, kDefaultCode, Pop, LoadR, Pop, Pop, Pop, TakesAB(AddR, 3, 1), TakesB(LoadR, 5))                                                                   \
  X(LoadR_CmpI_LoadI_Bcc_LoadI_AndR_CmpI_Bcc, kOptimizedCode, LoadR, TakesA(CmpI, 0), LoadI, Bcc, LoadI, TakesB(AndR, 4), TakesA(CmpI, 5), Bcc)                                         \
  X(StorBP_LoadI, kBothCodes, StorBP, LoadI)                                                                                                                                            \
  X(LoadI_CmpI_Bcc, kDefaultCode, LoadI, TakesA(CmpI, 0), Bcc)                                                                                                                          \
  X(Push_LoadBP_LoadBP_AddR_Push_Call_Enter, kOptimizedCode, Push, LoadBP, LoadBP, TakesAB(AddR, 1, 2), TakesA(Push, 3), Call, Enter)                                                   \
  X(LoadBP_CmpI_LoadI_Bcc_LoadI_OrR_CmpI_Bcc, kOptimizedCode, LoadBP, TakesA(CmpI, 0), LoadI, Bcc, LoadI, TakesB(OrR, 4), TakesA(CmpI, 5), Bcc)                                         \
  X(MulR_AddR, kBothCodes, MulR, TakesB(AddR, 0))                                                                                                                                       \
  X(LoadR_LoadD, kBothCodes, LoadR, LoadD)                                                                                                                                              \
  X(LoadBP_LoadBP_AddR, kOptimizedCode, LoadBP, LoadBP, TakesAB(AddR, 0, 1))                                                                                                            \
  X(LoadBP_LoadR_LoadBP, kBothCodes, LoadBP, TakesB(LoadR, 0), LoadBP)                                                                                                                  \
  X(LoadBP_CmpI_Bcc, kOptimizedCode, LoadBP, TakesA(CmpI, 0), Bcc)                                                                                                                      \
  X(LoadR_LoadBP_LoadR_LoadI_DivR, kDefaultCode, LoadR, LoadBP, TakesB(LoadR, 1), LoadI, TakesAB(DivR, 2, 3))                                                                           \
  X(LoadBP_LoadR_LoadI_SubR_LoadR, kDefaultCode, LoadBP, TakesB(LoadR, 0), LoadI, TakesAB(SubR, 1, 2), TakesB(LoadR, 3))                                                                \
  X(LoadD_CmpI_LoadI_Bcc_LoadI, kOptimizedCode, LoadD, TakesA(CmpI, 0), LoadI, Bcc, LoadI)                                                                                              \
  X(Enter_LoadD_LoadR_LoadI_AddR_LoadR_StoreD, kDefaultCode, Enter, LoadD, TakesB(LoadR, 1), LoadI, TakesAB(AddR, 2, 3), TakesB(LoadR, 4), TakesA(StoreD, 5))                           \
  X(MulR_LoadI_DivR_LoadR, kDefaultCode, MulR, LoadI, TakesAB(DivR, 0, 1), TakesB(LoadR, 2))                                                                                            \
  X(LoadR_Pop_Pop_Pop_AndR_LoadR_CmpI_Bcc, kDefaultCode, LoadR, Pop, Pop, Pop, TakesAB(AndR, 1, 0), TakesB(LoadR, 4), TakesA(CmpI, 5), Bcc)                                             \
  X(LoadR_LoadI_AndR_LoadR_LoadR_Pop_Pop_Pop, kDefaultCode, LoadR, LoadI, TakesAB(AndR, 0, 1), TakesB(LoadR, 2), TakesB(LoadR, 3), Pop, Pop, Pop)                                       \
  X(AddI_XLoad, kBothCodes, AddI, TakesB(XLoad, 0))                                                                                                                                     \
  X(LoadBP_LoadBP, kOptimizedCode, LoadBP, LoadBP)                                                                                                                                      \
  X(AddR_StorBP_LoadBP_AddI_StorBP_CmpI_Bcc, kOptimizedCode, AddR, TakesA(StorBP, 0), LoadBP, TakesA(AddI, 2), TakesA(StorBP, 3), TakesA(CmpI, 3), Bcc)                                 \
  X(CmpR_Bcc, kOptimizedCode, CmpR, Bcc)                                                                                                                                                \
  X(LoadR_StorBP_LoadBP, kDefaultCode, LoadR, TakesA(StorBP, 0), LoadBP)                                                                                                                \
  X(LoadBP_LoadBP_MulI, kOptimizedCode, LoadBP, LoadBP, TakesA(MulI, 1))                                                                                                                \
  X(LoadR_LoadBP_MulR_LoadR, kDefaultCode, LoadR, LoadBP, TakesAB(MulR, 0, 1), TakesB(LoadR, 2))                                                                                        \
  X(Pop_Pop_LoadR_Pop_LoadBP_MulR_AddR, kOptimizedCode, Pop, Pop, LoadR, Pop, LoadBP, TakesAB(MulR, 2, 4), TakesAB(AddR, 3, 5))
