// Expressions: conditions, sums, terms and factors (the emitter keeps the register ladder),
// variables, array elements, constants and method calls.
#include "compiler/frontend/compiler.h"
#include "compiler/frontend/tokens.h"

namespace zelk {
namespace {

std::optional<Relation> RelationOf(int token) {
  switch (token) {
    case kTokEqual: return Relation::Equal;
    case kTokNotEqual: return Relation::NotEqual;
    case kTokGreater: return Relation::Greater;
    case kTokGreaterEqual: return Relation::GreaterEqual;
    case kTokLess: return Relation::Less;
    case kTokLessEqual: return Relation::LessEqual;
    default: return std::nullopt;
  }
}

bool IsSumOperator(int token) { return token == kTokPlus || token == kTokMinus || token == kTokBar; }
bool IsTermOperator(int token) { return token == kTokStar || token == kTokSlash || token == kTokAmp; }

}  // namespace

// condition -> expression [ relation expression ]
void Compiler::CompileCondition() {
  CodeEmitter& emit = *emitter_;
  emit.BeginCondition();
  CompileExpression();
  emit.ConditionResult();
  if (std::optional<Relation> relation = RelationOf(currentToken_)) {
    NextToken();
    CompileExpression();
    std::string endLabel = NewLabel();
    std::string trueLabel = NewLabel();
    emit.Comparison(*relation, trueLabel, endLabel);
  }
  emit.EndCondition();
}

// expression -> term { ("+" | "-" | "|") term }
void Compiler::CompileExpression() {
  CompileTerm();
  if (!IsSumOperator(currentToken_)) {
    emitter_->SingleOperand();
    return;
  }
  emitter_->SumStart();
  while (IsSumOperator(currentToken_)) {
    SumOp op = currentToken_ == kTokPlus ? SumOp::Add : currentToken_ == kTokMinus ? SumOp::Sub : SumOp::Or;
    NextToken();
    CompileTerm();
    emitter_->SumOperator(op);
  }
}

// term -> factor { ("*" | "/" | "&") factor }
void Compiler::CompileTerm() {
  CompileFactor();
  if (!IsTermOperator(currentToken_)) {
    emitter_->SingleOperand();
    return;
  }
  emitter_->TermStart();
  while (IsTermOperator(currentToken_)) {
    TermOp op = currentToken_ == kTokStar ? TermOp::Mul : currentToken_ == kTokSlash ? TermOp::Div : TermOp::And;
    NextToken();
    CompileFactor();
    emitter_->TermOperator(op);
  }
}

// factor -> number | register | "(" condition ")" | "-" factor | "!" factor | identifier ...
//         | library_name "." member | library_call
void Compiler::CompileFactor() {
  NestingGuard guard(*this);
  int position = emitter_->BeginFactor();
  int token = currentToken_;
  if (token == kTokNumber) {
    emitter_->LoadConstant(NumberValue());
    NextToken();
  } else if (IsMachineRegisterToken(token)) {
    emitter_->LoadMachineRegister(RegisterTokenName(token));
    NextToken();
  } else if (token == kTokLParen) {
    NextToken();
    emitter_->BeginParenthesis();
    CompileCondition();
    emitter_->EndParenthesis();
    Require(kTokRParen, ") required. factor");
    NextToken();
  } else if (token == kTokMinus || token == kTokNot) {
    NextToken();
    CompileFactor();
    if (token == kTokMinus) {
      emitter_->Negate();
    } else {
      emitter_->LogicalNot();
    }
  } else if (token == kTokIdentifier) {
    IdentifierFactor(position);
  } else if (IsLibraryToken(token)) {
    CompileLibraryCall(token, position);
  } else {
    ReportError("Unknown Symbol(factor)");
  }
}

// identifier_factor -> variable | array_element | constant | method_call | library_member
void Compiler::IdentifierFactor(int position) {
  std::optional<SymbolInfo> symbol = LookupToken();
  int kind = symbol ? symbol->kind : 0;
  if (kind == kSymField || kind == kSymParameter || kind == kSymLocal) {
    VariableReference(*symbol);
  } else if (kind == kSymArray) {
    ArrayElement(*symbol);
  } else if (kind == kSymConstant) {
    ConstantReference(*symbol);
  } else if (kind == kSymMethod) {
    CompileMethodCall(position);
  } else if (names_.Has(TokenText(), NameKey::LibraryName)) {
    CompileLibraryMember(CallContext::Factor, position);
  } else {
    ReportError("Unknown Identifier.(factor)");
  }
}

// A field by its word; a parameter (positive offset) or local (negative) in the current frame,
// or through the frame chain when it belongs to an enclosing frame.
void Compiler::VariableReference(const SymbolInfo& symbol) {
  NextToken();
  if (currentToken_ == kTokLBracket) ReportError("not array variable");
  if (symbol.kind == kSymField) {
    emitter_->LoadField(symbol.value);
    return;
  }
  int offset = symbol.kind == kSymParameter ? symbol.value : -symbol.value;
  int links = FrameLinks(symbol);
  if (links == 0) {
    emitter_->LoadFrameWord(offset);
  } else {
    emitter_->LoadOuterFrameWord(links - 1, offset);
  }
}

// array_element -> identifier [ "[" condition "]" ]   (without index: the base word number)
void Compiler::ArrayElement(const SymbolInfo& symbol) {
  NextToken();
  if (currentToken_ != kTokLBracket) {
    emitter_->LoadConstant(symbol.value);
    return;
  }
  NextToken();
  emitter_->BeginArrayIndex();
  CompileCondition();
  Require(kTokRBracket, "] required.(array)");
  emitter_->LoadArrayElement(symbol.value);
  NextToken();
}

// constant -> identifier [ "[" const_expr "]" ]
void Compiler::ConstantReference(const SymbolInfo& symbol) {
  NextToken();
  if (currentToken_ == kTokLBracket) {
    emitter_->LoadConstant(ConstantArrayElement(symbol));
  } else {
    emitter_->LoadConstant(symbol.value);
  }
}

// method_call -> identifier "(" [ condition { "," condition } ] ")"   (position 0: a statement)
void Compiler::CompileMethodCall(int position) {
  emitter_->BeginCall(position);
  std::string name = TokenText();
  std::optional<SymbolInfo> method = Table().LookupInChain(name);
  if (!method) ReportError("Unknown Identifier.(factor)");
  symbolKind_ = method->kind;
  std::string owner = method->table->Name();
  int parameters = method->value;
  NextToken();
  Require(kTokLParen, " ( required. (method call)");
  NextToken();
  int arguments = currentToken_ != kTokRParen ? CompileArgumentList() : 0;
  if (arguments != parameters) ReportError("no. of parameter is different from definition.");
  Require(kTokRParen, " ) required. (method call)");
  NextToken();
  emitter_->EndCall(owner, name, parameters, position);
}

// library_member -> library_name "." identifier ( "(" [ arguments ] ")" | [ "[" const_expr "]" ] )
void Compiler::CompileLibraryMember(CallContext context, int position) {
  std::string library = TokenText();
  NextToken();
  Require(kTokDot, ". required. (library call)");
  NextToken();
  std::string memberName = TokenText();
  std::optional<SymbolInfo> member = tables_.FindMember(library, memberName);
  if (!member) {
    HintLibraryMember(library, memberName);
    ReportError("Unknown library name");
  }
  NextToken();
  if (currentToken_ == kTokLParen) {
    int callPosition = context == CallContext::Factor ? position : 0;
    emitter_->BeginCall(callPosition);
    NextToken();
    int arguments = currentToken_ != kTokRParen ? CompileArgumentList() : 0;
    if (arguments != member->value) ReportError("no. of parameter is different from definition.");
    Require(kTokRParen, " ) required. (library call)");
    NextToken();
    emitter_->EndCall(library, memberName, member->value, callPosition);
  } else if (member->kind == kSymConstant) {
    int value = currentToken_ == kTokLBracket ? ConstantArrayElement(*member) : member->value;
    emitter_->LoadConstant(value);
    if (context == CallContext::Statement) emitter_->DiscardValue();
  } else {
    ReportError(" ( required. (library call)");
  }
}

// arguments -> condition { "," condition }   (each pushed in source order)
int Compiler::CompileArgumentList() {
  int count = 0;
  for (;;) {
    CompileCondition();
    emitter_->CallArgument();
    ++count;
    if (currentToken_ != kTokComma) return count;
    NextToken();
  }
}

}  // namespace zelk
