/*
 * Turns source maps to and from text and looks up which source place covers a key. Add builds the
 * entries in key order, and Find binary-searches them, so keys must arrive in increasing order.
 * Format writes a header line and then one tab-separated line per entry. Parse reads that text
 * back and rejects anything malformed.
 */
#include "common/source_map.h"

#include <algorithm>
#include <charconv>

namespace zelk {
namespace {

constexpr std::string_view kLinesHeader = "zelk-map 1 lines";
constexpr std::string_view kAddressesHeader = "zelk-map 1 addresses";

// Fails on empty text, trailing characters or a value outside int32_t.
bool ParseNumber(std::string_view text, int32_t& value) {
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

std::string SourcePlace::Describe() const {
  return "at " + file + ":" + std::to_string(line) + " in " + owner + "." + method;
}

void SourceMap::Add(int32_t key, const SourcePlace& place) {
  // The earlier key already covers this place: Add(3,P) then Add(7,P) keeps only key 3.
  if (!entries_.empty() && entries_.back().place == place) return;
  // The same key again: the newer place replaces the older one.
  if (!entries_.empty() && entries_.back().key == key) {
    entries_.back().place = place;
    return;
  }
  entries_.push_back({key, place});
}

const SourcePlace* SourceMap::Find(int32_t key) const {
  // Finds the first entry above key; the entry before it covers key. With keys 1, 5 and 9, Find(6)
  // returns key 5's place.
  auto after = std::upper_bound(entries_.begin(), entries_.end(), key,
                                [](int32_t k, const Entry& entry) { return k < entry.key; });
  if (after == entries_.begin()) return nullptr;
  const SourcePlace& place = std::prev(after)->place;
  // A line-0 entry ends the range before it without naming a place.
  return place.line > 0 ? &place : nullptr;
}

std::string SourceMap::Format() const {
  std::string text(keys_ == Keys::ZkaLines ? kLinesHeader : kAddressesHeader);
  text += '\n';
  for (const Entry& entry : entries_) {
    text += std::to_string(entry.key) + '\t' + std::to_string(entry.place.line) + '\t' + entry.place.owner + '.' +
            entry.place.method + '\t' + entry.place.file + '\n';
  }
  return text;
}

std::optional<SourceMap> SourceMap::Parse(std::string_view text) {
  size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view header = text.substr(0, end);
  SourceMap map(header == kAddressesHeader ? Keys::CodeAddresses : Keys::ZkaLines);
  if (header != kLinesHeader && header != kAddressesHeader) return std::nullopt;
  size_t position = end + 1;
  while (position < text.size()) {
    end = text.find('\n', position);
    // Every entry line, the last one included, must end in a newline.
    if (end == std::string_view::npos) return std::nullopt;  // a cut-off file
    std::string_view line = text.substr(position, end - position);
    position = end + 1;
    size_t tab1 = line.find('\t');
    // Once a tab is missing the later positions stay npos, so one check covers all three.
    size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    size_t tab3 = tab2 == std::string_view::npos ? tab2 : line.find('\t', tab2 + 1);
    if (tab3 == std::string_view::npos) return std::nullopt;
    Entry entry;
    int32_t sourceLine = 0;
    if (!ParseNumber(line.substr(0, tab1), entry.key) ||
        !ParseNumber(line.substr(tab1 + 1, tab2 - tab1 - 1), sourceLine) || sourceLine < 0) {
      return std::nullopt;
    }
    // Keys must strictly increase for Find's binary search.
    if (!map.entries_.empty() && entry.key <= map.entries_.back().key) return std::nullopt;
    std::string_view where = line.substr(tab2 + 1, tab3 - tab2 - 1);
    // The last dot splits the field, so the owner may hold dots.
    size_t dot = where.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    entry.place.line = sourceLine;
    entry.place.owner = where.substr(0, dot);
    entry.place.method = where.substr(dot + 1);
    // The file name is everything after the third tab.
    entry.place.file = line.substr(tab3 + 1);
    map.entries_.push_back(std::move(entry));
  }
  return map;
}

}  // namespace zelk
