// Valid source programs made from a stream of bytes, for comparing the default and the -O
// code: a class with fields, an array and a few methods that call only methods defined before
// them (so nothing recurses), statements of every kind with loops bounded by their own
// counters, and expressions of every kind. Each run prints values with Number, so the
// transcript shows what the program computed. The same bytes always give the same program.
//
// Every program behaves the same under both code generators as far as -O promises (see
// docs/optimizer.md): no local is read before it is set, every array index stays within the
// array (an index outside reads and writes the stack, which -O lays out differently), every loop
// ends, and no value depends on how many instructions run.
//
// Every program is one the compiler must accept, whatever the bytes: each statement starts a
// line of its own, expressions break their lines after operators, and a last pass breaks any
// line still longer than kLineBudget at a blank (the generator writes no string and no
// comment, so a line break may stand wherever a blank does). The reader's limit is
// kReaderLineLimit; LongestLine lets a caller check the promise.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::fuzz {

// The longest source line the compiler's reader accepts.
inline constexpr size_t kReaderLineLimit = 255;

// The length of the longest line of text.
inline size_t LongestLine(std::string_view text) {
  size_t longest = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  return longest;
}

class ProgramGenerator {
 public:
  // Lines are broken well before the reader's limit; the longest token is far shorter.
  static constexpr size_t kLineBudget = 100;

