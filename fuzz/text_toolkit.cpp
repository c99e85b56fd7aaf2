// The line model and text toolkit on arbitrary bytes: nothing may fail or
// read out of bounds, and the first free use of a name must not depend on
// which other names are asked about (single-name scans take a shortcut that
// larger name sets do not).
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "decompiler/text/line_document.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/rhs_names.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/statement.h"
#include "decompiler/text/statement_toolkit.h"
#include "fuzz_lines.h"

using namespace mordwyn::decompiler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const text::Lines lines = fuzzLines(input);

  (void)text::singleRealLine(lines);
  (void)text::minTargetLineInLines(lines);
  (void)text::peelLeadingExactTag(lines);
  const text::Lines stripped = text::stripLineGapSentinels(lines);
  (void)text::indentLines(stripped);

  // The document's extents stay within the lines and move forward.
  const text::LineDocument document(lines);
  text::TextSet names;
  std::vector<std::string> toks;
  const auto inside = [](std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const text::ExactLineTag tag = text::parseExactLineTag(line);
    if (tag && text::parseExactLineTag(text::makeExactLineTag(*tag)) != tag) std::abort();
    (void)text::isLineSentinel(line);
    (void)text::statementStart(line);
    (void)text::maskStringLiterals(line);
    (void)text::stripParameters(line);
    // Every header's spans lie within the line, in order.
    std::size_t after = 0;
    text::forEachFunctionHeader(line, [&](const text::FunctionHeader& h) {
      if (h.keyword < after || h.nameBegin > h.nameEnd || h.nameEnd > h.open || h.open >= h.close ||
          h.close >= line.size())
        std::abort();
      after = h.close + 1;
      const std::size_t bodyEnd = text::functionBodyEnd(line, after);
      if (bodyEnd != std::string_view::npos && (bodyEnd <= after || bodyEnd > line.size())) std::abort();
    });
    (void)text::statementFunctionHeader(text::trimLineText(line));
    const std::size_t end = document.statementEnd(i, document.indent(i));
    if (end <= i || end > lines.size()) std::abort();
    const std::size_t last = document.headerLastLine(i);
    if (last < i || last >= lines.size()) std::abort();
    if (document.headerFirstLine(i) > i) std::abort();
    const std::size_t blockEnd = document.blockEnd(i, static_cast<std::ptrdiff_t>(document.indent(i)));
    if (blockEnd <= i || blockEnd > lines.size()) std::abort();
    // The statement record's spans lie within the line, and so do the
    // names it lists; it reads the line as readStatement does.
    const text::Statement& s = document.statement(i);
    for (const text::TextSpan span : {s.head, s.value, s.params})
      if (!span.empty() && span.end > line.size()) std::abort();
    text::forEachListed(line, s, [&](const text::ListedName& v) {
      if ((!v.name.empty() && !inside(v.name, line)) || (!v.annotation.empty() && !inside(v.annotation, line)) ||
          v.span.of(line) != v.name)
        std::abort();
    });
    if (s.loop != text::Statement::Loop::none && text::listedCount(line, s) == 0) std::abort();
    if (text::readStatement(line).kind != s.kind) std::abort();
    text::tokenizeInto(line, toks);
    for (const auto& t : toks) {
      if (names.size() < 8 && !t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) names.insert(t);
      (void)text::lowerCamel(t);
    }
  }
  (void)text::loopScopes(lines, names);

  const text::FirstUses all = text::mentions(lines, names);
  for (const auto& name : names) {
    const text::FirstUses one = text::mentions(lines, text::TextSet{name});
    const auto a = all.find(name);
    const auto b = one.find(name);
    if ((a == all.end()) != (b == one.end())) std::abort();
    if (a != all.end() && (a->second != b->second || a->second >= lines.size())) std::abort();
  }

  (void)text::inferNameFromRHS(input);
  (void)text::sanitizeScriptName(input);
  return 0;
}
