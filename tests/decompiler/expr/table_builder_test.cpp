#include "decompiler/expr/table_builder.h"

#include <gtest/gtest.h>

#include "decompiler/expr/constant_folding.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {
namespace {

tableEntry positional(std::string text, int line = 0) { return {false, "", literalValue(std::move(text)), line}; }
tableEntry labelled(std::string label, std::string text, int line = 0) {
  return {true, std::move(label), literalValue(std::move(text)), line};
}
tableKey strKey(std::string s) { return {"s", std::move(s), 0, false}; }

TEST(TableBuilder, NormalModeLayout) {
  TableBuilder t;
  EXPECT_EQ(t.render(), "{}");
  t.entries = {labelled("a", "1"), labelled("b", "2")};
  EXPECT_EQ(t.render(), "{a = 1, b = 2}");
  t.entries = {positional("1"), positional("2"), positional("3"), positional("4")};
  EXPECT_EQ(t.render(), "{\n    1,\n    2,\n    3,\n    4,\n}");
}

TEST(TableBuilder, HundredBytesStayOnOneLine) {
  for (const auto& [len, oneLine] : {std::pair{100, true}, std::pair{101, false}}) {
    TableBuilder t;
    t.entries = {positional("\"" + std::string(static_cast<std::size_t>(len - 4), 'x') + "\"")};
    const std::string r = t.render();
    EXPECT_EQ(r.find('\n') == std::string::npos, oneLine) << len << ": " << r;
  }
}

TEST(TableBuilder, LastExpandingPositionalIsParenthesised) {
  Value call = newValue("f()", kPrecName);
  call.Expands = true;
  TableBuilder t;
  t.entries = {positional("1"), {false, "", call, 0}};
  EXPECT_EQ(t.render(), "{1, (f())}");
  t.entries = {{true, "x", call, 0}};
  EXPECT_EQ(t.render(), "{x = f()}");
  call.Multi = true;
  t.entries = {{false, "", call, 0}};
  EXPECT_EQ(t.render(), "{f()}");
}

TEST(TableBuilder, LineSpreadAndNextLine) {
  TableBuilder t;
  t.hasLineInfo = true;
  t.openLine = 5;
  t.entries = {labelled("a", "1", 5), labelled("b", "2", 6)};
  EXPECT_NE(t.render().find('\n'), std::string::npos);
  t.entries = {labelled("a", "1", 5), labelled("b", "2", 5)};
  EXPECT_EQ(t.render(), "{a = 1, b = 2}");
  t.openLine = 10;
  t.entries = {labelled("a", "1", 10), labelled("b", "2", 10)};
  t.nextLine = 14;
  EXPECT_NE(t.render().find('\n'), std::string::npos);
  t.nextLine = 13;
  EXPECT_EQ(t.render(), "{a = 1, b = 2}");
}

TEST(TableBuilder, ExactModeGivesRunsWithoutLinesTheirOwn) {
  TableBuilder t;
  t.hasLineInfo = t.exactMode = true;
  t.openLine = 10;
  t.entries = {positional("1", 11), positional("2"), positional("3"), positional("4", 16)};
  const std::string r = t.render();
  for (int line : {11, 12, 14, 16}) {
    const std::string tag = makeExactLineTag(line);
    EXPECT_NE(r.find(tag), std::string::npos) << line << " in\n" << r;
  }
}

TEST(TableBuilder, SlotFillsTheTemplateForwardOnly) {
  TableBuilder t;
  t.entries = {labelled("a", "0"), labelled("b", "0")};
  t.template_ = 2;
  t.addKey(strKey("a"));
  t.addKey(strKey("b"));
  EXPECT_EQ(t.render(), "{a = 0, b = 0}");  // unfilled placeholders stay
  EXPECT_EQ(t.slot("b", strKey("b")), 1);
  t.putAt(1, labelled("b", "2"));
  EXPECT_EQ(t.slot("a", strKey("a")), -1);  // before the cursor, and a known key
  EXPECT_EQ(t.slot("c", strKey("c")), 2);
  t.putAt(2, labelled("c", "3"));
  t.addKey(strKey("c"));
  EXPECT_EQ(t.slot("c", strKey("c")), -1);  // repeated key becomes a statement
  t.closed = true;
  EXPECT_EQ(t.slot("d", strKey("d")), -1);
}

TEST(TableBuilder, FinishRendersThroughTheInstalledHook) {
  installTableHooks();
  Value v = newValue("{}", kPrecAtom);
  auto t = newTableBuilder();
  t->entries = {positional("1")};
  v.setTable(t);
  const Value saved = v;  // a copy taken before a trial translation
  v.tableForUpdate().entries.push_back(positional("2"));
  EXPECT_EQ(v.finish().Text, "{1, 2}");
  EXPECT_EQ(saved.finish().Text, "{1}");
  EXPECT_FALSE(v.finish().hasTable());
}

}  // namespace
}  // namespace mordwyn::decompiler
