/*
 * Writes the code around method bodies that both generators share: a program header with a branch
 * to main, a process stub per class that calls INIT and RUN and then deletes the process, labels
 * that forward an inherited special method to its super class, and method entry labels. Each line
 * goes straight to the writer, tagged with the current place. RUN's entry receives a message into
 * RL and calls EVENT only when one is pending. Exit code is returned as instruction records rather
 * than written, unlike the other lines here.
 */
#include "compiler/codegen/program_layout.h"

#include <string>

#include "compiler/codegen/labels.h"

namespace zelk {
namespace {

constexpr std::string_view kHeaderRule = ";+----------------------------------------------+";
constexpr std::string_view kHeaderTitle = ";|      This file was compiled by zlc.          |";

// An ordinary kind falls out of the switch to the plain ":" suffix, so every enum value yields a
// suffix.
std::string_view SuffixOf(MethodKind kind) {
  switch (kind) {
    case MethodKind::kInit: return "_INIT:";
    case MethodKind::kRun: return "_RUN:";
    case MethodKind::kEvent: return "_EVENT:";
    case MethodKind::kOrdinary: break;
  }
  return ":";
}

}  // namespace

// Three comment lines, an empty line, the branch to the program's entry.
void ProgramLayout::BeginProgram() {
  writer_.WriteComment(kHeaderRule, place_);
  writer_.WriteComment(kHeaderTitle, place_);
  writer_.WriteComment(kHeaderRule, place_);
  writer_.WriteBlankLine(place_);
  Write(Op::BRA, CodeLabel{"main:"});
}

// A process of the class starts here: it runs INIT once, then RUN, which does not return.
void ProgramLayout::BeginClass(std::string_view name) {
  WriteLabel(OwnerLabel(name, ":"));
  Write(Op::CALL, CodeLabel{OwnerLabel(name, "_INIT:")});
  Write(Op::CALL, CodeLabel{OwnerLabel(name, "_RUN:")});
  Write(Op::DELPRC);
}

void ProgramLayout::InheritedSpecialMethod(std::string_view owner, std::string_view super, MethodKind kind) {
  WriteLabel(OwnerLabel(owner, SuffixOf(kind)));
  Write(Op::BRA, CodeLabel{OwnerLabel(super, SuffixOf(kind))});
}

// RUN receives the pending message into RL and calls EVENT when there is one, then runs its body.
void ProgramLayout::MethodEntry(MethodKind kind, std::string_view owner, std::string_view method) {
  if (kind == MethodKind::kOrdinary) {
    WriteLabel(MethodLabel(owner, method));
    return;
  }
  WriteLabel(OwnerLabel(owner, SuffixOf(kind)));
  if (kind != MethodKind::kRun) return;
  const std::string body = OwnerLabel(owner, "_RUN_BODY:");
  Write(Op::RECEIV, RL);
  // Zero in RL means no pending message, so the BEQ skips the EVENT call and goes straight to the
  // body label.
  Write(Op::CMP, RL, 0);
  Write(Op::BEQ, CodeLabel{body});
  Write(Op::CALL, CodeLabel{OwnerLabel(owner, "_EVENT:")});
  WriteLabel(body);
}

std::vector<Instruction> ProgramLayout::MethodExitInstructions(MethodKind kind, std::string_view owner) {
  // Only the ordinary and INIT exits use the bare spelling; EVENT's RETURN keeps the default one.
  Instruction bareReturn = MakeInstruction(Op::RETURN);
  bareReturn.spelling = Spelling::kBare;
  std::vector<Instruction> exit;
  switch (kind) {
    case MethodKind::kOrdinary:
      exit.push_back(MakeInstruction(Op::LOAD, R4, R1));
      exit.push_back(std::move(bareReturn));
      break;
    case MethodKind::kInit: exit.push_back(std::move(bareReturn)); break;
    case MethodKind::kRun:
      exit.push_back(MakeInstruction(Op::THROW));
      // The loop goes back to RUN's own entry label, where RECEIV reads the next message before
      // the body runs again.
      exit.push_back(MakeInstruction(Op::BRA, CodeLabel{OwnerLabel(owner, "_RUN:")}));
      break;
    case MethodKind::kEvent:
      exit.push_back(MakeInstruction(Op::THROW));
      exit.push_back(MakeInstruction(Op::RETURN));
      break;
  }
  return exit;
}

}  // namespace zelk
