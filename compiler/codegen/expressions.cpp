// Expressions: conditions, sums, terms and factors, variables, array elements, constants and
// method calls, reported to the code generator as they are read.
#include "compiler/frontend/compiler.h"
#include "compiler/frontend/tokens.h"

namespace zelk {
namespace {

// Any other token gives nullopt, which CompileCondition takes as a condition with no comparison.
std::optional<Relation> RelationOf(int token) {
  switch (token) {
    case kTokEqual: return Relation::kEqual;
    case kTokNotEqual: return Relation::kNotEqual;
    case kTokGreater: return Relation::kGreater;
    case kTokGreaterEqual: return Relation::kGreaterEqual;
    case kTokLess: return Relation::kLess;
    case kTokLessEqual: return Relation::kLessEqual;
    default: return std::nullopt;
  }
}

// Nullopt for any other token both skips BeginOperators and ends the operator loop.
std::optional<BinaryOp> SumOperatorOf(int token) {
  switch (token) {
    case kTokPlus: return BinaryOp::kAdd;
    case kTokMinus: return BinaryOp::kSub;
    case kTokBar: return BinaryOp::kOr;
    default: return std::nullopt;
  }
}

std::optional<BinaryOp> TermOperatorOf(int token) {
  switch (token) {
    case kTokStar: return BinaryOp::kMul;
    case kTokSlash: return BinaryOp::kDiv;
    case kTokAmp: return BinaryOp::kAnd;
    default: return std::nullopt;
  }
}

}  // namespace

// condition -> expression [ relation expression ]
// Factors are counted from 1 in each condition; an enclosing condition's count goes on after it.
void Compiler::CompileCondition() {
  // Each nested condition (in parentheses, an index or an argument) counts its factors from 1, and
  // the saved count is restored at the end. In a + (b * c) + d, a is 1 and the parenthesis 2;
  // inside it b is 1 and c is 2; after it d is 3.
  const int enclosingFactors = factorCount_;
  factorCount_ = 0;
  generator_->ConditionResult(CompileExpression());
  if (std::optional<Relation> relation = RelationOf(currentToken_)) {
    NextToken();
    OperandShape second = CompileExpression();
    // Labels are asked for end first, then true, so with the counter at 4 the end label gets 4 and
    // the true label 5, the same numbers whichever generator listens.
    std::string endLabel = NewLabel();
    std::string trueLabel = NewLabel();
    generator_->Comparison(*relation, second, trueLabel, endLabel);
  }
  factorCount_ = enclosingFactors;
}

// expression -> term { ("+" | "-" | "|") term }
OperandShape Compiler::CompileExpression() {
  OperandShape first = CompileTerm();
  // With no sum operator the term's own shape (factor or term) is passed up, and BeginOperators is
  // never reported.
  if (!SumOperatorOf(currentToken_)) return first;
  generator_->BeginOperators(Precedence::kSum, first);
  while (std::optional<BinaryOp> op = SumOperatorOf(currentToken_)) {
    NextToken();
    generator_->Operator(*op, CompileTerm());
  }
  return OperandShape::kSum;
}

// term -> factor { ("*" | "/" | "&") factor }
OperandShape Compiler::CompileTerm() {
  CompileFactor();
  if (!TermOperatorOf(currentToken_)) return OperandShape::kFactor;
  // A term's operands are single factors, so its first operand and each right operand are reported
  // as kFactor.
  generator_->BeginOperators(Precedence::kTerm, OperandShape::kFactor);
  while (std::optional<BinaryOp> op = TermOperatorOf(currentToken_)) {
    NextToken();
    CompileFactor();
    generator_->Operator(*op, OperandShape::kFactor);
  }
  return OperandShape::kTerm;
}

// factor -> number | register | "(" condition ")" | "-" factor | "!" factor | identifier ...
//         | library_name "." member | library_call
void Compiler::CompileFactor() {
  NestingGuard guard(*this);
  // The factor takes its position before anything inside it is read, so in -x the minus factor is
  // n and x is n + 1.
  int position = ++factorCount_;
  // Kept because NextToken moves on; the unary branch needs it after its operand to choose Negate
  // or Not.
  int token = currentToken_;
  if (token == kTokNumber) {
    generator_->LoadConstant(NumberValue());
    NextToken();
  } else if (IsMachineRegisterToken(token)) {
    generator_->Load(Variable::MachineRegister(RegisterOfToken(token)));
    NextToken();
  } else if (token == kTokLParen) {
    NextToken();
    generator_->BeginParenthesis();
    CompileCondition();
    generator_->EndParenthesis();
    Require(kTokRParen, ") required. factor");
    NextToken();
  } else if (token == kTokMinus || token == kTokNot) {
    NextToken();
    CompileFactor();
    generator_->Unary(token == kTokMinus ? UnaryOp::kNegate : UnaryOp::kNot);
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
  // Library names are not symbols; they are tried only when the name's kind matches none of the
  // listed symbol kinds.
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
  generator_->Load(VariableOf(symbol));
}

Variable Compiler::VariableOf(const SymbolInfo& symbol) const {
  if (symbol.kind == kSymField) return Variable::Field(symbol.value);
  // Symbols hold both offsets as positive numbers; a local's is negated here, so a local of value
  // 2 lives at offset -2.
  int offset = symbol.kind == kSymParameter ? symbol.value : -symbol.value;
  int links = FrameLinks(symbol);
  // FrameLinks 0 means the current frame. Variable counts its links one lower (links + 1 out), so
  // a symbol one frame out, FrameLinks 1, becomes OuterFrameWord(0, offset).
  return links == 0 ? Variable::FrameWord(offset) : Variable::OuterFrameWord(links - 1, offset);
}

// array_element -> identifier [ "[" condition "]" ]   (without index: the base word number)
void Compiler::ArrayElement(const SymbolInfo& symbol) {
  NextToken();
  if (currentToken_ != kTokLBracket) {
    generator_->LoadConstant(symbol.value);
    return;
  }
  NextToken();
  generator_->BeginIndex();
  CompileCondition();
  Require(kTokRBracket, "] required.(array)");
  // The generator gets BeginIndex before the index condition and the base only afterwards in
  // LoadElement, after the ']' is confirmed but before it is consumed.
  generator_->LoadElement(symbol.value);
  NextToken();
}

// constant -> identifier [ "[" const_expr "]" ]
void Compiler::ConstantReference(const SymbolInfo& symbol) {
  NextToken();
  generator_->LoadConstant(currentToken_ == kTokLBracket ? ConstantArrayElement(symbol) : symbol.value);
}

// method_call -> identifier "(" [ condition { "," condition } ] ")"   (position 0: a statement)
void Compiler::CompileMethodCall(int position) {
  std::string name = TokenText();
  std::optional<SymbolInfo> method = Table().LookupInChain(name);
  if (!method) ReportError("Unknown Identifier.(factor)");
  symbolKind_ = method->kind;
  int parameters = method->value;
  // Ball and move give Ball_move:. Reported before the arguments, so the generator knows the
  // parameter count and position while they arrive.
  generator_->BeginMethodCall(MethodLabel(method->table->Name(), name), parameters, position);
  NextToken();
  Require(kTokLParen, " ( required. (method call)");
  NextToken();
  // An empty list skips CompileArgumentList, which always reads at least one condition, and counts
  // 0.
  int arguments = currentToken_ != kTokRParen ? CompileArgumentList() : 0;
  if (arguments != parameters) ReportError("no. of parameter is different from definition.");
  Require(kTokRParen, " ) required. (method call)");
  NextToken();
  generator_->EndCall();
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
    // In a statement the call is reported at position 0 whatever position was passed; as a factor
    // it keeps its own.
    int callPosition = context == CallContext::Factor ? position : 0;
    generator_->BeginMethodCall(MethodLabel(library, memberName), member->value, callPosition);
    NextToken();
    int arguments = currentToken_ != kTokRParen ? CompileArgumentList() : 0;
    if (arguments != member->value) ReportError("no. of parameter is different from definition.");
    Require(kTokRParen, " ) required. (library call)");
    NextToken();
    generator_->EndCall();
  } else if (member->kind == kSymConstant) {
    int value = currentToken_ == kTokLBracket ? ConstantArrayElement(*member) : member->value;
    generator_->LoadConstant(value);
    // A library constant used as a statement is loaded and dropped at once, the LoadConstant
    // DiscardValue pair.
    if (context == CallContext::Statement) generator_->DiscardValue();
  } else {
    ReportError(" ( required. (library call)");
  }
}

// arguments -> condition { "," condition }   (each pushed in source order)
int Compiler::CompileArgumentList() {
  // Each argument is framed by BeginArgument and EndArgument; the count is returned at the first
  // argument not followed by a comma, so f(a, b) gives 2.
  int count = 0;
  for (;;) {
    generator_->BeginArgument();
    CompileCondition();
    generator_->EndArgument();
    ++count;
    if (currentToken_ != kTokComma) return count;
    NextToken();
  }
}

}  // namespace zelk
