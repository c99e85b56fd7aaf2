// Replaces the process-wide table renderer, so it runs in a program of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/error.h"
#include "decompiler/expr/value.h"

namespace mordwyn::decompiler {
namespace {

// The constructor type belongs to the table code; the seam is reached with
// an opaque handle that the stand-in renderer recognises by address only.
int fakeBuilderStorage;
TableBuilder* fakeBuilder() { return reinterpret_cast<TableBuilder*>(&fakeBuilderStorage); }
std::string renderForTest(const TableBuilder& t) { return &t == fakeBuilder() ? "{a = 1}" : "?"; }

TEST(ValueFinish, RendersAnOpenConstructorThroughTheInstalledRenderer) {
  Value plain = newValue("x", 10);
  EXPECT_EQ(plain.finish().Text, "x");

  Value t = newValue("{}", 9);
  t.setTable(std::shared_ptr<TableBuilder>(fakeBuilder(), [](TableBuilder*) {}));
  EXPECT_FALSE(t.pure());
  const TableRenderer installed = setTableRenderer(nullptr);
  EXPECT_THROW((void)t.finish(), InternalFault);
  EXPECT_EQ(setTableRenderer(renderForTest), nullptr);
  Value done = t.finish();
  EXPECT_EQ(done.Text, "{a = 1}");
  EXPECT_FALSE(done.hasTable());
  EXPECT_EQ(t.Text, "{}");  // the receiver keeps its open constructor
  EXPECT_EQ(t.table(), fakeBuilder());
  EXPECT_EQ(setTableRenderer(installed), renderForTest);
}

// A stand-in constructor that only counts its stores.
struct CountingBuilder {
  int stores = 0;
};
TableBuilder* asBuilder(CountingBuilder* b) { return reinterpret_cast<TableBuilder*>(b); }
CountingBuilder& counting(TableBuilder& t) { return *reinterpret_cast<CountingBuilder*>(&t); }
std::shared_ptr<TableBuilder> makeCounting(int stores) {
  auto* b = new CountingBuilder{stores};
  return std::shared_ptr<TableBuilder>(asBuilder(b), [](TableBuilder* t) { delete reinterpret_cast<CountingBuilder*>(t); });
}
std::shared_ptr<TableBuilder> cloneCounting(const TableBuilder& t) {
  return makeCounting(reinterpret_cast<const CountingBuilder*>(&t)->stores);
}

TEST(ValueTable, TheOwnerUpdatesItsConstructorWhileCopiesKeepWhatTheySaw) {
  Value owner = newValue("{}", 9);
  owner.setTable(makeCounting(0));
  const TableBuilder* first = owner.table();
  counting(owner.tableForUpdate()).stores = 1;  // unshared: updated in place, no cloner needed
  EXPECT_EQ(owner.table(), first);

  Value saved = owner;  // a trial keeps a copy of the pending value
  const TableCloner before = setTableCloner(nullptr);
  EXPECT_THROW((void)owner.tableForUpdate(), InternalFault);
  setTableCloner(cloneCounting);
  counting(owner.tableForUpdate()).stores = 2;
  EXPECT_NE(owner.table(), first);
  EXPECT_EQ(reinterpret_cast<const CountingBuilder*>(saved.table())->stores, 1);
  EXPECT_EQ(reinterpret_cast<const CountingBuilder*>(owner.table())->stores, 2);
  EXPECT_THROW((void)newValue("x", 10).tableForUpdate(), InternalFault);
  EXPECT_EQ(setTableCloner(before), cloneCounting);
}

}  // namespace
}  // namespace mordwyn::decompiler
