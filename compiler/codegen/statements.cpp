// Statements of a method body. Statements do not consume a terminating ";": a ";" after a
// statement is a separator in a block or case body, or an empty statement of its own.
#include <vector>

#include "compiler/frontend/compiler.h"
#include "compiler/frontend/tokens.h"

namespace zelk {

// statement -> block | ";" | break | continue | do | for | if | return | switch | while | asm
//            | assignment | method_call | library_member | register_assignment | library_call
void Compiler::CompileStatement() {
  NestingGuard guard(*this);
  // The statement's code belongs to its first line; what its enclosing statement writes after
  // it belongs to that statement again.
  struct PlaceGuard {
    Compiler& compiler;
    PlaceId saved;
    ~PlaceGuard() { compiler.UsePlace(saved); }
  } place{*this, place_};
  MarkSource();
  int token = currentToken_;
  switch (token) {
    case kTokLBrace: Block(BlockKind::Nested); return;
    case kTokSemicolon: NextToken(); return;
    case kTokBreak: JumpStatement(breakLabel_, "break outside of while or switch."); return;
    case kTokContinue: JumpStatement(continueLabel_, "continue outside of while."); return;
    case kTokDo: DoStatement(); return;
    case kTokFor: ForStatement(); return;
    case kTokIf: IfStatement(); return;
    case kTokReturn: ReturnStatement(); return;
    case kTokSwitch: SwitchStatement(); return;
    case kTokWhile: WhileStatement(); return;
    case kTokAsm: AsmStatement(); return;
    case kTokIdentifier: IdentifierStatement(); return;
    default: break;
  }
  if (IsMachineRegisterToken(token)) {
    RegisterAssignment();
  } else if (IsLibraryToken(token)) {
    CompileLibraryCall(token, 0);
  } else {
    ReportError("Unknown statement.");
  }
}

// statement_list -> { statement [ ";" ] } "}"   (leaves the "}" current)
void Compiler::BlockStatements() {
  while (currentToken_ != kTokRBrace) {
    CompileStatement();
    while (currentToken_ == kTokSemicolon) {
      NextToken();
      if (currentToken_ != kTokRBrace) CompileStatement();
    }
  }
}

// break -> "break"; continue -> "continue"   (rejected outside their loop or switch)
void Compiler::JumpStatement(const std::string& label, std::string_view message) {
  if (label.empty()) ReportError(message);
  generator_->Branch(label);
  NextToken();
}

// identifier_statement -> assignment | method_call | library_member
void Compiler::IdentifierStatement() {
  std::optional<SymbolInfo> symbol = LookupToken();
  int kind = symbol ? symbol->kind : 0;
  if (kind == kSymField || kind == kSymArray || kind == kSymParameter || kind == kSymLocal) {
    Assignment(*symbol);
  } else if (kind == kSymMethod) {
    CompileMethodCall(0);
  } else if (names_.Has(TokenText(), NameKey::LibraryName)) {
    CompileLibraryMember(CallContext::Statement, 0);
  } else {
    ReportError("Unknown Identifier.(statement)");
  }
}

// assignment -> identifier [ "[" condition "]" ] "=" condition
void Compiler::Assignment(const SymbolInfo& symbol) {
  NextToken();
  if (currentToken_ == kTokLBracket) {
    if (symbol.kind != kSymArray) ReportError("Array variable required. (assign)");
    NextToken();
    CompileCondition();
    generator_->StoreIndex();
    Require(kTokRBracket, "] required.(array)");
    NextToken();
    Require(kTokAssign, "= required.(assign array)");
    NextToken();
    CompileCondition();
    generator_->StoreElement(symbol.value);
  } else if (currentToken_ == kTokAssign) {
    NextToken();
    CompileCondition();
    StoreVariable(symbol);
  } else {
    ReportError(" = required. (assign variable)");
  }
}

void Compiler::StoreVariable(const SymbolInfo& symbol) {
  if (symbol.kind == kSymArray) ReportError("Internal error(assignment) ");
  generator_->Store(VariableOf(symbol));
}

// register_assignment -> register "=" condition
void Compiler::RegisterAssignment() {
  Reg reg = RegisterOfToken(currentToken_);
  NextToken();
  Require(kTokAssign, " = required. (assign register)");
  NextToken();
  CompileCondition();
  generator_->Store(Variable::MachineRegister(reg));
}

// if -> "if" "(" condition ")" statement [ "else" statement ]
// An else branch that is itself an if is compiled in the same loop, so long else-if chains
// do not deepen the recursion; the lines written are the same.
void Compiler::IfStatement() {
  std::vector<std::string> exitLabels;
  for (;;) {
    NextToken();
    Require(kTokLParen, " ( required. if");
    NextToken();
    CompileCondition();
    Require(kTokRParen, " ) required. if");
    NextToken();
    std::string elseLabel = NewLabel();
    generator_->IfTest(elseLabel);
    CompileStatement();
    exitLabels.push_back(NewLabel());
    generator_->BranchAndLabel(exitLabels.back(), elseLabel);
    if (currentToken_ != kTokElse) break;
    NextToken();
    if (currentToken_ != kTokIf) {
      CompileStatement();
      break;
    }
  }
  for (auto label = exitLabels.rbegin(); label != exitLabels.rend(); ++label) generator_->Label(*label);
}

// while -> "while" "(" condition ")" statement
void Compiler::WhileStatement() {
  std::string savedBreak = breakLabel_;
  std::string savedContinue = continueLabel_;
  continueLabel_ = NewLabel();
  breakLabel_ = NewLabel();
  std::string top = continueLabel_;
  std::string exit = breakLabel_;
  generator_->LoopTop(top);
  NextToken();
  Require(kTokLParen, " ( required. while");
  NextToken();
  CompileCondition();
  generator_->LoopTest(exit);
  Require(kTokRParen, " ) required. while");
  NextToken();
  CompileStatement();
  generator_->LoopEnd(top, exit);
  breakLabel_ = savedBreak;
  continueLabel_ = savedContinue;
}

// do -> "do" statement "while" "(" condition ")" statement
void Compiler::DoStatement() {
  NextToken();
  std::string top = NewLabel();
  generator_->Label(top);
  CompileStatement();
  Require(kTokWhile, " while required. do");
  NextToken();
  Require(kTokLParen, " ( required. do");
  NextToken();
  CompileCondition();
  NewLabel();  // made and not used; later label numbers depend on it
  generator_->DoTest(top);
  Require(kTokRParen, " ) required. do");
  NextToken();
  CompileStatement();
}

// for -> "for" "(" [ statement ] ";" [ condition ] ";" [ statement ] ")" statement
// An empty condition is true.
void Compiler::ForStatement() {
  std::string condition = NewLabel();
  std::string step = NewLabel();
  std::string body = NewLabel();
  std::string exit = NewLabel();
  NextToken();
  Require(kTokLParen, " ( required. for");
  NextToken();
  if (currentToken_ != kTokSemicolon) {
    CompileStatement();
    Require(kTokSemicolon, "; required. (for)");
  }
  NextToken();
  generator_->Label(condition);
  if (currentToken_ != kTokSemicolon) {
    CompileCondition();
    Require(kTokSemicolon, "; required. (for)");
  } else {
    generator_->ConditionTrue();
  }
  NextToken();
  generator_->ForTest(step, body, exit);
  if (currentToken_ != kTokRParen) {
    CompileStatement();
    Require(kTokRParen, ") required. (for)");
  }
  NextToken();
  generator_->ForStepEnd(condition, body);
  CompileStatement();
  generator_->ForEnd(step, exit);
}

// switch -> "switch" "(" condition ")" "{" { case_group } "}"
void Compiler::SwitchStatement() {
  std::string savedBreak = breakLabel_;
  breakLabel_ = NewLabel();
  std::string exit = breakLabel_;
  NextToken();
  Require(kTokLParen, " ( required. switch");
  NextToken();
  CompileCondition();
  Require(kTokRParen, " ) required. switch");
  NextToken();
  std::string test = NewLabel();
  generator_->SwitchValue();
  Require(kTokLBrace, " { required. switch");
  NextToken();
  Table().OpenScope();
  std::string body = NewLabel();
  while (currentToken_ != kTokRBrace) {
    test = CaseGroup(test, body);
    if (currentToken_ != kTokRBrace && currentToken_ != kTokCase && currentToken_ != kTokDefault) {
      ReportError(" ; required. switch");
    }
    body = NewLabel();
    generator_->Branch(body);
  }
  generator_->Label(body);
  generator_->Label(exit);
  generator_->SwitchEnd(test);
  NextToken();
  Table().CloseScope();
  breakLabel_ = savedBreak;
}

// case_group -> { "case" const_expr ":" | "default" ":" } statement { ";" [ statement ] }
// A case label that follows another label of the same group branches to the group's body
// when an earlier label matched, so every label of a run selects the body.
std::string Compiler::CaseGroup(std::string testLabel, std::string bodyLabel) {
  bool afterLabel = false;
  while (currentToken_ == kTokCase || currentToken_ == kTokDefault) {
    if (currentToken_ == kTokCase) {
      NextToken();
      std::string next = NewLabel();
      int value = ConstantExpression();
      if (afterLabel) {
        bodyLabel = NewLabel();
        generator_->Branch(bodyLabel);
      }
      generator_->CaseTest(testLabel, next, bodyLabel, value);
      testLabel = next;
      Require(kTokColon, " : required. case");
    } else {
      std::string next = NewLabel();
      generator_->Label(testLabel);
      generator_->Label(bodyLabel);
      testLabel = next;
      NextToken();
      Require(kTokColon, " : required. default");
    }
    bodyLabel.clear();
    afterLabel = true;
    NextToken();
  }
  CompileStatement();
  while (currentToken_ == kTokSemicolon) {
    NextToken();
    if (currentToken_ != kTokRBrace && currentToken_ != kTokCase && currentToken_ != kTokDefault) CompileStatement();
  }
  return testLabel;
}

// return -> "return" [ condition ]   (sets the result; the method goes on to its end)
void Compiler::ReturnStatement() {
  NextToken();
  if (currentToken_ != kTokSemicolon && currentToken_ != kTokRBrace) {
    CompileCondition();
    generator_->ReturnValue();
  }
}

// asm -> "asm" "(" [ string ] ")"
void Compiler::AsmStatement() {
  NextToken();
  Require(kTokLParen, "( required. asm");
  NextToken();
  if (currentToken_ == kTokString) {
    generator_->AsmLine(TokenText());
    NextToken();
  }
  Require(kTokRParen, ") required. asm");
  NextToken();
}

}  // namespace zelk
