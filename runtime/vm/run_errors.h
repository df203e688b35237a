// Run-time error codes and their fixed messages. An instruction group returns one of these
// (0 = completed); the interpreter turns it into the register report and ends the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelk {

enum RunError : int {
  kRunOk = 0,
  kErrBranchType = 2,
  kErrCallType = 3,
  kErrLoadType = 4,
  kErrStoreType = 5,
  kErrProcessType = 6,
  kErrModeType = 8,
  kErrIoType = 9,
  kErrMoveType = 10,
  kErrWholeObjectType = 11,
  kErrPositionType = 13,
  kErrGraphicTextType = 14,
  kErrSystemType = 15,
  kErrNoopType = 16,
  kErrCallOverflow = 48,
  kErrReturnUnderflow = 49,
  kErrPushOverflow = 50,
  kErrPopUnderflow = 51,
  kErrPushaOverflow = 53,
  kErrPopaUnderflow = 54,
  kErrPushgOverflow = 56,
  kErrPopgUnderflow = 57,
  kErrEnterOverflow = 58,
  kErrLeaveUnderflow = 59,
  kErrLeaveFrame = 60,  // LEAVE with BP outside data memory
  kErrNoObjectForChild = 96,
  kErrNewProcess = 97,
  kErrProcessDataSize = 98,  // GENPRC data size outside 0 .. kMaxDataSize
  kErrNewChild = 103,
  kErrChildDataSize = 104,  // CHILD data size outside 0 .. kMaxDataSize
  kErrMoveWithoutObject = 170,
  kErrTooManyPolygons = 192,
  kErrTooManyVertices = 193,
  kErrDefplnVertex = 194,
  kErrPlaneVertex = 202,
  kErrNoObject = 221,
  kErrObjectExists = 222,
  kErrCalcRegister = 240,
  kErrDivideByZero = 241,
  kErrSqrtNegative = 242,
  kErrCalcData = 243,  // CALC data-memory operand (Rb = 15) outside data memory
  kErrUndefinedGroup = 255,
  kErrCalltbRegister2 = 316,
  kErrCalltbRegister1 = 317,
  kErrCalltbOverflow = 318,  // CALLTB with a full stack
  kErrCalltbCommon = 319,    // CALLTB through a common word outside common memory
  kErrLoadRegister1 = 320,
  kErrXloadRegister2 = 322,
  kErrXloadRegister1 = 323,
  kErrLoadbpRegister = 324,
  kErrXloadRange = 325,
  kErrLoadRange = 326,
  kErrLoadbpRange = 327,  // LOADBP with BP + offset outside data memory
  kErrStoreRegisters = 336,
  kErrXstoreRegister2 = 338,
  kErrXstoreRegister1 = 339,
  kErrStorbpRegister = 340,
  kErrXstoreRange = 341,
  kErrStoreRange = 342,
  kErrStorbpRange = 343,  // STORBP with BP + offset outside data memory
};

// The fixed message of a code; "???? " for codes without one.
std::string_view RunErrorMessage(int code);

}  // namespace zelk
