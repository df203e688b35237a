/*
 * Exercises the front end's symbol tables through their public calls alone. OwnerTable keeps
 * scoped entries: inner scopes hide outer names, CloseScope drops what its scope added, and fields
 * and arrays take data words in order. OwnerTableList links a table to another so lookups and data
 * words continue along the chain, and NameList keeps names under separate keys up to a fixed
 * capacity. Each test builds fresh tables, so no state is shared between them.
 */
#include <gtest/gtest.h>

#include "compiler/frontend/symbol_table.h"

namespace zelk {
namespace {

TEST(OwnerTable, NewTableKnowsOnlyTheTypeInt) {
  // A new table already holds one entry, so Count starts at 1 and every later count includes it.
  OwnerTable table("class");
  ASSERT_TRUE(table.Lookup("int"));
  EXPECT_EQ(table.Lookup("int")->kind, kSymTypeName);
  // Lookup is case-sensitive: "Int" is a different name.
  EXPECT_FALSE(table.Lookup("Int"));
  EXPECT_EQ(table.Count(), 1);
}

// The level of an entry is the number of scopes open when it was added: two OpenScope calls give
// level 2 for the innermost x.
TEST(OwnerTable, InnerScopesHideAndCloseScopeRestores) {
  OwnerTable table("C");
  table.Add("x", kSymField, 0);
  table.OpenScope();
  table.Add("x", kSymParameter, 2);
  table.OpenScope();
  table.Add("x", kSymLocal, 1);
  EXPECT_EQ(table.Lookup("x")->kind, kSymLocal);
  EXPECT_EQ(table.Lookup("x")->level, 2);
  table.CloseScope();
  EXPECT_EQ(table.Lookup("x")->kind, kSymParameter);
  table.CloseScope();
  EXPECT_EQ(table.Lookup("x")->kind, kSymField);
  EXPECT_EQ(table.BlockLevel(), 0);
}

// Forty nested scopes, each adding one name; closing them innermost first must remove exactly that
// scope's name, leaving only the built-in entry.
TEST(OwnerTable, ScopesNestBeyond32AndStillRestore) {
  OwnerTable table("C");
  for (int i = 0; i < 40; ++i) {
    table.OpenScope();
    table.Add("v" + std::to_string(i), kSymLocal, 1);
  }
  for (int i = 39; i >= 0; --i) {
    EXPECT_TRUE(table.Lookup("v" + std::to_string(i)));
    table.CloseScope();
    EXPECT_FALSE(table.Lookup("v" + std::to_string(i)));
  }
  EXPECT_EQ(table.Count(), 1);
}

// The value passed to Add is ignored for fields and arrays, which take the next data word instead.
// A takes word 0, ReserveData(9) moves the next word from 1 to 10, b takes 10, and 11 is next.
TEST(OwnerTable, FieldsAndArraysTakeDataWords) {
  OwnerTable table("C");
  int a = table.Add("A", kSymArray, 99);
  table.ReserveData(9);
  int b = table.Add("b", kSymField, 99);
  EXPECT_EQ(table.GetEntry(a)->value, 0);
  EXPECT_EQ(table.GetEntry(b)->value, 10);
  EXPECT_EQ(table.NextDataWord(), 11);
}

// AddConstantSlots gives the constant just added two more entries, so T spans t to t+2 and the
// next Add lands at t+3.
TEST(OwnerTable, ConstantSlotsAndCapacity) {
  OwnerTable table("C");
  int t = table.Add("T", kSymConstant, 0);
  ASSERT_TRUE(table.AddConstantSlots(2));
  for (int i = 0; i < 3; ++i) table.SetValue(t + i, i + 1);
  int u = table.Add("U", kSymConstant, 9);
  EXPECT_EQ(u, t + 3);
  EXPECT_EQ(table.GetEntry(t + 2)->value, 3);
  // Count is one past the last entry, so GetEntry there finds nothing.
  EXPECT_FALSE(table.GetEntry(table.Count()));
  table.SetValue(table.Count(), 5);  // ignored
  // A request that cannot fit adds no slots.
  EXPECT_FALSE(table.AddConstantSlots(OwnerTable::kCapacity));
  while (table.Count() < OwnerTable::kCapacity) ASSERT_GE(table.Add("n", kSymConstant, 0), 0);
  // Once Count reaches kCapacity, Add returns -1.
  EXPECT_EQ(table.Add("full", kSymConstant, 0), -1);
}

// Names that share their first 100 characters must still be kept apart.
TEST(OwnerTable, LongNamesStayDistinct) {
  OwnerTable table("C");
  std::string a(100, 'a');
  std::string b = a + "b";
  table.Add(a, kSymConstant, 1);
  table.Add(b, kSymConstant, 2);
  EXPECT_EQ(table.Lookup(a)->value, 1);
  EXPECT_EQ(table.Lookup(b)->value, 2);
}

// Extend names no table; here it links B, the table added last, to A.
TEST(OwnerTableList, ExtendChainsLookupsAndContinuesDataWords) {
  OwnerTableList tables;
  OwnerTable& a = tables.AddTable("class");
  a.SetName("A");
  a.Add("a0", kSymField, 0);
  a.Add("a1", kSymField, 0);
  OwnerTable& b = tables.AddTable("class");
  b.SetName("B");
  tables.Extend(*tables.FindTable("A"));
  int b0 = b.Add("b0", kSymField, 0);
  // A's two fields hold words 0 and 1, so B's first field continues at 2.
  EXPECT_EQ(b.GetEntry(b0)->value, 2);
  std::optional<SymbolInfo> inherited = b.LookupInChain("a0");
  ASSERT_TRUE(inherited);
  EXPECT_EQ(inherited->table->Name(), "A");
  // Lookup searches only the table's own entries; LookupInChain also follows the link to A.
  EXPECT_FALSE(b.Lookup("a0"));
  EXPECT_TRUE(tables.FindMember("B", "b0"));
  EXPECT_FALSE(tables.FindMember("B", "a0"));  // members of the named table only
  EXPECT_FALSE(tables.FindMember("Z", "b0"));
}

// The same name under another key counts as absent.
TEST(NameList, KeysAreSeparateAndCapacityIsKept) {
  NameList names;
  names.Add("x", NameKey::ClassName);
  EXPECT_TRUE(names.Has("x", NameKey::ClassName));
  EXPECT_FALSE(names.Has("x", NameKey::LibraryName));
  // "x" already holds one of the 200 places, so n0 to n198 fill the rest and later names are
  // dropped.
  for (int i = 0; i < 300; ++i) names.Add("n" + std::to_string(i), NameKey::ImportedFile);
  EXPECT_TRUE(names.Has("n198", NameKey::ImportedFile));
  EXPECT_FALSE(names.Has("n199", NameKey::ImportedFile));  // 200 entries held
}

}  // namespace
}  // namespace zelk
