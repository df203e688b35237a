// Helpers for compiler tests: compile source text in memory and cut out the lines of interest.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler_api.h"

namespace zelk::testing {

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A class T (special methods inherited from Base) with the given members.
inline std::string ClassWith(const std::string& members) {
  return "class Base { int INIT() { } int RUN() { } int EVENT() { } }\n"
         "class T extends Base {\n" +
         members + "\n}\n";
}

// The lines of method m of class T between its "ENTER" line and its closing "LEAVE" line.
inline std::vector<std::string> MethodBody(const CompileOutcome& outcome) {
  std::vector<std::string> lines = SplitLines(outcome.assembly);
  std::vector<std::string> body;
  size_t i = 0;
  while (i < lines.size() && lines[i] != "T_m:") ++i;
  i += 2;  // the label and the ENTER line
  for (; i < lines.size(); ++i) {
    if (lines[i] == "        LEAVE   " && i + 1 < lines.size() && lines[i + 1] == "        LOAD    R4  R1") break;
    body.push_back(lines[i]);
  }
  return body;
}

// Compiles `int m(int p, int q) { body }` in class T with fields `volatile int f, g; volatile
// int a[4]; final int K = 7;` and returns the body's lines.
inline std::vector<std::string> CompileBody(const std::string& body, std::string* diagnostics = nullptr) {
  CompileOutcome outcome = CompileTextToText(
      ClassWith("volatile int f, g; volatile int a[4]; final int K = 7; final int C[3] = {10, 20, 30};\n"
                "int m(int p, int q) {\n" +
                body + "\n}"));
  if (diagnostics != nullptr) *diagnostics = outcome.diagnostics;
  return MethodBody(outcome);
}

// The " Error: " line's message of a failed compilation, or "" when there is none.
inline std::string ErrorMessage(const CompileOutcome& outcome) {
  for (const std::string& line : SplitLines(outcome.diagnostics)) {
    if (line.rfind(" Error: ", 0) == 0) return line.substr(8);
  }
  return "";
}

inline std::string ErrorOf(const std::string& source) { return ErrorMessage(CompileTextToText(source)); }

}  // namespace zelk::testing
