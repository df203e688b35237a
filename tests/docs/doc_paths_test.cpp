// The documents against the tree: every file or folder of the repository that README.md or a
// document of docs/ names must exist. What counts as naming one:
//
//   - the target of a Markdown link or image, [text](TARGET): relative to the document's folder;
//   - a word with a "/" whose first part is a top-level entry of the tree (runtime/vm,
//     docs/zelk.md, ./scripts/test.sh): relative to the tree's root; or an entry of the
//     document's own folder (screenshots/cube.png in docs/): relative to that folder;
//   - NAME.h/.cpp: NAME.h and NAME.cpp, each somewhere in the tree;
//   - any other word with a "/" that ends in a file name with an extension
//     (syntaxes/zl.tmLanguage.json): the end of a path somewhere in the tree.
//
// Everything else with a "/" is not a path of the tree and is not checked: a path outside it
// (/usr/..., ~/..., $XDG_...), a build or run output (build/release/..., out/cube), a user's
// folder (DIR/..., .vscode/...), ordinary text (START/PAUSE, 8/16/32). In a path, "*" matches
// any part of a name, and a part in capitals (NAME, DIR) stands for any name. A .zka or .zkx
// that the tools make (examples/cube.zka) is named rightly when its source is there.
//
// Fenced blocks with an info string (```zl program, ```output, ...) hold program text and
// program output: docs.examples checks those. The tree is the source folder without .git, the
// folders .gitignore keeps out (build/, out/, ...) and any build tree (a CMakeCache.txt).
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zelk {
namespace {

namespace fs = std::filesystem;

// Mentions of files that are not there in a document being rewritten ("docs/NAME.md: PATH"),
// so that they are listed rather than skipped. A mention that has been mended, or the document
// rewritten, fails the test until the entry is taken off this list.
const std::set<std::string> kAwaitingRewrite = {};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Glob(const std::string& pattern, const std::string& path, int flags = FNM_PATHNAME) {
  return fnmatch(pattern.c_str(), path.c_str(), flags) == 0;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream in(path);
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  return parts;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

// A placeholder stands for any name: NAME, DIR, or the NAME of NAME.keys.
bool IsPlaceholder(const std::string& name) {
  const std::string stem = name.substr(0, name.find('.'));
  return stem.size() >= 2 && std::all_of(stem.begin(), stem.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
         }) && std::any_of(stem.begin(), stem.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string WithPlaceholdersAsGlobs(const std::string& path) {
  std::vector<std::string> parts = Split(path);
  for (std::string& part : parts) {
    if (IsPlaceholder(part)) {
      const size_t dot = part.find('.');
      part = "*" + (dot == std::string::npos ? std::string() : part.substr(dot));
    }
  }
  return Join(parts);
}

bool HasExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < name.size() &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

class Tree {
 public:
  explicit Tree(const fs::path& root) : root_(root) {
    ReadIgnoredFolders();
    Walk(root_, "");
  }

  bool IsTopLevel(const std::string& name) const { return topLevel_.count(name) != 0; }
  bool HasExactly(const std::string& path) const { return entries_.count(path) != 0; }

  // Whether a path relative to the root (with globs) names an entry of the tree.
  bool Has(const std::string& path) const {
    std::string p = path;
    while (p.ends_with('/')) p.pop_back();
    if (entries_.count(p) != 0) return true;
    for (const std::string& pattern : {p, WithPlaceholdersAsGlobs(p)}) {
      if (pattern.find('*') == std::string::npos) continue;
      for (const std::string& entry : entries_) {
        if (Glob(pattern, entry)) return true;
      }
    }
    return false;
  }

  // Whether some path of the tree ends with this one.
  bool HasEnding(const std::string& ending) const {
    for (const std::string& pattern : {ending, WithPlaceholdersAsGlobs(ending)}) {
      for (const std::string& entry : entries_) {
        if (entry == pattern || Glob("*/" + pattern, entry, 0) || Glob(pattern, entry, 0)) return true;
      }
    }
    return false;
  }

  // A file the tools make from a source beside it: examples/cube.zka from examples/cube.zl.
  bool HasSourceOf(const std::string& path) const {
    for (const char* made : {".zka", ".zkx"}) {
      if (!path.ends_with(made)) continue;
      const std::string stem = path.substr(0, path.size() - 4);
      return Has(stem + ".zl") || (std::string(made) == ".zkx" && Has(stem + ".zka"));
    }
    return false;
  }

  std::vector<std::string> Documents() const {
    std::vector<std::string> docs{"README.md"};
    for (const std::string& entry : entries_) {
      if (Glob("docs/*.md", entry)) docs.push_back(entry);
    }
    return docs;
  }

  const fs::path& Root() const { return root_; }

 private:
  // The folder patterns of .gitignore ("build/", "/out/", "fuzz/corpus-run/").
  void ReadIgnoredFolders() {
    std::stringstream in(ReadFile(root_ / ".gitignore"));
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#' || line[0] == '!' || !line.ends_with('/')) continue;
      line.pop_back();
      if (line.starts_with('/')) line.erase(0, 1);
      ignored_.push_back(line);
    }
  }

  bool Ignored(const std::string& relative, const std::string& name) const {
    for (const std::string& pattern : ignored_) {
      const bool anchored = pattern.find('/') != std::string::npos;
      if (Glob(pattern, anchored ? relative : name)) return true;
    }
    return false;
  }

  void Walk(const fs::path& folder, const std::string& relative) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      const std::string path = relative.empty() ? name : relative + "/" + name;
      if (entry.is_directory()) {
        if (name == ".git" || Ignored(path, name) || fs::exists(entry.path() / "CMakeCache.txt")) continue;
        Walk(entry.path(), path);
      }
      entries_.insert(path);
      if (relative.empty()) topLevel_.insert(name);
    }
  }

  fs::path root_;
  std::vector<std::string> ignored_;
  std::set<std::string> entries_;
  std::set<std::string> topLevel_;
};

struct Mention {
  int line;
  std::string text;
};

// The words with a "/" and the link targets of a document, outside fenced blocks that have an
// info string.
std::vector<Mention> MentionsIn(const std::string& text, std::vector<Mention>* links) {
  static const std::regex kLink(R"(\]\(([^)\s]+)\))");
  static const std::regex kWord(R"([A-Za-z0-9_.~$*+/-]*/[A-Za-z0-9_.~$*+/-]*)");
  std::vector<Mention> words;
  std::stringstream in(text);
  bool inLabelledBlock = false, inBlock = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.starts_with("```")) {
      if (inBlock) {
        inBlock = inLabelledBlock = false;
      } else {
        inBlock = true;
        inLabelledBlock = line.size() > 3;
      }
      continue;
    }
    if (inLabelledBlock) continue;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), kLink); it != std::sregex_iterator(); ++it) {
      links->push_back({number, (*it)[1].str()});
    }
    for (auto it = std::sregex_iterator(line.begin(), line.end(), kWord); it != std::sregex_iterator(); ++it) {
      std::string word = (*it)[0].str();
      while (!word.empty() && (word.back() == '.' || word.back() == ',')) word.pop_back();
      if (word.find('/') != std::string::npos) words.push_back({number, word});
    }
  }
  return words;
}

