// Run-time error codes and their fixed messages. An instruction group returns one of these
// (0 = completed); the interpreter turns it into the register report and ends the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelk {

// Each row: X(name, code, message). The message is written exactly as given; "" marks a code
// without a message of its own, which reports the fallback "???? ".
#define ZELK_RUN_ERRORS(X) \
  X(kErrBranchType, 2, "Undefined inst_type in BRANCH")              \
  X(kErrCallType, 3, "Undefined inst_type in CALL,RETURN")           \
  X(kErrLoadType, 4, "Undefined inst_type in LOAD")                  \
  X(kErrStoreType, 5, "Undefined inst_type in STORE")                \
  X(kErrProcessType, 6, "Undefined inst_type in PROCESS")            \
  X(kErrModeType, 8, "Undefined inst_type in MODE")                  \
  X(kErrIoType, 9, "Undefined inst_type in I/O")                     \
  X(kErrMoveType, 10, "Undefined inst_type in MOVE,ROTEATE")         \
  X(kErrWholeObjectType, 11, "Undefined inst_type in Bx Inst")       \
  X(kErrPositionType, 13, "Undefined inst_type in POSITION")         \
  X(kErrGraphicTextType, 14, "Undefined inst_type in SYSTEM I/O")    \
  X(kErrSystemType, 15, "")                                          \
  X(kErrNoopType, 16, "Undefined inst_type in NOOP")                 \
  X(kErrCallOverflow, 48, "Stack overflow in CALL")                  \
  X(kErrReturnUnderflow, 49, "Stack underflow in RETURN")            \
  X(kErrPushOverflow, 50, "Stack overflow in PUSH")                  \
  X(kErrPopUnderflow, 51, "Stack underflow in POP")                  \
  X(kErrPushaOverflow, 53, "Stack overflow in PUSHA")                \
  X(kErrPopaUnderflow, 54, "Stack underflow in POPA")                \
  X(kErrPushgOverflow, 56, "Stack overflow in PUSHG")                \
  X(kErrPopgUnderflow, 57, "Stack underflow in POPG")                \
  X(kErrEnterOverflow, 58, "Stack overflow in ENTER")                \
  X(kErrLeaveUnderflow, 59, "Stack underflow in LEAVE")              \
  /* LEAVE with BP outside data memory */ \
  X(kErrLeaveFrame, 60, "Frame base out of range in LEAVE")          \
  X(kErrNoObjectForChild, 96, "No Object exists to generate child")  \
  X(kErrNewProcess, 97, "Could not generate new process")            \
  /* GENPRC data size outside 0 .. kMaxDataSize */ \
  X(kErrProcessDataSize, 98, "Invalid data size in GENPRC")          \
  X(kErrNewChild, 103, "Could not generate new child")               \
  /* CHILD data size outside 0 .. kMaxDataSize */ \
  X(kErrChildDataSize, 104, "Invalid data size in CHILD")            \
  X(kErrMoveWithoutObject, 170, "Object used before definition MOV") \
  X(kErrTooManyPolygons, 192, "Too many Polygons ")                  \
  X(kErrTooManyVertices, 193, "Too many Vertexes ")                  \
  X(kErrDefplnVertex, 194, "DEFPLN with invalid vertex #")           \
  X(kErrPlaneVertex, 202, "PLANE with invalid vertex #")             \
  X(kErrNoObject, 221, "Object used before definition")              \
  X(kErrObjectExists, 222, "Object already defined")                 \
  X(kErrCalcRegister, 240, "Reg1 not defined in CALCURATE")          \
  X(kErrDivideByZero, 241, "Divided by 0 in DIV")                    \
  X(kErrSqrtNegative, 242, "SQRT required Positive Value")           \
  /* CALC data-memory operand (Rb = 15) outside data memory */ \
  X(kErrCalcData, 243, "Data memory out of range[CALC]")             \
  X(kErrUndefinedGroup, 255, "Undefined inst_grp")                   \
  X(kErrCalltbRegister2, 316, "Register 2 required[CALLTB]")         \
  X(kErrCalltbRegister1, 317, "Register 1 required[CALLTB]")         \
  /* CALLTB with a full stack */ \
  X(kErrCalltbOverflow, 318, "Stack overflow in CALLTB")             \
  /* CALLTB through a common word outside common memory */ \
  X(kErrCalltbCommon, 319, "Common memory out of range[CALLTB]")     \
  X(kErrLoadRegister1, 320, "Register 1 required[LOD]")              \
  X(kErrXloadRegister2, 322, "Register 2 required[LOD]")             \
  X(kErrXloadRegister1, 323, "Register 1 required[LOD]")             \
  X(kErrLoadbpRegister, 324, "Register 1 required[LOADBP]")          \
  X(kErrXloadRange, 325, "Data memory out of range[XLOAD]")          \
  X(kErrLoadRange, 326, "Data memory out of range[LOADx]")           \
  /* LOADBP with BP + offset outside data memory */ \
  X(kErrLoadbpRange, 327, "Data memory out of range[LOADBP]")        \
  X(kErrStoreRegisters, 336, "Register 1,2 incorrect[LOD]")          \
  X(kErrXstoreRegister2, 338, "Register 2 required[STO]")            \
  X(kErrXstoreRegister1, 339, "Register 1 required[STO]")            \
  X(kErrStorbpRegister, 340, "Register 1 required[STORBP]")          \
  X(kErrXstoreRange, 341, "Data memory out of range[XSTORE]")        \
  X(kErrStoreRange, 342, "Data memory out of range[STORE]")          \
  /* STORBP with BP + offset outside data memory */ \
  X(kErrStorbpRange, 343, "Data memory out of range[STORBP]")

enum RunError : int {
  kRunOk = 0,
#define ZELK_RUN_ERROR_ENUM(name, code, message) name = code,
  ZELK_RUN_ERRORS(ZELK_RUN_ERROR_ENUM)
#undef ZELK_RUN_ERROR_ENUM
};

// The fixed message of a code; "???? " for codes without one.
std::string_view RunErrorMessage(int code);

}  // namespace zelk
