// The reference documents and the editor syntax files against what they describe: every
// library name of the instruction table has a reference entry and is highlighted, every
// run-time error code and every compile-error message of the compiler has an entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "common/instructions.h"
#include "runtime/vm/run_errors.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path Source(const std::string& relative) { return fs::path(ZELK_SOURCE_DIR) / relative; }

std::set<std::string> SourceNames(bool callable) {
  std::set<std::string> names;
  for (const auto& row : kInstructions)
    if (row.Callable() == callable) names.insert(std::string(row.sourceName));
  return names;
}

// Every group 1 of `pattern` in `text`.
std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    found.insert((*it)[1].str());
  return found;
}

std::set<std::string> Words(const std::string& text) {
  return Matches(text, std::regex(R"(([A-Za-z_][A-Za-z0-9_]*))"));
}

std::string Joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// a - b
std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

TEST(LibraryReference, HasOneEntryPerCallableNameAndNoOther) {
  std::set<std::string> entries =
      Matches(ReadFile(Source("docs/library.md")), std::regex(R"(\n### `([A-Za-z0-9_]+)`\n)"));
  std::set<std::string> callable = SourceNames(true);
  EXPECT_EQ(Joined(Minus(callable, entries)), "") << "library names without an entry in docs/library.md";
  EXPECT_EQ(Joined(Minus(entries, callable)), "") << "entries in docs/library.md that are no library name";
}

// The compiler names a call's arguments (in its warnings and hints) as the reference does:
// the first signature line of each entry, `Name(arguments)`, against the instruction table.
TEST(LibraryReference, ArgumentNamesAreTheInstructionTables) {
  const std::string doc = ReadFile(Source("docs/library.md"));
  for (const auto& row : kInstructions) {
    if (!row.Callable()) continue;
    const std::string name(row.sourceName);
    const size_t entry = doc.find("\n### `" + name + "`\n");
    ASSERT_NE(entry, std::string::npos) << name;
    const size_t signature = doc.find("\n`" + name + "(", entry);
    ASSERT_LT(signature, doc.find("\n### ", entry + 1)) << "no signature line in the entry of " << name;
    const size_t open = signature + 3 + name.size();  // after "\n`NAME("
    const size_t close = doc.find(")`", open);
    ASSERT_NE(close, std::string::npos) << name;
    EXPECT_EQ(doc.substr(open, close - open), row.argumentNames) << name;
  }
}

TEST(ErrorReference, HasARowForEveryRunTimeErrorCode) {
  const std::string doc = ReadFile(Source("docs/errors.md"));
  int codes = 0;
  for (int code = 1; code < 1000; ++code) {
    std::string_view message = RunErrorMessage(code);
    if (message == "???? ") continue;
    ++codes;
    std::string row = "| " + std::to_string(code) + " | `" + std::string(message) + "` |";
    EXPECT_NE(doc.find(row), std::string::npos) << "docs/errors.md has no row " << row;
  }
  EXPECT_GT(codes, 0);
}

TEST(ErrorReference, HasAnEntryForEveryCompileErrorMessage) {
  const std::string doc = ReadFile(Source("docs/errors.md"));
  // The compiler raises its errors through these calls, each with its message as a literal.
  const std::regex raised(R"re((?:ReportError|Require|RequireName|InheritSpecialMethod|JumpStatement))re"
                          R"re(\s*\([^;]*?"((?:[^"\\]|\\.)*)"\s*\))re");
  std::set<std::string> messages;
  for (const char* dir : {"compiler/frontend", "compiler/codegen"}) {
    for (const auto& entry : fs::directory_iterator(Source(dir))) {
      if (entry.path().extension() != ".cpp") continue;
      std::set<std::string> found = Matches(ReadFile(entry.path()), raised);
      messages.insert(found.begin(), found.end());
    }
  }
  ASSERT_GT(messages.size(), 50u) << "the compiler's messages were not found";
  for (const auto& message : messages) {
    if (message == "RUN" || message == "EVENT" || message == "INIT") continue;  // method names
    EXPECT_NE(doc.find("\n### `" + message + "`\n"), std::string::npos)
        << "docs/errors.md has no entry for \"" << message << "\"";
  }
}

// The names of one syntax group of the Vim file: the words of its "syn keyword GROUP" lines.
std::set<std::string> VimKeywords(const std::string& text, const std::string& group) {
  std::set<std::string> names;
  std::istringstream lines(text);
  std::string line;
  const std::string prefix = "syn keyword " + group + " ";
  while (std::getline(lines, line))
    if (line.rfind(prefix, 0) == 0) {
      std::set<std::string> words = Words(line.substr(prefix.size()));
      names.insert(words.begin(), words.end());
    }
  return names;
}

// The alternatives of the TextMate rule named `scope`: "match": "\\b(A|B|...)\\b".
std::set<std::string> GrammarNames(const std::string& text, const std::string& scope) {
  std::smatch m;
  std::regex rule("\"name\": \"" + scope + "\",\\s*\"match\": \"\\\\\\\\b\\(([^)]*)\\)\\\\\\\\b\"");
  EXPECT_TRUE(std::regex_search(text, m, rule)) << "no rule " << scope;
  return Words(m[1].str());
}

TEST(EditorSupport, LibraryNamesMatchTheInstructionTable) {
  const std::string vim = ReadFile(Source("editors/vim/syntax/zl.vim"));
  const std::string grammar = ReadFile(Source("editors/vscode/syntaxes/zl.tmLanguage.json"));
  EXPECT_EQ(Joined(VimKeywords(vim, "zlLibrary")), Joined(SourceNames(true)));
  EXPECT_EQ(Joined(VimKeywords(vim, "zlMachine")), Joined(SourceNames(false)));
  EXPECT_EQ(Joined(GrammarNames(grammar, "support.function.library.zl")), Joined(SourceNames(true)));
  EXPECT_EQ(Joined(GrammarNames(grammar, "keyword.other.machine.zl")), Joined(SourceNames(false)));
}

}  // namespace
}  // namespace zelk
