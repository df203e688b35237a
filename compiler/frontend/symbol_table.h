// Symbol tables: one OwnerTable per class or library (its names, fields, constants, methods
// and, while a method is compiled, its parameters and locals in nested scopes), the list of
// owner tables, and the NameList of imported files, classes and libraries.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

enum SymbolKind : int {
  kSymClassName = 205,
  kSymLibraryName = 206,
  kSymField = 207,
  kSymTypeName = 208,
  kSymMethod = 209,
  kSymConstant = 210,
  kSymParameter = 212,
  kSymLocal = 213,
  kSymArray = 214,
};

struct SymbolEntry {
  std::string name;
  int kind = 0;
  int value = 0;
  int level = 0;
  // Parameters and locals: the frame (counted from 1 = the method body's) that holds the word.
  int frame = 0;
};

struct SymbolInfo {
  int kind = 0;
  int value = 0;
  int level = 0;
  int frame = 0;
  int index = 0;
  const class OwnerTable* table = nullptr;  // the table that holds the entry
};

class OwnerTable {
 public:
  static constexpr int kCapacity = 2000;

  explicit OwnerTable(std::string ownerName);

  // Index of the new entry, or -1 when the table is full. Fields and arrays get the next data
  // word as their value.
  int Add(std::string_view name, int kind, int value, int frame = 0);
  int Find(std::string_view name) const;
  std::optional<SymbolInfo> Lookup(std::string_view name) const;
  std::optional<SymbolInfo> LookupInChain(std::string_view name) const;
  std::optional<SymbolInfo> GetEntry(int index) const;
  // Appends every name visible from this table (its own and its ancestors'), for hints.
  void AppendVisibleNames(std::vector<std::string_view>& names) const;
  // Appends the names of this table's own constants and methods: what `Owner.name` reaches.
  void AppendMemberNames(std::vector<std::string_view>& names) const;
  void SetValue(int index, int value);
  void ReserveData(int n) { nextDataWord_ += n; }
  // Appends n unnamed constants (a constant array's further elements); false when full.
  bool AddConstantSlots(int n);
  void OpenScope();
  void CloseScope();
  void SetName(std::string_view name) { ownerName_ = name; }
  void SetParent(const OwnerTable* parent) { parent_ = parent; }

  const std::string& Name() const { return ownerName_; }
  const OwnerTable* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(entries_.size()); }
  int NextDataWord() const { return nextDataWord_; }
  void SetNextDataWord(int word) { nextDataWord_ = word; }
  int BlockLevel() const { return blockLevel_; }

 private:
  SymbolInfo InfoOf(int index) const;

  std::vector<SymbolEntry> entries_;
  std::vector<int> scopeMarks_;  // unbounded: deep block nesting stays correct
  int nextDataWord_ = 0;
  int blockLevel_ = 0;
  std::string ownerName_;
  const OwnerTable* parent_ = nullptr;
};

class OwnerTableList {
 public:
  OwnerTable& AddTable(std::string_view name);
  OwnerTable* FindTable(std::string_view name);
  OwnerTable& Current() { return *tables_.back(); }
  bool HasCurrent() const { return !tables_.empty(); }
  void Extend(const OwnerTable& table);
  // The member of the first table named tableName (its own entries only).
  std::optional<SymbolInfo> FindMember(std::string_view tableName, std::string_view memberName);
  int Count() const { return static_cast<int>(tables_.size()); }

 private:
  std::vector<std::unique_ptr<OwnerTable>> tables_;
};

enum class NameKey : int { ImportedFile = 0, ClassName = 1, LibraryName = 2 };

class NameList {
 public:
  static constexpr int kCapacity = 200;
  void Add(std::string_view name, NameKey key);
  bool Has(std::string_view name, NameKey key) const;
  void AppendNames(NameKey key, std::vector<std::string_view>& names) const;

 private:
  struct Entry {
    std::string name;
    NameKey key;
  };
  std::vector<Entry> entries_;
};

}  // namespace zelk
