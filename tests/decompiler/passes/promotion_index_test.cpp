// The indexed promotion test against the plain walk, on random programs in
// the decompiler's layout and again after the edits a rename pass makes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/passes/promotion_index.h"

namespace mordwyn::decompiler::passes {
namespace {

text::Lines randomProgram(std::mt19937& rng, bool manyLocals) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto reg = [&] { return "r" + std::to_string(pick(5)); };
  text::Lines lines;
  std::vector<std::string> closers;
  auto pad = [&] { return std::string(closers.size() * 4, ' '); };
  const int statements = 20 + pick(60);
  for (int s = 0; s < statements; ++s) {
    const std::string a = reg();
    const std::string b = reg();
    switch (pick(closers.size() >= 4 ? 15 : 22)) {
      case 0: lines.push_back(pad() + "local " + a + " = f(" + b + ")"); break;
      case 1: lines.push_back(pad() + "local " + a); break;
      case 2: lines.push_back(pad() + a + " = g(" + b + ")"); break;
      case 3: lines.push_back(pad() + a + " = nil"); break;
      case 4: lines.push_back(pad() + "print(" + a + ", \"" + b + "\") -- " + b); break;
      case 5: lines.push_back(pad() + a + " = h()"); break;
      case 6: lines.push_back(pad() + "f(function(" + a + ") return " + b + " end)"); break;
      case 7: lines.push_back(pad() + "local " + a + " = function() return " + b + " end"); break;
      case 8: lines.push_back(pick(2) ? "" : pad() + std::string(text::lineGapSentinel)); break;
      case 9: lines.push_back(pad() + "t." + a + " = " + b + ":" + a + "()"); break;
      case 10: lines.push_back(pad() + "local " + a + ", " + b + " = " + b + ", 1"); break;
      case 11: lines.push_back(pad() + a + " = {"); lines.push_back(pad() + "    k = " + b + ","); lines.push_back(pad() + "}"); break;
      case 12: lines.push_back(pad() + "local function " + a + "(" + b + ") return " + a + "(" + b + ") end"); break;
      case 13:
      case 14:
        if (!closers.empty()) {
          lines.push_back(closers.back());
          closers.pop_back();
        }
        break;
      case 15: lines.push_back(pad() + "if " + a + " then"); closers.push_back(pad() + "end"); break;
      case 16: lines.push_back(pad() + "local " + a + " = function(" + b + ")"); closers.push_back(pad() + "end"); break;
      case 17: lines.push_back(pad() + "for " + a + " = 1, " + b + " do"); closers.push_back(pad() + "end"); break;
      case 18: lines.push_back(pad() + "for _, " + a + " in " + b + " do"); closers.push_back(pad() + "end"); break;
      case 19: lines.push_back(pad() + "local function " + a + "(x)"); closers.push_back(pad() + "end"); break;
      case 20: lines.push_back(pad() + "repeat"); closers.push_back(pad() + "until " + (pick(4) ? a : "f(function() return " + a + " end)")); break;
      default: lines.push_back(pad() + "f(function()"); closers.push_back(pad() + "end)"); break;
    }
    if (manyLocals && s == statements / 2)
      for (int k = 0; k < 185 + pick(10); ++k) lines.push_back(pad() + "local v" + std::to_string(k) + " = " + std::to_string(k));
  }
  while (!closers.empty()) {
    lines.push_back(closers.back());
    closers.pop_back();
  }
  return lines;
}

// Every assignment "rN = value" of the lines, asked both ways.
void expectSameAnswers(const text::LineDocument& document, PromotionIndex& index, const std::string& what) {
  const text::Lines& lines = document.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = trimWhiteSpace(lines[i]);
    const std::size_t eq = t.find(" = ");
    if (eq == std::string_view::npos || t[0] != 'r') continue;
    const std::string name(t.substr(0, eq));
    const std::string_view rhs = t.substr(eq + 3);
    const std::size_t n = text::indentOf(lines[i]);
    for (bool checked : {false, true})
      ASSERT_EQ(index.canPromote(i, n, name, rhs, checked), canPromoteDeadRegAssign(document, i, n, name, rhs, checked))
          << what << " at line " << i << " checked " << checked;
  }
}

std::string joined(const text::Lines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(PromotionIndex, AgreesWithThePlainWalk) {
  std::mt19937 rng(5);
  for (int program = 0; program < 400; ++program) {
    text::LineDocument document(randomProgram(rng, program % 20 == 0), "r");
    const text::Lines& lines = document.lines();
    PromotionIndex index(document);
    expectSameAnswers(document, index, joined(lines));
    // A rename pass's edits, which the index learns from the document: a
    // register renamed in a run of lines, and an assignment turned into a
    // declaration.
    const std::string from = "r" + std::to_string(program % 5);
    const std::size_t start = rng() % lines.size();
    for (std::size_t j = start; j < lines.size() && j < start + 15; ++j)
      document.setLine(j, replaceIdentInLine(lines[j], from, "part"));
    for (std::size_t j = 0; j < lines.size(); ++j) {
      const std::size_t k = text::indentOf(lines[j]);
      const std::string_view t = std::string_view(lines[j]).substr(k);
      if (t.substr(0, 1) == "r" && t.find(" = ") != std::string_view::npos && rng() % 3 == 0)
        document.setLine(j, std::string(k, ' ') + "local " + std::string(t));
    }
    expectSameAnswers(document, index, "edited:\n" + joined(lines));
  }
}

}  // namespace
}  // namespace mordwyn::decompiler::passes