  ProgramGenerator(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  std::string Generate() {
    out_ = "class main {\n  volatile int f0;\n  volatile int f1;\n  volatile int arr[8];\n";
    int methods = 1 + Pick(3);
    for (int m = 0; m < methods; ++m) Method(m);
    method_ = methods;
    params_ = 0;
    out_ += "  int INIT() {\n    volatile int v0;\n    volatile int v1;\n    volatile int c0;\n"
            "    volatile int c1;\n    volatile int c2;\n    v0 = 1; v1 = 2";
    loopDepth_ = 0;
    Statements(1 + Pick(4), 2);
    out_ += ";\n    Number(v0); Char(32); Number(v1); Char(32); Number(f0); Char(32); Number(f1);\n"
            "    Char(32); Number(arr[3]); Char(13)\n  }\n";
    out_ += "  int RUN() { }\n  int EVENT() { }\n}\n";
    return BreakLongLines(out_);
  }

 private:
  int Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int Pick(int n) { return n <= 1 ? 0 : Byte() % n; }

  // A line break and the indentation of a statement nested `level` blocks deep.
  void NewLine(int level) { out_ += "\n" + std::string(static_cast<size_t>(4 + 2 * level), ' '); }

  void Method(int index) {
    method_ = index;
    params_ = Pick(3);
    paramCounts_.push_back(params_);
    out_ += "  int m" + std::to_string(index) + "(";
    for (int p = 0; p < params_; ++p) out_ += std::string(p ? ", " : "") + "int p" + std::to_string(p);
    // Locals start with set values: an unset local holds whatever the stack held before.
    out_ += ") {\n    volatile int v0;\n    volatile int v1;\n    volatile int c0;\n    volatile int c1;\n"
            "    volatile int c2;\n    v0 = " + std::to_string(index) + "; v1 = 7";
    loopDepth_ = 0;
    Statements(1 + Pick(4), 2);
    // Most methods end with a return; the others leave whatever their last statement left.
    if (Pick(4) != 0) {
      out_ += ";";
      NewLine(0);
      out_ += "return ";
      Expression(2);
    }
    out_ += "\n  }\n";
  }

  std::string Variable() {
    int choices = 4 + params_;
    int k = Pick(choices);
    switch (k) {
      case 0: return "f0";
      case 1: return "f1";
      case 2: return "v0";
      case 3: return "v1";
      default: return "p" + std::to_string(k - 4);
    }
  }

  // `count` statements, each on a line of its own, each after a ";" that ends the one before.
  void Statements(int count, int depth) {
    for (int i = 0; i < count; ++i) {
      out_ += ";";
      NewLine(2 - depth);
      Statement(depth);
    }
  }

  void Statement(int depth) {
    const int level = 2 - depth;
    int kind = Pick(depth > 0 ? 11 : 4);
    switch (kind) {
      case 0:
      case 1:
        out_ += Variable() + " = ";
        Condition(2);
        return;
      case 2:
        out_ += "arr[(";
        Expression(2);
        out_ += ") & 7] = ";
        Expression(2);
        return;
      case 3:
        out_ += "Number(";
        Expression(2);
        out_ += "); Char(32)";
        return;
      case 4:
        out_ += "if (";
        Condition(2);
        out_ += ") {";
        Statements(1, depth - 1);
        NewLine(level);
        out_ += "}";
        if (Pick(2)) {
          out_ += " else {";
          Statements(1, depth - 1);
          NewLine(level);
          out_ += "}";
        }
        return;
      case 5:
      case 6: {
        if (loopDepth_ >= 3) return Statement(0);
        std::string c = "c" + std::to_string(loopDepth_++);
        int bound = Pick(4);
        if (kind == 5) {
          out_ += "for (" + c + " = 0; " + c + " < " + std::to_string(bound) + "; " + c + " = " + c + " + 1) {";
          Statements(2, depth - 1);
        } else {
          // The counter steps first, so a continue cannot make the loop endless.
          out_ += c + " = 0; while (" + c + " < " + std::to_string(bound) + ") {";
          NewLine(level + 1);
          out_ += c + " = " + c + " + 1";
          Statements(1, depth - 1);
          int jump = Pick(4);
          if (jump == 1 || jump == 2) {
            out_ += ";";
            NewLine(level + 1);
            out_ += "if (" + Variable() + " > 3) { " + (jump == 1 ? "break" : "continue") + " }";
          }
          if (jump == 3) Statements(1, depth - 1);
        }
        NewLine(level);
        out_ += "}";
        --loopDepth_;
        return;
      }
      case 7:
        if (method_ == 0) return Statement(0);
        Call(1);
        return;
      case 8:
        out_ += "switch ((";
        Expression(2);
        out_ += ") & 3) {";
        NewLine(level + 1);
        out_ += "case 0: ";
        Statement(0);
        out_ += ";";
        NewLine(level + 1);
        out_ += "case 1: ";
        Statement(0);
        out_ += "; break;";
        NewLine(level + 1);
        out_ += "default: ";
        Statement(0);
        NewLine(level);
        out_ += "}";
        return;
      case 9:
        out_ += "return ";
        Expression(2);
        return;
      default:
        // Runs once: the loop condition is always false. The ";" ends the do statement.
        out_ += "do {";
        Statements(1, 0);
        NewLine(level);
        out_ += "} while ((";
        Condition(2);
        out_ += ") & 0);";
        return;
    }
  }

  // Arguments are one level shallower, so calls nest only as deep as the expressions around them.
  void Call(int depth) {
    int target = Pick(method_);
    out_ += "m" + std::to_string(target) + "(";
    for (int p = 0; p < paramCounts_[static_cast<size_t>(target)]; ++p) {
      if (p) out_ += ", ";
      Condition(depth);
    }
    out_ += ")";
  }

  void Condition(int depth) {
    Expression(depth);
    static const char* const kRelations[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
    if (Pick(2)) {
      out_ += kRelations[Pick(6)];
      Expression(depth);
    }
  }

  void Expression(int depth) {
    static const char* const kOperators[] = {" + ", " - ", " * ", " & ", " | ", " + ", " - ", " / "};
    Factor(depth);
    int more = depth > 0 ? Pick(3) : 0;
    for (int i = 0; i < more; ++i) {
      const char* op = kOperators[Pick(8)];
      out_ += op;
      out_ += "\n        ";
      if (op[1] == '/') {
        out_ += "(";
        Factor(depth - 1);
        out_ += " | 1)";  // odd, so never zero
      } else {
        Factor(depth - 1);
      }
    }
  }

  void Factor(int depth) {
    int kind = Pick(depth > 0 ? 11 : 4);
    switch (kind) {
      case 0: out_ += std::to_string(Pick(20)); return;
      case 1: out_ += std::to_string(Byte() * 1000003); return;
      case 2:
      case 3: out_ += Variable(); return;
      case 4:
        out_ += "arr[(";
        Expression(depth - 1);
        out_ += ") & 7]";
        return;
      case 5:
        out_ += "(";
        Condition(depth - 1);
        out_ += ")";
        return;
      case 6:
        out_ += "- ";
        Factor(depth - 1);
        return;
      case 7:
        out_ += "! ";
        Factor(depth - 1);
        return;
      case 8:
        if (method_ == 0) return Factor(0);
        Call(depth - 1);
        return;
      case 9:
        out_ += Pick(2) ? "sqrt((" : "not(1, (";
        Expression(depth - 1);
        out_ += ") & 1023)";
        return;
      default:
        out_ += "(";
        Expression(depth - 1);
        out_ += ")";
        return;
    }
  }

  // Breaks every line longer than kLineBudget at its last blank within the budget (or its
  // first blank after it), continuing on an indented line.
  static std::string BreakLongLines(const std::string& text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = std::min(text.find('\n', start), text.size());
      std::string_view line(text.data() + start, end - start);
      while (line.size() > kLineBudget) {
        size_t blank = line.rfind(' ', kLineBudget);
        if (blank == std::string_view::npos || line.find_first_not_of(' ') >= blank) blank = line.find(' ', kLineBudget);
        if (blank == std::string_view::npos) break;
        result.append(line.substr(0, blank));
        result += "\n        ";
        line.remove_prefix(blank + 1);
      }
      result.append(line);
      if (end < text.size()) result += '\n';
      start = end + 1;
    }
    return result;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::string out_;
  int method_ = 0;
  int params_ = 0;
  int loopDepth_ = 0;
  std::vector<int> paramCounts_;
};

}  // namespace zelk::fuzz
