// The compiler: one object per compilation, owning the source stack, the symbol tables, the
// labels, the code generator and the writer of the output. One pass of recursive descent with
// one token of lookahead; the declarations (declarations.cpp), expressions and library calls
// (codegen/expressions.cpp, codegen/library_calls.cpp) and statements (codegen/statements.cpp)
// are its operations. It reports what it reads to the code generator through the calls of
// CodeGenerator (codegen/code_generator.h) and nothing else. The first error writes the
// six-line report and ends the compilation (no recovery); warnings are written as they are
// found, and hints follow the report (docs/errors.md).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/codegen/assembly_writer.h"
#include "compiler/codegen/code_generator.h"
#include "compiler/codegen/labels.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/source_reader.h"
#include "compiler/frontend/symbol_table.h"

namespace zelk {

enum class CompileStatus { Ok, CannotOpen, Error };

class Compiler {
 public:
  // Nesting of statements, factors and constant factors that the parser follows; deeper
  // source is reported instead of exhausting the machine stack.
  static constexpr int kMaxNesting = 1000;
  // Frame offsets and ENTER counts are signed bytes.
  static constexpr int kMaxFrameWords = 127;
  // Data words are addressed by a 16-bit word number.
  static constexpr int kMaxDataWords = 65536;

  // optimize: the optimizing code generator (zlc -O) instead of the one-pass code.
  Compiler(SourceFiles files, DiagnosticSink& diagnostics, bool optimize = false);
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // Compiles sourcePath into the file outputPath (created or truncated), or to standard
  // output when outputPath is empty.
  CompileStatus Compile(const std::string& sourcePath, const std::string& outputPath);
  // Compiles into `output` (not owned; flushed, not closed).
  CompileStatus Compile(const std::string& sourcePath, std::FILE* output);
  // Compiles into memory; `assembly` receives every line written, also those before an error.
  CompileStatus CompileToText(const std::string& sourcePath, std::string& assembly);
  // Errors as one line "FILE:LINE:COLUMN: error: MESSAGE" instead of the six-line report, and
  // warnings and hints with their columns.
  void SetLineFormat(bool on) { format_ = on ? ReportFormat::Gnu : ReportFormat::SixLines; }
  // The standard library folder that imports not found beside the importing file are looked
  // for in ("" for none).
  void SetLibraryDirectory(std::string directory) { sources_.SetLibraryDirectory(std::move(directory)); }
  // The source places of the .zka lines written so far (empty before a compilation).
  SourceMap LineMap() const;

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const;
  };
  enum class BlockKind { MethodBody, Nested };
  enum class CallContext { Factor, Statement };
  enum class Definition { Constant, Variable };  // final or volatile
  enum class NewName { Class, Library, Member };  // what a declared name names

  // Keeps the parser's recursion within kMaxNesting.
  class NestingGuard {
   public:
    explicit NestingGuard(Compiler& compiler);
    ~NestingGuard() { --compiler_.nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    Compiler& compiler_;
  };

  CompileStatus Run(const std::string& sourcePath, OutputMode mode, std::FILE* stream,
                    const std::string& outputPath);

  // Driver and diagnostics (compiler.cpp).
  [[noreturn]] void ReportError(std::string_view message);
  bool PushSource(std::string_view name);
  void NextToken();
  void Require(int token, std::string_view message);
  // Requires the name a declaration introduces; a library call's name is taken, and says so.
  void RequireName(NewName what, std::string_view message);
  // A note placed where the current token begins.
  DiagnosticNote NoteAtToken(NoteKind kind, std::string text) const;
  // Writes a warning at once; the compilation goes on.
  void Warn(DiagnosticNote warning);
  // A hint that the next error report carries.
  void AddErrorHint(DiagnosticNote hint) { pendingHints_.notes.push_back(std::move(hint)); }
  // The hints of an error report: the parser's, what is known of an unknown name, an unclosed
  // string or comment.
  std::vector<DiagnosticNote> ErrorHints();
  std::optional<DiagnosticNote> UnknownNameHint();
  std::string DefinedLaterHint(const std::string& name);
  bool IsKnownName(std::string_view name);
  const std::string& TokenText() const { return sources_.Current().TokenText(); }
  int NumberValue() const { return sources_.Current().NumberValue(); }
  OwnerTable& Table() { return tables_.Current(); }
  bool IsKind(int kind);
  std::optional<SymbolInfo> LookupToken();
  int AddSymbol(std::string_view name, int kind, int value, int frame = 0);
  std::string NewLabel() { return labels_.NewLabel(); }
  // The code written from now on belongs to the current source line of the method being
  // compiled (MarkSource), or to no source line (MarkNoSource); UsePlace goes back to a place
  // marked before.
  void MarkSource();
  void MarkNoSource();
  void UsePlace(PlaceId place);

