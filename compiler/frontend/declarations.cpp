// Declarations: the compilation unit, classes, libraries, imports, members, methods, blocks,
// field and local definitions, and constant expressions (evaluated while parsing).
#include <cstdint>
#include <limits>

#include "common/machine_arithmetic.h"
#include "compiler/frontend/compiler.h"
#include "compiler/frontend/tokens.h"

namespace zelk {
namespace {

// Keeps what follows the last slash or backslash, so "lib/a.zl" gives "a.zl" and a path with
// neither is returned whole; imports are told apart by this name alone.
std::string_view FileNameOf(std::string_view path) {
  size_t split = path.find_last_of("\\/");
  return split == std::string_view::npos ? path : path.substr(split + 1);
}

}  // namespace

// unit -> { class_def | library_def | import_decl } EOF
void Compiler::CompileUnit() {
  generator_->BeginProgram();
  for (;;) {
    if (currentToken_ == kTokClass) {
      // The owner's table is added before its definition is parsed, so every member lands in it;
      // the definition sets the table's name once the name has been read.
      tables_.AddTable(TokenText());
      ClassDefinition();
      // The special methods are checked only after the whole class, since they may be defined in
      // any order or come from an ancestor.
      CheckSpecialMethods();
      generator_->EndOwner();
      // ClassDefinition and LibraryDefinition stop on the closing "}"; this consumes it.
      NextToken();
    } else if (currentToken_ == kTokLibrary) {
      tables_.AddTable(TokenText());
      LibraryDefinition();
      generator_->EndOwner();
      NextToken();
    } else if (currentToken_ == kTokImport) {
      ImportDeclaration();
      NextToken();
    } else {
      break;
    }
  }
  // The loop ends on any other token, and only the end of input is accepted there.
  if (currentToken_ != kTokEndOfInput) ReportError("class , library, or import required.");
}

// import_decl -> "import" string ";"
void Compiler::ImportDeclaration() {
  NextToken();
  Require(kTokString, "file name required.(import)");
  std::string literal = TokenText();
  std::string_view fileName = FileNameOf(literal);
  // The check comes before Add, so a file imported again, even through another folder with the
  // same file name, is read only once.
  bool seen = names_.Has(fileName, NameKey::ImportedFile);
  names_.Add(fileName, NameKey::ImportedFile);
  NextToken();
  Require(kTokSemicolon, " ; required.");
  // Pushed only once the ";" is current, so the import statement is fully read before the new
  // source begins.
  if (!seen) PushSource(literal);
}

// class_def -> "class" identifier [ "extends" identifier ] "{" { member } "}"
void Compiler::ClassDefinition() {
  NextToken();
  RequireName(NewName::Class, "class name required.");
  std::string name = TokenText();
  AddSymbol(name, kSymClassName, 0);
  // Recording the name as a class name lets ConstantExpression accept it as an operand.
  names_.Add(name, NameKey::ClassName);
  labels_.SetOwner(name);
  Table().SetName(name);
  MarkNoSource();
  generator_->BeginClass(name);
  NextToken();
  if (currentToken_ == kTokExtends) {
    NextToken();
    Require(kTokIdentifier, "super class name required.");
    // Only a table added earlier can be found, so the superclass must already have been read.
    OwnerTable* super = tables_.FindTable(TokenText());
    if (super == nullptr) ReportError("super class not found.");
    // The current table already carries the class's name, so a class naming itself would be found
    // above.
    if (super == &Table()) ReportError("a class cannot extend itself.");
    tables_.Extend(*super);
    NextToken();
  }
  Require(kTokLBrace, "{ required. (class)");
  NextToken();
  // A member beginning with final or volatile is a field; anything else is parsed as a method.
  while (currentToken_ != kTokRBrace) {
    if (currentToken_ == kTokFinal || currentToken_ == kTokVolatile) {
      FieldDefinition();
    } else {
      MethodDefinition();
    }
  }
}

// Every class ends with its INIT, RUN and EVENT labels: its own methods or branches to an
// ancestor's.
void Compiler::CheckSpecialMethods() {
  InheritSpecialMethod(MethodKind::kInit, "INIT", "INIT Method required.");
  InheritSpecialMethod(MethodKind::kRun, "RUN", "RUN Method required.");
  // A class that defines EVENT must define RUN itself: an inherited RUN adds no entry to this
  // table, so it does not satisfy this check.
  if (Table().Lookup("EVENT") && !Table().Lookup("RUN")) ReportError("RUN Method required in this class");
  InheritSpecialMethod(MethodKind::kEvent, "EVENT", "EVENT Method required.");
}

void Compiler::InheritSpecialMethod(MethodKind kind, std::string_view name, std::string_view message) {
  if (Table().Lookup(name)) return;
  std::optional<SymbolInfo> inherited = Table().LookupInChain(name);
  if (!inherited) ReportError(message);
  MarkNoSource();
  // The generator writes this class's label for the method, leading to the one of the ancestor
  // whose table LookupInChain found it in.
  generator_->InheritedSpecialMethod(Table().Name(), inherited->table->Name(), kind);
}

// library_def -> "library" identifier "{" { member } "}"
void Compiler::LibraryDefinition() {
  NextToken();
  RequireName(NewName::Library, "library name required.");
  std::string name = TokenText();
  names_.Add(name, NameKey::LibraryName);
  AddSymbol(name, kSymLibraryName, 0);
  labels_.SetOwner(name);
  Table().SetName(name);
  NextToken();
  Require(kTokLBrace, "{ required. (library)");
  NextToken();
  while (currentToken_ != kTokRBrace) {
    if (currentToken_ == kTokFinal) {
      FieldDefinition();
    } else {
      MethodDefinition();
    }
  }
}

// method_def -> type identifier "(" [ param_list ] ")" block
void Compiler::MethodDefinition() {
  if (!IsKind(kSymTypeName)) ReportError("Type Name required.(def Method)");
  NextToken();
  RequireName(NewName::Member, "Method Name required.");
  std::string name = TokenText();
  std::optional<SymbolInfo> earlier = Table().Lookup(name);
  if (earlier && earlier->kind == kSymMethod) {
    std::string message = "method " + name + " is defined twice in " + Table().Name() + ".";
    ReportError(message);
  }
  // The value starts at 0 and becomes the parameter count once the list is read, so a method
  // without parameters keeps 0.
  int index = AddSymbol(name, kSymMethod, 0);
  labels_.SetMethod(name);
  MarkSource();
  // RUN, INIT and EVENT get their own entry and exit code; every other name is an ordinary method.
  MethodKind kind = name == "RUN"     ? MethodKind::kRun
                    : name == "INIT"  ? MethodKind::kInit
                    : name == "EVENT" ? MethodKind::kEvent
                                      : MethodKind::kOrdinary;
  generator_->MethodEntry(kind, labels_.Owner(), labels_.Method());
  NextToken();
  Require(kTokLParen, " ( required.(def Method)");
  // This scope holds the parameters; with frameDepth_ at 0 the body block becomes frame 1, the
  // frame ParameterList gives each parameter.
  Table().OpenScope();
  frameDepth_ = 0;
  NextToken();
  // The list is read only when a type follows "(", so "()" goes straight to the ")" check.
  if (IsKind(kSymTypeName)) Table().SetValue(index, ParameterList());
  Require(kTokRParen, " ) required.(def Method)");
  NextToken();
  Block(BlockKind::MethodBody);
  Table().CloseScope();
  generator_->MethodExit(kind, labels_.Owner());
}

// param_list -> type identifier { "," type identifier }
int Compiler::ParameterList() {
  int first = -1;
  int n = 0;
  do {
    if (n > 0) NextToken();
    if (!IsKind(kSymTypeName)) ReportError("type required.(param_list)");
    NextToken();
    RequireName(NewName::Member, "variable required.(param_list)");
    int index = AddSymbol(TokenText(), kSymParameter, n, 1);
    if (n == 0) first = index;
    ++n;
    NextToken();
  } while (currentToken_ == kTokComma);
  // Offsets reach n + 1, which must fit a signed byte, so at most 126 parameters.
  if (n + 1 > kMaxFrameWords) ReportError("too many parameters (at most 126).");
  // Relies on the parameters holding consecutive indices from first, and reverses their order:
  // with three parameters the first gets 4, the second 3 and the last 2.
  for (int j = 0; j < n; ++j) Table().SetValue(first + j, n + 1 - j);
  return n;
}

// field_def -> ("final" | "volatile") type identifier [dims_init] { "," identifier [dims_init] } [","] ";"
void Compiler::FieldDefinition() {
  bool isFinal = currentToken_ == kTokFinal;
  NextToken();
  if (!IsKind(kSymTypeName)) ReportError(" type name required.(def_var_field)");
  NextToken();
  for (;;) {
    RequireName(NewName::Member, " identifier required.");
    std::string name = TokenText();
    NextToken();
    // A final name is always a constant, even before "[", while a volatile one is an array only
    // when "[" follows it.
    int kind = isFinal ? kSymConstant : currentToken_ == kTokLBracket ? kSymArray : kSymField;
    int index = AddSymbol(name, kind, 0);
    DimensionAndInitializer(index, isFinal ? Definition::Constant : Definition::Variable);
    // Checked after every name, since each may reserve more data words.
    if (Table().NextDataWord() > kMaxDataWords) ReportError("too many data words (at most 65536).");
    if (currentToken_ == kTokComma) {
      NextToken();
      // A "," directly before ";" is allowed and ends the definition.
      if (currentToken_ == kTokSemicolon) break;
      continue;
    }
    Require(kTokSemicolon, " ; required.");
    break;
  }
  NextToken();
}

// dims_init -> [ "[" const_expr "]" ] [ "=" ( const_expr | "{" const_expr { "," const_expr } "}" ) ]
void Compiler::DimensionAndInitializer(int index, Definition definition) {
  bool isFinal = definition == Definition::Constant;
  if (currentToken_ == kTokLBracket) {
    NextToken();
    int size = ConstantExpression();
    if (size < 1) ReportError("array size must be at least 1.");
    if (isFinal) {
      // The constant's own entry is the first element, so an array of size 4 adds 3 further
      // constant slots, which InitializerList and ConstantArrayElement reach by index.
      if (!Table().AddConstantSlots(size - 1)) ReportError("SymbolTable overflow.");
    } else {
      // The size is checked before reserving, so an oversized array is reported instead of being
      // reserved; the total is checked again by FieldDefinition.
      if (size > kMaxDataWords) ReportError("too many data words (at most 65536).");
      Table().ReserveData(size - 1);
    }
    Require(kTokRBracket, "] required. Array Initialize");
    NextToken();
  }
  if (currentToken_ != kTokAssign) return;
  if (!isFinal) ReportError("cannot initialize volatile variable.");
  NextToken();
  if (currentToken_ == kTokLBrace) {
    InitializerList(index);
  } else {
    // A single value sets only the constant's own entry, which for an array is its first element.
    Table().SetValue(index, ConstantExpression());
  }
}

// initializer -> "{" const_expr { "," const_expr } "}"
void Compiler::InitializerList(int index) {
  NextToken();
  // Values fill consecutive entries from the constant's own: "{5, 6, 7}" puts 5, 6 and 7 at index,
  // index + 1 and index + 2.
  Table().SetValue(index, ConstantExpression());
  while (currentToken_ == kTokComma) {
    NextToken();
    int value = ConstantExpression();
    if (index < Table().Count()) ++index;
    Table().SetValue(index, value);
  }
  Require(kTokRBrace, "} required. Array Initialize");
  NextToken();
}

// block -> "{" { local_def } { statement } "}"
void Compiler::Block(BlockKind kind) {
  Require(kTokLBrace, "} required.(block)");
  NextToken();
  // A nested block opens a scope and a frame only when it begins with a local definition;
  // otherwise its statements use the enclosing frame and no FrameEntry is written.
  bool hasFrame = kind == BlockKind::MethodBody || currentToken_ == kTokFinal || currentToken_ == kTokVolatile;
  if (hasFrame) {
    Table().OpenScope();
    // frameDepth_ is the frame number given to locals and used by FrameLinks to count frames back
    // to where a name was declared.
    ++frameDepth_;
  }
  int count = 0;
  // count is raised before each definition and lowered at its end, so locals are numbered from 1
  // and count ends as the number of names, constants included: "volatile int a, b;" gives a 1 and
  // b 2 and leaves count at 2.
  while (currentToken_ == kTokFinal || currentToken_ == kTokVolatile) {
    ++count;
    LocalDefinition(count);
  }
  if (hasFrame) {
    if (count > kMaxFrameWords) ReportError("too many local variables in one block (at most 127).");
    // The frame is entered once its size is known, after all definitions and before the first
    // statement.
    generator_->FrameEntry(count);
  }
  BlockStatements();
  // Consumes the block's "}".
  NextToken();
  // Undone only when set up, so a frameless block leaves the enclosing scope and depth as they
  // were.
  if (hasFrame) {
    Table().CloseScope();
    --frameDepth_;
    generator_->FrameExit();
  }
}

// local_def -> ("final" | "volatile") type identifier [ "=" const_expr ] { "," ... } ";"
void Compiler::LocalDefinition(int& count) {
  bool isFinal = currentToken_ == kTokFinal;
  NextToken();
  if (!IsKind(kSymTypeName)) ReportError(" type name required.(def_var_field)");
  NextToken();
  for (;;) {
    RequireName(NewName::Member, " identifier required.");
    // A constant takes its value from the initializer; a local's value is its slot number in the
    // frame of this block.
    int index = isFinal ? AddSymbol(TokenText(), kSymConstant, 0) : AddSymbol(TokenText(), kSymLocal, count, frameDepth_);
    NextToken();
    if (currentToken_ == kTokLBracket) ReportError("array not allowed.");
    if (currentToken_ == kTokAssign) {
      NextToken();
      if (!isFinal) ReportError("initialization of local volatile variable not allowed.");
      Table().SetValue(index, ConstantExpression());
    }
    // After "," the loop goes on unless ";" follows, so a trailing comma is accepted as in field
    // definitions.
    if (currentToken_ == kTokComma) {
      NextToken();
    } else {
      Require(kTokSemicolon, " ; required.");
    }
    // Every name takes a number, a constant too.
    ++count;
    if (currentToken_ == kTokSemicolon) break;
  }
  --count;
  NextToken();
}

// const_expr -> class_name | const_term { ("+" | "-" | "|") const_term }
int Compiler::ConstantExpression() {
  // Cleared first so a class name from an earlier expression is not taken for this one.
  classNameOperand_.clear();
  // A class name stands alone: it yields 0, is recorded in classNameOperand_ for the caller, and
  // any operator after it is left unread.
  if (currentToken_ == kTokIdentifier && names_.Has(TokenText(), NameKey::ClassName)) {
    classNameOperand_ = TokenText();
    NextToken();
    return 0;
  }
  int32_t value = ConstantTerm();
  // "+", "-" and "|" bind equally and from the left, below "*", "/" and "&": "1 | 2 - 1" is (1 |
  // 2) - 1 = 2, not 1.
  for (;;) {
    int op = currentToken_;
    if (op != kTokPlus && op != kTokMinus && op != kTokBar) return value;
    NextToken();
    int32_t right = ConstantTerm();
    value = op == kTokPlus    ? machine::Add(value, right)
            : op == kTokMinus ? machine::Sub(value, right)
                              : machine::Or(value, right);
  }
}

// const_term -> const_factor { ("*" | "/" | "&") const_factor }
int Compiler::ConstantTerm() {
  int32_t value = ConstantFactor();
  for (;;) {
    int op = currentToken_;
    if (op != kTokStar && op != kTokSlash && op != kTokAmp) return value;
    NextToken();
    int32_t right = ConstantFactor();
    if (op == kTokStar) {
      value = machine::Mul(value, right);
    } else if (op == kTokAmp) {
      value = machine::And(value, right);
    } else {
      // A zero divisor yields no quotient and is reported.
      std::optional<int32_t> quotient = machine::Div(value, right);
      if (!quotient) ReportError("division by zero in constant expression.");
      value = *quotient;
    }
  }
}

// const_factor -> "(" const_expr ")" | "-" const_factor | number | constant | library_constant
int Compiler::ConstantFactor() {
  // Every nested parenthesis or unary minus passes through here, so the guard bounds this
  // recursion by kMaxNesting.
  NestingGuard guard(*this);
  switch (currentToken_) {
    case kTokLParen: {
      NextToken();
      int value = ConstantExpression();
      Require(kTokRParen, ") required. factor");
      NextToken();
      return value;
    }
    case kTokMinus:
      NextToken();
      // The minus applies to one factor: "-2 * 3" is (-2) * 3, and "- - 5" is 5.
      return machine::Neg(ConstantFactor());
    case kTokNumber: {
      int value = NumberValue();
      NextToken();
      return value;
    }
    case kTokIdentifier:
      if (IsKind(kSymConstant)) {
        // A constant of the current owner or one of its ancestors, found through the chain.
        int value = Table().LookupInChain(TokenText())->value;
        NextToken();
        return value;
      }
      // A library name begins a qualified constant such as Lib.Size or Lib.Table[2].
      if (names_.Has(TokenText(), NameKey::LibraryName)) return LibraryConstant();
      // ReportError does not return, so no case falls through.
      ReportError("Unknown Identifier.(const_factor)");
    default:
      ReportError("Unknown Symbol(const_factor)");
  }
}

// library_constant -> library_name "." identifier [ "[" const_expr "]" ]
int Compiler::LibraryConstant() {
  std::string library = TokenText();
  NextToken();
  Require(kTokDot, ". required. (library constant)");
  NextToken();
  std::optional<SymbolInfo> member = tables_.FindMember(library, TokenText());
  if (!member) {
    // The hint is added before the report so that the report carries it.
    HintLibraryMember(library, TokenText());
    ReportError("Unknown library name");
  }
  NextToken();
  if (member->kind != kSymConstant) ReportError(" library constant riquired.)");
  // Without "[" the constant's own value, which for an array constant is its first element.
  if (currentToken_ != kTokLBracket) return member->value;
  return ConstantArrayElement(*member);
}

void Compiler::HintLibraryMember(const std::string& library, const std::string& member) {
  pendingHints_.nameChecked = true;  // a name of the library, not of the scope
  // A non-name after the dot gets no hint.
  if (currentToken_ != kTokIdentifier) return;
  std::vector<std::string_view> members;
  if (const OwnerTable* table = tables_.FindTable(library)) table->AppendMemberNames(members);
  std::string_view nearest = NearestName(member, members);
  // NearestName gives nothing when the name is known, no member is near enough, or two are equally
  // near: "Sise" against "Size" allows 4 / 4 = 1 edit and is 1 apart, giving "did you mean
  // Lib.Size?".
  if (nearest.empty()) return;
  AddErrorHint(NoteAtToken(NoteKind::Hint, "did you mean " + library + "." + std::string(nearest) + "?"));
}

// "[" const_expr "]" after a constant: the entry that many places after the constant's own.
int Compiler::ConstantArrayElement(const SymbolInfo& array) {
  NextToken();
  // Summed in 64 bits so the index cannot overflow int: a constant at entry 10 with "[2]" reads
  // entry 12, while a negative sum or one past int's range never reaches GetEntry.
  int64_t index = int64_t{array.index} + ConstantExpression();
  std::optional<SymbolInfo> element;
  if (index >= 0 && index <= std::numeric_limits<int>::max()) element = array.table->GetEntry(static_cast<int>(index));
  // An index GetEntry has no entry for is reported the same way as one refused above.
  if (!element) ReportError("constant array index out of range.");
  Require(kTokRBracket, "] required.(array)");
  NextToken();
  return element->value;
}

}  // namespace zelk
