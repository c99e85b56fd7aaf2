#include "decompiler/text/reserved_words.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/text/code_words.h"
#include "decompiler/text/line_document.h"
#include "decompiler/text/reserved_snapshot.h"

namespace mordwyn::decompiler::text {
namespace {

// Lines holding "@@" stand for text kept elsewhere.
class AtSigns final : public EmbeddedText {
 public:
  bool embeds(std::string_view line) const override { return line.find("@@") != std::string_view::npos; }
};

std::set<std::string> wordsOf(const Lines& lines, std::size_t from, std::size_t to, const AtSigns& embedded) {
  std::set<std::string> words;
  for (std::size_t li = from; li < to && li < lines.size(); ++li)
    if (!embedded.embeds(lines[li]))
      code_words::forEachReservedWord(lines[li], "r", [&](std::string_view w) { words.emplace(w); });
  return words;
}

// A document edited every way it can be (single lines, batches, removals,
// insertions, replaced ranges) keeps the index as a fresh reading of its
// lines has it, and each mark answers for the words as they stood when it
// was taken, though words came, went and came back since, whether the
// edited lines were read again or searched by the query. Field names,
// register names, constructor keys, strings, comments and embedded lines
// hold no reserved word.
TEST(ReservedWords, TheIndexAndItsMarksAgreeWithReadingsOfTheLines) {
  const Lines pool = {
      "local part = f(r1)",      "if part2 then",          "    print(part, r2)",   "end",
      "t.field = item",          "x = { key = 1, item }",  "    key2 = value,",     "s = \"inString\" -- note",
      "local function go(a, b)", "    return a + b2",      "@@ 3 part hidden",     "",
      "for i, v in pairs(t) do", "    v2 = v2 .. i",       "until item2 == r3",    "self:m(self.k)",
  };
  const AtSigns embedded;
  std::mt19937 random(11);
  for (int round = 0; round < 80; ++round) {
    Lines lines;
    // Long documents edit more lines than a query searches one by one.
    const std::size_t n = 1 + random() % (round % 4 == 0 ? 240 : 16);
    for (std::size_t i = 0; i < n; ++i) lines.push_back(pool[random() % pool.size()]);
    LineDocument doc(lines, "r", &embedded);
    std::vector<std::pair<ReservedWords::Mark, std::set<std::string>>> marks;
    std::set<std::string> asked;
    for (const std::string& line : pool)
      code_words::forEachCodeWord(line, false, [&](const code_words::CodeWord& w) {
        asked.emplace(line.substr(w.pos, w.len));
        return false;
      });
    asked.insert({"absent", "part3"});
    for (int step = 0; step < 12; ++step) {
      const std::string what = "round " + std::to_string(round) + " step " + std::to_string(step);
      if (random() % 3 == 0) {
        marks.emplace_back(doc.reservedWords().mark(doc.lines()), wordsOf(doc.lines(), 0, doc.size(), embedded));
      }
      switch (random() % 5) {
        case 0:
          if (doc.size() > 0) doc.setLine(random() % doc.size(), pool[random() % pool.size()]);
          break;
        case 1: {
          std::vector<std::pair<std::size_t, std::string>> texts;
          for (std::size_t li = 0; li < doc.size(); ++li)
            if (random() % 3 == 0) texts.emplace_back(li, pool[random() % pool.size()]);
          doc.setLines(texts);
          break;
        }
        case 2: {
          std::vector<bool> drop(doc.size(), false);
          for (std::size_t li = 0; li < drop.size(); ++li) drop[li] = random() % 4 == 0;
          doc.removeLines(drop);
          break;
        }
        case 3: {
          std::vector<std::pair<std::size_t, std::string>> inserts;
          for (std::size_t at = 0; at <= doc.size(); ++at)
            while (random() % 5 == 0) inserts.emplace_back(at, pool[random() % pool.size()]);
          std::vector<bool> drop(doc.size(), false);
          if (random() % 2 == 0)
            for (std::size_t li = 0; li < drop.size(); ++li) drop[li] = random() % 4 == 0;
          doc.insertLines(inserts, drop);
          break;
        }
        default: {
          const std::size_t from = doc.size() == 0 ? 0 : random() % doc.size();
          const std::size_t to = from + random() % 3;
          Lines with;
          for (std::size_t k = random() % 3; k > 0; --k) with.push_back(pool[random() % pool.size()]);
          doc.replaceLines(from, to, std::move(with));
          break;
        }
      }
      const ReservedWords& index = doc.reservedWords();
      for (std::size_t from = 0; from <= doc.size(); ++from) {
        const std::size_t to = random() % 3 == 0 ? doc.size() : from + random() % 6;
        const std::set<std::string> expected = wordsOf(doc.lines(), from, to, embedded);
        for (const std::string& word : asked)
          EXPECT_EQ(index.standsIn(doc.lines(), word, from, to), expected.contains(word)) << what << " " << word << " in " << from;
        for (const std::string_view stem : {"part", "v", "it", "zz"}) {
          std::set<std::string> found;
          index.forEachStartingWith(doc.lines(), stem, from, to, [&](std::string_view w) { EXPECT_TRUE(found.emplace(w).second); });
          std::set<std::string> want;
          for (const std::string& w : expected)
            if (w.starts_with(stem)) want.insert(w);
          EXPECT_EQ(found, want) << what << " stem " << stem << " from " << from;
        }
      }
      for (const auto& [mark, stood] : marks)
        for (const std::string& word : asked)
          EXPECT_EQ(index.stoodAt(word, mark), stood.contains(word)) << what << " mark " << mark << " " << word;
    }
  }
}

// A snapshot answers as a reading of its lines when it was taken, whether
// a question searches the text or finds every word indexed (after many
// questions): whole words only (not "par" in "part", but "x" in "2x",
// which walks as a word), code only, embedded lines, register names,
// fields and constructor keys left out; the lines edited after it do not
// count.
TEST(ReservedSnapshot, AnswersAsAReadingOfTheLinesWhenTaken) {
  const Lines pool = {
      "local part = f(r1)",  "x = { key = 1, item }", "    key2 = value,", "s = \"inString\" -- note part9",
      "t.field = 2x + 0xff", "@@ 3 hidden",           "self:m(self.k)",    "until item2 == r3",
      "local a_b = a..b",    "",                      "`t{tmpl}` .. `lit`", "return go(a, b2)",
  };
  const AtSigns embedded;
  const std::vector<std::string> asked = {"part", "par", "art", "r1", "f", "key", "key2", "value", "item", "item2",
                                          "inString", "note", "part9", "field", "x", "xff", "ff", "hidden", "self", "m",
                                          "k", "a_b", "a", "b", "tmpl", "lit", "go", "b2", "absent", "", "a.b", "2x"};
  std::mt19937 random(5);
  for (int round = 0; round < 60; ++round) {
    Lines lines;
    for (std::size_t i = 1 + random() % 30; i > 0; --i) lines.push_back(pool[random() % pool.size()]);
    const std::set<std::string> expected = wordsOf(lines, 0, lines.size(), embedded);
    LineDocument doc(lines, "r", &embedded);
    ReservedSnapshot snapshot(doc.lines(), "r", &embedded);
    for (std::size_t li = 0; li < doc.size(); ++li) doc.setLine(li, "absent = 1");
    // Asked over and over, the later rounds of questions find every word indexed.
    for (int pass = 0; pass < 4; ++pass)
      for (const std::string& word : asked)
        EXPECT_EQ(snapshot.contains(word), expected.contains(word)) << "round " << round << " pass " << pass << " " << word;
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::text
