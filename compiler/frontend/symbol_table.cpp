/*
 * Keeps each owner's symbols in one flat vector that is searched from the newest entry back, so a
 * name added later hides an earlier one of the same spelling. Scopes are marks into that vector:
 * CloseScope cuts the vector back to the last mark. A parent link set by Extend lets LookupInChain
 * fall back to an ancestor table, and Extend also continues the ancestor's data-word numbering.
 * NameList keeps distinct name and key pairs up to a fixed cap.
 */
#include "compiler/frontend/symbol_table.h"

namespace zelk {

OwnerTable::OwnerTable(std::string ownerName) : ownerName_(std::move(ownerName)) {
  // Entry 0 is always the type name "int", so Find resolves it in every table and the first real
  // entry has index 1.
  entries_.push_back(SymbolEntry{"int", kSymTypeName, 0, 0, 0});
}

int OwnerTable::Add(std::string_view name, int kind, int value, int frame) {
  if (Count() >= kCapacity) return -1;
  // The value passed for a field or array is replaced: a table whose counter is at 0 gives its
  // first field word 0 and the next array word 1.
  if (kind == kSymField || kind == kSymArray) value = nextDataWord_++;
  entries_.push_back(SymbolEntry{std::string(name), kind, value, blockLevel_, frame});
  return Count() - 1;
}

int OwnerTable::Find(std::string_view name) const {
  // Searching from the end lets a local in an inner scope shadow a field or outer local of the
  // same name.
  for (int i = Count() - 1; i >= 0; --i) {
    if (entries_[i].name == name) return i;
  }
  return -1;
}

SymbolInfo OwnerTable::InfoOf(int index) const {
  const SymbolEntry& entry = entries_[index];
  return SymbolInfo{entry.kind, entry.value, entry.level, entry.frame, index, this};
}

std::optional<SymbolInfo> OwnerTable::Lookup(std::string_view name) const {
  int index = Find(name);
  if (index < 0) return std::nullopt;
  return InfoOf(index);
}

std::optional<SymbolInfo> OwnerTable::LookupInChain(std::string_view name) const {
  // The own table is searched before each parent in turn, so a name in a derived table hides the
  // ancestor's.
  for (const OwnerTable* table = this; table != nullptr; table = table->parent_) {
    int index = table->Find(name);
    if (index >= 0) return table->InfoOf(index);
  }
  return std::nullopt;
}

std::optional<SymbolInfo> OwnerTable::GetEntry(int index) const {
  if (index < 0 || index >= Count()) return std::nullopt;
  return InfoOf(index);
}

void OwnerTable::AppendVisibleNames(std::vector<std::string_view>& names) const {
  for (const OwnerTable* table = this; table != nullptr; table = table->parent_) {
    for (const SymbolEntry& entry : table->entries_) {
      // Unnamed constant slots are skipped, so a constant array contributes only its name.
      if (!entry.name.empty()) names.push_back(entry.name);
    }
  }
}

void OwnerTable::AppendMemberNames(std::vector<std::string_view>& names) const {
  for (const SymbolEntry& entry : entries_) {
    if (!entry.name.empty() && (entry.kind == kSymConstant || entry.kind == kSymMethod)) names.push_back(entry.name);
  }
}

void OwnerTable::SetValue(int index, int value) {
  if (index >= 0 && index < Count()) entries_[index].value = value;
}

bool OwnerTable::AddConstantSlots(int n) {
  // The check counts the new slots before adding any, so the table is left unchanged on failure:
  // with 1990 entries, n = 10 fails and n = 9 succeeds.
  if (n < 0 || Count() + n >= kCapacity) return false;
  for (int i = 0; i < n; ++i) entries_.push_back(SymbolEntry{"", kSymConstant, 0, blockLevel_, 0});
  return true;
}

void OwnerTable::OpenScope() {
  // The count before the scope opens is the point CloseScope truncates back to.
  scopeMarks_.push_back(Count());
  ++blockLevel_;
}

void OwnerTable::CloseScope() {
  --blockLevel_;
  if (scopeMarks_.empty()) return;
  // Only entries are dropped; nextDataWord_ is not rewound, so data words given out inside the
  // scope stay taken.
  entries_.resize(static_cast<size_t>(scopeMarks_.back()));
  scopeMarks_.pop_back();
}

OwnerTable& OwnerTableList::AddTable(std::string_view name) {
  tables_.push_back(std::make_unique<OwnerTable>(std::string(name)));
  return *tables_.back();
}

OwnerTable* OwnerTableList::FindTable(std::string_view name) {
  for (auto& table : tables_) {
    // The first table added under a name wins over any later one with the same name.
    if (table->Name() == name) return table.get();
  }
  return nullptr;
}

void OwnerTableList::Extend(const OwnerTable& table) {
  // This acts on the most recently added table, so a table must have been added first.
  Current().SetParent(&table);
  Current().SetNextDataWord(table.NextDataWord());
}

std::optional<SymbolInfo> OwnerTableList::FindMember(std::string_view tableName, std::string_view memberName) {
  OwnerTable* table = FindTable(tableName);
  if (table == nullptr) return std::nullopt;
  return table->Lookup(memberName);
}

void NameList::Add(std::string_view name, NameKey key) {
  // A duplicate pair, or any pair once the list holds kCapacity entries, is dropped without
  // notice.
  if (Has(name, key) || static_cast<int>(entries_.size()) >= kCapacity) return;
  entries_.push_back(Entry{std::string(name), key});
}

void NameList::AppendNames(NameKey key, std::vector<std::string_view>& names) const {
  for (const Entry& entry : entries_) {
    if (entry.key == key) names.push_back(entry.name);
  }
}

bool NameList::Has(std::string_view name, NameKey key) const {
  for (const Entry& entry : entries_) {
    if (entry.key == key && entry.name == name) return true;
  }
  return false;
}

}  // namespace zelk