  // Declarations (declarations.cpp).
  void CompileUnit();
  void ImportDeclaration();
  void ClassDefinition();
  void CheckSpecialMethods();
  void InheritSpecialMethod(MethodKind kind, std::string_view name, std::string_view message);
  void LibraryDefinition();
  void MethodDefinition();
  int ParameterList();
  void FieldDefinition();
  void DimensionAndInitializer(int index, Definition definition);
  void InitializerList(int index);
  void Block(BlockKind kind);
  void LocalDefinition(int& count);
  int ConstantExpression();
  int ConstantTerm();
  int ConstantFactor();
  int LibraryConstant();
  int ConstantArrayElement(const SymbolInfo& array);
  // The hint for a member that `library` does not have, when one of its members is near.
  void HintLibraryMember(const std::string& library, const std::string& member);

  // Expressions and calls (codegen/expressions.cpp, codegen/library_calls.cpp). An
  // expression and a term return what they consist of.
  void CompileCondition();
  OperandShape CompileExpression();
  OperandShape CompileTerm();
  void CompileFactor();
  void IdentifierFactor(int position);
  void VariableReference(const SymbolInfo& symbol);
  void ArrayElement(const SymbolInfo& symbol);
  void ConstantReference(const SymbolInfo& symbol);
  void CompileMethodCall(int position);
  void CompileLibraryMember(CallContext context, int position);
  int CompileArgumentList();
  void CompileLibraryCall(int code, int position);
  // Frames between the current block and the one that declared a parameter or local.
  int FrameLinks(const SymbolInfo& symbol) const { return frameDepth_ - symbol.frame; }
  // Where a field, parameter or local lives, seen from the current block.
  Variable VariableOf(const SymbolInfo& symbol) const;

  // Statements (codegen/statements.cpp).
  void CompileStatement();
  void BlockStatements();
  void IdentifierStatement();
  void Assignment(const SymbolInfo& symbol);
  void StoreVariable(const SymbolInfo& symbol);
  void RegisterAssignment();
  void IfStatement();
  void WhileStatement();
  void DoStatement();
  void ForStatement();
  void SwitchStatement();
  std::string CaseGroup(std::string testLabel, std::string bodyLabel);
  void ReturnStatement();
  void AsmStatement();
  void JumpStatement(const std::string& label, std::string_view message);

  DiagnosticSink& diagnostics_;
  SourceStack sources_;
  OwnerTableList tables_;
  NameList names_;
  // Destroyed in reverse: the generator hands on what it holds, the writer writes it, then the
  // file is closed.
  std::unique_ptr<std::FILE, FileCloser> outputFile_;
  std::unique_ptr<AssemblyWriter> writer_;
  std::unique_ptr<CodeGenerator> generator_;
  LabelGenerator labels_;
  PlaceId place_ = kNoPlace;
  int factorCount_ = 0;  // factors begun in the current condition: the next one's position - 1
  bool optimize_ = false;
  ReportFormat format_ = ReportFormat::SixLines;
  // Hints for the next error report, added by the parser where it knows more than the report
  // shows; nameChecked: the current name needs no hint of the report's own.
  struct {
    std::vector<DiagnosticNote> notes;
    bool nameChecked = false;
  } pendingHints_;
  bool toStandardOutput_ = false;
  bool errorFlag_ = false;
  int currentToken_ = 0;
  int symbolKind_ = 0;
  std::string breakLabel_;
  std::string continueLabel_;
  std::string classNameOperand_;
  int frameDepth_ = 0;  // frames of the method being compiled: 1 = its body
  int nesting_ = 0;
};

}  // namespace zelk
