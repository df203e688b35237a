// The compiler: one object per compilation, owning the source stack, the symbol tables, the
// emitter and the labels. One pass of recursive descent with one token of lookahead; the
// declarations (declarations.cpp), expressions and library calls (codegen/expressions.cpp,
// codegen/library_calls.cpp) and statements (codegen/statements.cpp) are its operations.
// The first error writes the six-line report and ends the compilation (no recovery).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/codegen/code_emitter.h"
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
  // Errors as one line "FILE:LINE:COLUMN: error: MESSAGE" instead of the six-line report.
  void SetLineFormat(bool on) { lineFormat_ = on; }
  // The standard library folder that imports not found beside the importing file are looked
  // for in ("" for none).
  void SetLibraryDirectory(std::string directory) { sources_.SetLibraryDirectory(std::move(directory)); }
  // The source places of the .zka lines written so far (empty before a compilation).
  SourceMap LineMap() const;

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const;
  };
  enum class MethodKind { Ordinary, Init, Run, Event };
  enum class BlockKind { MethodBody, Nested };
  enum class CallContext { Factor, Statement };
  enum class Definition { Constant, Variable };  // final or volatile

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
  const std::string& TokenText() const { return sources_.Current().TokenText(); }
  int NumberValue() const { return sources_.Current().NumberValue(); }
  OwnerTable& Table() { return tables_.Current(); }
  bool IsKind(int kind);
  std::optional<SymbolInfo> LookupToken();
  int AddSymbol(std::string_view name, int kind, int value, int frame = 0);
  std::string NewLabel() { return labels_.NewLabel(); }
  // The code written from now on belongs to the current source line of the method being
  // compiled (MarkSource), or to no source line (MarkNoSource).
  void MarkSource();
  void MarkNoSource();

  // Declarations (declarations.cpp).
  void CompileUnit();
  void ImportDeclaration();
  void ClassDefinition();
  void CheckSpecialMethods();
  void InheritSpecialMethod(std::string_view name, std::string_view suffix, std::string_view message);
  void LibraryDefinition();
  void MethodDefinition();
  void MethodEntry(MethodKind kind);
  void MethodExit(MethodKind kind);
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

  // Expressions and calls (codegen/expressions.cpp, codegen/library_calls.cpp).
  void CompileCondition();
  void CompileExpression();
  void CompileTerm();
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
  std::unique_ptr<std::FILE, FileCloser> outputFile_;
  std::unique_ptr<CodeEmitter> emitter_;  // destroyed (flushed) before the file is closed
  LabelGenerator labels_;
  bool optimize_ = false;
  bool lineFormat_ = false;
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