// What is wrong with a word's mention of the tree; nothing when it names an entry or is no
// path of the tree.
std::optional<std::string> CheckWord(const Tree& tree, const std::string& docFolder, std::string word) {
  while (word.starts_with("./")) word.erase(0, 2);
  if (word.empty() || word[0] == '/' || word[0] == '~' || word[0] == '$') return std::nullopt;
  const std::vector<std::string> parts = Split(word);
  if (parts.empty() || parts[0].empty()) return std::nullopt;
  const std::string& first = parts[0];
  if (tree.IsTopLevel(first)) {
    if (tree.Has(word) || tree.HasSourceOf(word)) return std::nullopt;
    return "not in the tree";
  }
  const std::string inFolder = docFolder.empty() ? word : docFolder + "/" + word;
  if (!docFolder.empty() && tree.HasExactly(docFolder + "/" + first)) {
    if (tree.Has(inFolder)) return std::nullopt;
    return "not in " + docFolder + "/";
  }
  if (first[0] == '.' || IsPlaceholder(first)) return std::nullopt;
  // NAME.h/.cpp: one file with its other extensions.
  if (parts.size() > 1 && HasExtension(first) &&
      std::all_of(parts.begin() + 1, parts.end(), [](const std::string& p) { return p.starts_with('.'); })) {
    const std::string stem = first.substr(0, first.rfind('.'));
    for (const std::string& part : parts) {
      const std::string file = part.starts_with('.') ? stem + part : part;
      if (!tree.HasEnding(file)) return file + " is nowhere in the tree";
    }
    return std::nullopt;
  }
  if (HasExtension(parts.back()) && !tree.HasEnding(word)) return "no path of the tree ends so";
  return std::nullopt;
}

std::optional<std::string> CheckLink(const Tree& tree, const std::string& docFolder, std::string target) {
  if (target.find("://") != std::string::npos || target.starts_with("mailto:") || target.starts_with('#')) {
    return std::nullopt;
  }
  target = target.substr(0, target.find('#'));
  const fs::path resolved = (fs::path(docFolder) / target).lexically_normal();
  if (tree.Has(resolved.generic_string())) return std::nullopt;
  return "the link leads nowhere (" + resolved.generic_string() + ")";
}

TEST(DocumentPaths, EveryFileTheDocumentsNameExists) {
  const Tree tree{fs::path(ZELK_SOURCE_DIR)};
  std::set<std::string> wrong;                 // "docs/x.md: mention"
  std::string unexpected, awaiting;            // one line a wrong mention, with its place and why
  size_t documents = 0, mentions = 0;
  for (const std::string& doc : tree.Documents()) {
    ++documents;
    const std::string folder = fs::path(doc).parent_path().generic_string();
    std::vector<Mention> links;
    const std::vector<Mention> words = MentionsIn(ReadFile(tree.Root() / doc), &links);
    mentions += links.size() + words.size();
    std::set<std::pair<int, std::string>> seen;
    const auto note = [&](const Mention& m, const std::optional<std::string>& problem) {
      if (!problem || !seen.insert({m.line, m.text}).second) return;
      const std::string key = doc + ": " + m.text;
      wrong.insert(key);
      const std::string line = "  " + doc + ":" + std::to_string(m.line) + ": " + m.text + ": " + *problem + "\n";
      (kAwaitingRewrite.count(key) != 0 ? awaiting : unexpected) += line;
    };
    for (const Mention& m : links) note(m, CheckLink(tree, folder, m.text));
    for (const Mention& m : words) note(m, CheckWord(tree, folder, m.text));
  }
  EXPECT_GT(documents, 10u) << "the documents were not found under " << tree.Root();
  std::cout << documents << " documents, " << mentions << " words with a \"/\" and links looked at\n";

  EXPECT_EQ(unexpected, "") << "documents name files that do not exist:\n" << unexpected;
  std::string mended;
  for (const std::string& key : kAwaitingRewrite) {
    if (wrong.count(key) == 0) mended += "  " + key + "\n";
  }
  EXPECT_EQ(mended, "") << "mended: take these off kAwaitingRewrite:\n" << mended;
  if (!awaiting.empty()) std::cout << "known wrong, awaiting a rewrite:\n" << awaiting;
}

}  // namespace
}  // namespace zelk
