/*
 * Pins down how a table constructor under assembly becomes text and how keyed stores find their
 * place in it. The first tests fill a builder's entries by hand and read render(), which picks one
 * line or several from entry count, width and line numbers. Two more follow a store: slot() gives
 * its index or refuses with -1, putAt() writes the entry and addKey() records the key. The last
 * test puts a builder inside a Value, where copies share it until one is updated.
 */
#include "decompiler/expr/table_builder.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/error.h"
#include "decompiler/expr/constant_folding.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::expr {
namespace {

TableEntry positional(std::string text, int line = 0) { return {std::nullopt, literalValue(std::move(text)), line}; }
TableEntry labelled(std::string label, std::string text, int line = 0) {
  return {std::move(label), literalValue(std::move(text)), line};
}
TableKey strKey(std::string s) { return {TableKeyKind::string, std::move(s), 0, false}; }

TEST(TableBuilder, NormalModeLayout) {
  TableBuilder t;
  EXPECT_EQ(t.render(), "{}");
  t.entries = {labelled("a", "1"), labelled("b", "2")};
  EXPECT_EQ(t.render(), "{a = 1, b = 2}");
  // Four short positional entries break onto lines although they would fit in one, while three
  // still render as {1, 2, 3} in the last test.
  t.entries = {positional("1"), positional("2"), positional("3"), positional("4")};
  EXPECT_EQ(t.render(), "{\n    1,\n    2,\n    3,\n    4,\n}");
}

TEST(TableBuilder, EntriesOverSeveralLinesIndentTheirFollowingLines) {
  // Each line after the first of an entry moves one step in, its key and
  // the parentheses of a last expanding value included.
  Value call = newValue("f({\n    1,\n})", kPrecName);
  call.expands = true;
  TableBuilder t;
  // The second entry ends in a line break, so its comma lands alone on the next line, indented one
  // step. The parentheses of the third enclose all its lines.
  t.entries = {labelled("inner", "{\n    1,\n    2,\n}"), positional("x\n"), {std::nullopt, call, 0}};
  EXPECT_EQ(t.render(),
            "{\n    inner = {\n        1,\n        2,\n    },\n    x\n    ,\n    (f({\n        1,\n    })),\n}");
}

TEST(TableBuilder, HundredBytesStayOnOneLine) {
  for (const auto& [len, oneLine] : {std::pair{100, true}, std::pair{101, false}}) {
    TableBuilder t;
    // Two quotes and two braces add four characters, so the rendering is len long: 96 x's give 100
    // and stay on one line, 97 give 101 and break.
    t.entries = {positional("\"" + std::string(static_cast<std::size_t>(len - 4), 'x') + "\"")};
    const std::string r = t.render();
    EXPECT_EQ(r.find('\n') == std::string::npos, oneLine) << len << ": " << r;
  }
}

// An expanding value in last position would add all its results, so parentheses cut it to one. A
// labelled entry takes a single value anyway and needs none, and with multi set the value keeps
// its full list and stays bare.
TEST(TableBuilder, LastExpandingPositionalIsParenthesised) {
  Value call = newValue("f()", kPrecName);
  call.expands = true;
  TableBuilder t;
  t.entries = {positional("1"), {std::nullopt, call, 0}};
  EXPECT_EQ(t.render(), "{1, (f())}");
  t.entries = {{"x", call, 0}};
  EXPECT_EQ(t.render(), "{x = f()}");
  call.multi = true;
  t.entries = {{std::nullopt, call, 0}};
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
  // Spread out, two entries take four lines, 10 to 13 with the closing brace, so a next line of 14
  // leaves room and 13 does not.
  t.nextLine = 14;
  EXPECT_NE(t.render().find('\n'), std::string::npos);
  t.nextLine = 13;
  EXPECT_EQ(t.render(), "{a = 1, b = 2}");
}

TEST(TableBuilder, ExactModeGivesRunsWithoutLinesTheirOwn) {
  TableBuilder t;
  t.hasLineInfo = true;
  t.tags = text::ExactLineTags(true, true);
  t.openLine = 10;
  t.entries = {positional("1", 11), positional("2"), positional("3"), positional("4", 16)};
  const std::string r = t.render();
  // No entry was given 12 or 14, so finding those tags shows that render() chose lines between 11
  // and 16 for the two entries without one.
  for (int line : {11, 12, 14, 16}) {
    const std::string tag = text::makeExactLineTag(line);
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
  // The key b is already known too, but its placeholder still lies ahead, so the store gets index
  // 1 instead of a refusal.
  EXPECT_EQ(t.slot("b", strKey("b")), 1);
  t.putAt(1, labelled("b", "2"));
  EXPECT_EQ(t.slot("a", strKey("a")), -1);  // before the cursor, and a known key
  // With a new key and no placeholder left, the index is one past the end, and putAt() appends
  // there.
  EXPECT_EQ(t.slot("c", strKey("c")), 2);
  t.putAt(2, labelled("c", "3"));
  t.addKey(strKey("c"));
  EXPECT_EQ(t.slot("c", strKey("c")), -1);  // repeated key becomes a statement
  t.closed = true;
  EXPECT_EQ(t.slot("d", strKey("d")), -1);
}

TEST(TableBuilder, KnownKeysFollowKeyEquality) {
  // A key already in the constructor keeps a second store of it out; keys
  // differ by kind, text, number and truth value, while 0 and -0 meet, and
  // so do any two NaNs.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    TableKey held, asked;
    bool known;
  };
  const Case cases[] = {
      {"same string", strKey("a"), strKey("a"), true},
      {"other string", strKey("a"), strKey("b"), false},
      {"string and number", strKey("1"), {TableKeyKind::number, "", 1, false}, false},
      {"same number", {TableKeyKind::number, "", 2.5, false}, {TableKeyKind::number, "", 2.5, false}, true},
      {"zero and minus zero", {TableKeyKind::number, "", 0.0, false}, {TableKeyKind::number, "", -0.0, false}, true},
      {"NaN and NaN", {TableKeyKind::number, "", nan, false}, {TableKeyKind::number, "", -nan, false}, true},
      {"NaN and a number", {TableKeyKind::number, "", nan, false}, {TableKeyKind::number, "", 0, false}, false},
      {"true and false", {TableKeyKind::boolean, "", 0, true}, {TableKeyKind::boolean, "", 0, false}, false},
      {"import paths", {TableKeyKind::import, "", 7, false}, {TableKeyKind::import, "", 8, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableBuilder t;
    // Many other keys around it, as in a large constructor.
    for (int i = 0; i < 500; ++i) t.addKey(strKey("k" + std::to_string(i)));
    t.addKey(c.held);
    t.addKey(c.held);
    EXPECT_EQ(t.hasKey(c.asked), c.known);
    // The builder has keys but no entries, so an accepted key gets index 0.
    EXPECT_EQ(t.slot("x", c.asked), c.known ? -1 : 0);
    EXPECT_TRUE(t.hasKey(strKey("k499")));
    EXPECT_FALSE(t.hasKey(strKey("k500")));
  }
}

TEST(ValueTable, FinishRendersTheConstructorAndOnlyTheOwnerSeesLaterEntries) {
  Value plain = newValue("x", kPrecName);
  EXPECT_EQ(plain.finish().text, "x");
  EXPECT_THROW((void)plain.tableForUpdate(), InternalFault);

  Value v = newValue("{}", kPrecAtom);
  auto t = newTableBuilder();
  t->entries = {positional("1")};
  // Moving the builder in leaves v as its sole holder, which the update in place below depends on.
  v.setTable(std::move(t));
  const TableBuilder* first = v.table();
  v.tableForUpdate().entries.push_back(positional("2"));  // unshared: updated in place
  EXPECT_EQ(v.table(), first);

  const Value saved = v;  // a copy taken before a trial translation
  // The copy still holds the same builder, so the third entry goes into a clone and saved stays at
  // two entries.
  v.tableForUpdate().entries.push_back(positional("3"));
  EXPECT_NE(v.table(), first);  // cloned before the change
  EXPECT_EQ(saved.table(), first);
  EXPECT_EQ(v.finish().text, "{1, 2, 3}");
  EXPECT_EQ(saved.finish().text, "{1, 2}");

  const Value done = v.finish();
  EXPECT_FALSE(done.hasTable());
  EXPECT_TRUE(v.hasTable());  // the receiver keeps its open constructor
  EXPECT_EQ(v.text, "{}");

  // Finished in place, a Value that shares its constructor with a copy
  // leaves the copy's open.
  Value inPlace = saved;
  inPlace.finishInPlace();
  EXPECT_EQ(inPlace.text, "{1, 2}");
  EXPECT_FALSE(inPlace.hasTable());
  EXPECT_TRUE(saved.hasTable());
  EXPECT_EQ(saved.text, "{}");
  EXPECT_EQ(saved.finish().text, "{1, 2}");
}

}  // namespace
}  // namespace mordwyn::decompiler::expr
