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
  t.Table = std::shared_ptr<TableBuilder>(fakeBuilder(), [](TableBuilder*) {});
  EXPECT_FALSE(t.pure());
  const TableRenderer installed = setTableRenderer(nullptr);
  EXPECT_THROW((void)t.finish(), InternalFault);
  EXPECT_EQ(setTableRenderer(renderForTest), nullptr);
  Value done = t.finish();
  EXPECT_EQ(done.Text, "{a = 1}");
  EXPECT_EQ(done.Table, nullptr);
  EXPECT_EQ(t.Text, "{}");  // the receiver keeps its open constructor
  EXPECT_NE(t.Table, nullptr);
  EXPECT_EQ(setTableRenderer(installed), renderForTest);
}

}  // namespace
}  // namespace mordwyn::decompiler
