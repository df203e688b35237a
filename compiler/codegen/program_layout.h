// The part of code generation both generators share: the lines around the methods (the
// program header, a class's process entry stub, method entries with the RUN method's message
// loop, inherited special methods, the empty line after a class or library), the instructions
// that end a method, and the source place of what is reported. These lines are written
// straight to the writer by either generator.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "compiler/codegen/assembly_writer.h"
#include "compiler/codegen/code_generator.h"

namespace zelk {

class ProgramLayout : public CodeGenerator {
 public:
  void SetPlace(PlaceId place) final { place_ = place; }
  void BeginProgram() final;
  void BeginClass(std::string_view name) final;
  void InheritedSpecialMethod(std::string_view owner, std::string_view super, MethodKind kind) final;
  void EndOwner() final { writer_.WriteBlankLine(place_); }
  void MethodEntry(MethodKind kind, std::string_view owner, std::string_view method) final;

 protected:
  explicit ProgramLayout(AssemblyWriter& writer) : writer_(writer) {}

  // The instructions of a method's exit, after its frame's LEAVE: the ordinary method's
  // moves its value to R4 and returns, INIT returns, RUN ends its time slice and loops, EVENT
  // ends its time slice and returns. An ordinary method's exit is followed by an empty line.
  static std::vector<Instruction> MethodExitInstructions(MethodKind kind, std::string_view owner);

  // Writes an instruction of the current place.
  void Write(Instruction instruction) {
    instruction.place = place_;
    writer_.Write(instruction);
  }
  template <typename... Operands>
  void Write(Op op, Operands&&... operands) {
    Write(MakeInstruction(op, std::forward<Operands>(operands)...));
  }
  void WriteLabel(std::string_view label) { writer_.WriteLabel(label, place_); }

  AssemblyWriter& writer_;
  PlaceId place_ = kNoPlace;
};

}  // namespace zelk
