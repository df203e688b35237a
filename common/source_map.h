// Source maps: where each piece of a program came from in the .zl sources. The compiler maps
// .zka line numbers to source places (NAME.zka.map beside NAME.zka); the assembler turns that
// into a map from code addresses (NAME.zkx.map beside NAME.zkx), which a run uses to name the
// source line of a run-time error. docs/zelk-run.md describes the file format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// A source line and the method it belongs to; line 0 means "no source" (the program header).
struct SourcePlace {
  std::string file;
  int line = 0;
  std::string owner;   // the class or library
  std::string method;  // INIT, RUN, EVENT or the method's name
  bool operator==(const SourcePlace&) const = default;
  // "at FILE:LINE in OWNER.METHOD"
  std::string Describe() const;
};

class SourceMap {
 public:
  enum class Keys { ZkaLines, CodeAddresses };

  explicit SourceMap(Keys keys = Keys::ZkaLines) : keys_(keys) {}
  Keys KeyKind() const { return keys_; }

  // Adds a place from `key` on (keys added in increasing order; a repeat of the last place is
  // not stored again).
  void Add(int32_t key, const SourcePlace& place);
  // The place that covers `key`, or null (before the first key, or a place with no source).
  const SourcePlace* Find(int32_t key) const;
  bool Empty() const { return entries_.empty(); }

  // The file text: a first line "zelk-map 1 lines" or "zelk-map 1 addresses", then one line per
  // entry: KEY, LINE, OWNER.METHOD and FILE separated by tabs (the file name last, as it may
  // hold spaces).
  std::string Format() const;
  // Reads the text written by Format; nullopt for anything else.
  static std::optional<SourceMap> Parse(std::string_view text);

 private:
  struct Entry {
    int32_t key;
    SourcePlace place;
  };
  Keys keys_;
  std::vector<Entry> entries_;
};

// The side file of an output: OUTPUT + ".map".
inline std::string SourceMapPathOf(const std::string& outputPath) { return outputPath + ".map"; }

}  // namespace zelk
