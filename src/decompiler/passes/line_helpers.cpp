#include "decompiler/passes/line_helpers.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/passes/code_words.h"
#include "decompiler/passes/loop_variables.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::passes {

namespace {


bool isGapSentinelText(std::string_view trimmed) { return trimmed == text::lineGapSentinel; }


// Key of a table-constructor entry: "=" (not "==") follows, and the word
// opens an entry (after "{" or ",", or alone at the start of an indented
// line that ends with ",").
bool isConstructorKey(std::string_view line, const detail::CodeWord& w) {
  std::size_t j = w.pos + w.len;
  while (j < line.size() && detail::isBlank(line[j])) ++j;
  if (j >= line.size() || line[j] != '=' || (j + 1 < line.size() && line[j + 1] == '=')) return false;
  if (w.before == '{' || w.before == ',') return true;
  if (line.find_first_not_of(" \t") != w.pos) return false;
  if (line.empty() || line[0] != ' ') return false;
  const std::string_view trimmed = text::trimLineText(line);
  return !trimmed.empty() && trimmed.back() == ',';
}

// Net count of "{" (or of all brackets when allBrackets) opened before pos,
// strings and comments skipped.
int openBracketsBefore(std::string_view line, std::size_t pos, bool allBrackets) {
  int depth = 0;
  for (std::size_t i = 0; i < pos && i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
    } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
      break;
    } else if (c == '{' || (allBrackets && (c == '(' || c == '['))) {
      ++depth;
    } else if (c == '}' || (allBrackets && (c == ')' || c == ']'))) {
      --depth;
    }
  }
  return depth;
}

// A constructor key that a rename must leave alone. Stricter than
// isConstructorKey: after "," the word must sit inside a "{" opened on this
// line (else "a, r4 = 1, 2" is an assignment), and a line-leading entry must
// balance its brackets (else "r4 = f(a," continues a call).
bool isKeyNotRead(std::string_view line, const detail::CodeWord& w) {
  if (!isConstructorKey(line, w)) return false;
  if (w.before == '{') return true;
  if (w.before == ',') return openBracketsBefore(line, w.pos, false) > 0;
  return openBracketsBefore(line, line.size(), true) == 0;
}


bool anyUses(const text::Lines& lines, std::size_t from, std::size_t to, std::string_view name) {
  for (std::size_t j = from; j < to && j < lines.size(); ++j)
    if (identInText(lines[j], name)) return true;
  return false;
}

bool inAny(const std::vector<ShadowRange>& ranges, std::size_t line) {
  return std::any_of(ranges.begin(), ranges.end(), [line](const ShadowRange& r) { return r.contains(line); });
}

std::ptrdiff_t signedIndent(std::string_view line) { return static_cast<std::ptrdiff_t>(text::indentOf(line)); }

// Whether the function enclosing line i (the whole script at depth 0) declares
// fewer than promoteLocalLimit locals at depth n or shallower. The nearest
// function header before i indented below n stands for the function; when
// its body already ended before i, that body alone is counted. Counting
// stops once the limit is reached.
bool hasRoomForLocal(const text::LineDocument& document, std::size_t i, std::size_t n) {
  const text::Lines& lines = document.lines();
  std::size_t locals = 0;
  // Counts the local lines at depth n or shallower in [from, to); false
  // once the limit is reached.
  auto roomIn = [&](std::size_t from, std::size_t to) {
    for (std::size_t j = from; j < to && j < lines.size(); ++j) {
      const std::string_view line = lines[j];
      const std::size_t k = text::indentOf(line);
      if (k <= n && line.substr(k).starts_with("local ") && ++locals >= promoteLocalLimit) return false;
    }
    return true;
  };
  const std::size_t header = n > 0 ? document.lastFunctionHeaderBelow(i, n) : text::LineDocument::none;
  if (header == text::LineDocument::none) return roomIn(0, lines.size());
  if (!roomIn(header + 1, i)) return false;
  const auto bodyIndent = static_cast<std::ptrdiff_t>(document.indent(header) + 4);
  if (document.firstLineBelow(header + 1, bodyIndent) < i) {
    // The header's body ends before i: count that body alone.
    locals = 0;
    return roomIn(header + 1, document.blockEnd(header, bodyIndent));
  }
  return roomIn(i, std::max(i + 1, document.firstLineBelow(i, bodyIndent)));
}

}  // namespace

std::string replaceIdentInLine(std::string_view line, std::string_view oldName, std::string_view newText) {
  if (oldName.empty() || line.find(oldName) == std::string_view::npos) return std::string(line);
  std::string out;
  out.reserve(line.size());
  std::size_t copied = 0;
  detail::forEachCodeWord(line, true, [&](const detail::CodeWord& w) {
    if (!w.field && !w.inParams && line.substr(w.pos, w.len) == oldName && !isKeyNotRead(line, w)) {
      out.append(line, copied, w.pos - copied);
      out += newText;
      copied = w.pos + w.len;
    }
    return false;
  });
  out.append(line, copied, std::string_view::npos);
  return out;
}

bool identInText(std::string_view text, std::string_view name) {
  if (name.empty() || text.find(name) == std::string_view::npos) return false;
  bool found = false;
  detail::forEachCodeWord(text, true, [&](const detail::CodeWord& w) {
    found = !w.field && !w.inParams && text.substr(w.pos, w.len) == name && !isKeyNotRead(text, w);
    return found;
  });
  return found;
}

void reservedWordsOf(std::string_view line, std::string_view prefix, std::string_view stem,
                     std::vector<std::string_view>& into) {
  if (!stem.empty() && line.find(stem) == std::string_view::npos) return;
  detail::forEachCodeWord(line, false, [&](const detail::CodeWord& w) {
    if (w.field) return false;
    const std::string_view word = line.substr(w.pos, w.len);
    if (!stem.empty() && !word.starts_with(stem)) return false;
    if (text::isGeneratedRegName(word, prefix)) return false;
    if (isConstructorKey(line, w)) return false;
    into.push_back(word);
    return false;
  });
}

void collectReservedInto(std::string_view line, std::string_view prefix, std::string_view stem, text::TextSet& reserved) {
  if (!stem.empty() && line.find(stem) == std::string_view::npos) return;
  detail::forEachCodeWord(line, false, [&](const detail::CodeWord& w) {
    if (w.field) return false;
    const std::string_view word = line.substr(w.pos, w.len);
    if (!stem.empty() && !word.starts_with(stem)) return false;
    if (text::isGeneratedRegName(word, prefix)) return false;
    if (isConstructorKey(line, w)) return false;
    if (!reserved.contains(word)) reserved.emplace(word);
    return false;
  });
}

void collectReservedInto(const text::Lines& lines, std::string_view prefix, std::string_view stem, text::TextSet& reserved) {
  for (const std::string& line : lines) collectReservedInto(std::string_view(line), prefix, stem, reserved);
}

text::TextSet collectReserved(const text::Lines& lines, std::string_view prefix) {
  static constexpr std::string_view keywords[] = {"and",   "break", "do",       "else", "elseif", "end",
                                                  "false", "for",   "function", "if",   "in",     "local",
                                                  "nil",   "not",   "or",       "repeat", "return", "then",
                                                  "true",  "until", "while",    "continue"};
  text::TextSet reserved;
  for (std::string_view k : keywords)
    if (bytecode::isLuauKeyword(k)) reserved.emplace(k);
  collectReservedInto(lines, prefix, "", reserved);
  return reserved;
}

bool canPromoteDeadRegAssign(const text::LineDocument& document, std::size_t i, std::size_t n, std::string_view name,
                             std::string_view rhs, bool rhsChecked) {
  const text::Lines& lines = document.lines();
  if (i >= lines.size() || name.empty()) return false;
  // 1. The new value must not read the old one.
  if (!rhsChecked) {
    if (identInText(rhs, name)) return false;
    if (anyUses(lines, i + 1, document.statementEnd(i, n), name)) return false;
  }

  // 2. The declaration at the same depth.
  std::size_t d = lines.size();
  for (std::size_t j = i; j-- > 0;) {
    const std::string& line = lines[j];
    if (isSpacesOnly(line)) continue;
    const std::size_t k = text::indentOf(line);
    if (k > n) continue;
    const std::string_view trimmed = text::trimLineText(line);
    if (k < n) {
      if (isGapSentinelText(trimmed)) continue;
      return false;
    }
    if (text::declaresLocalName(trimmed, name)) {
      d = j;
      break;
    }
  }
  if (d == lines.size()) return false;

  // 3. A bare declaration must have been given a value and read before.
  {
    const std::string_view trimmed = text::trimLineText(lines[d]);
    const std::string_view afterLocal = trimmed.starts_with("local ") ? trimmed.substr(6) : std::string_view{};
    if (afterLocal == name || (afterLocal.starts_with(name) && afterLocal.substr(name.size()) == " = nil")) {
      if (!anyUses(lines, d + 1, i, name)) return false;
    }
  }

  // 4. No closure between them may capture the name.
  std::vector<ShadowRange> shadows;
  std::size_t closureEnd = 0;
  for (std::size_t j = d; j < i; ++j) {
    const std::string& line = lines[j];
    const std::ptrdiff_t m = signedIndent(line);
    if (j < closureEnd) {
      if (line.find(name) == std::string::npos || inAny(shadows, j) || isSpacesOnly(line)) continue;
      const std::string_view v = text::trimLineText(line);
      if (text::declaresLocalName(v, name)) {
        const std::size_t eq = v.find('=');
        if (eq != std::string_view::npos && identInText(v.substr(eq + 1), name)) return false;
        // A local is not in scope in its own initialiser: a function value
        // spread over the next lines still reads the outer name.
        const std::size_t from = text::localFuncDeclaresName(v, name) ? j : document.statementEnd(j, text::indentOf(line));
        shadows.push_back({from, document.blockEnd(j, m)});
        continue;
      }
      if (v.starts_with("for ")) {
        text::Tokenizer tokenizer;
        const text::ForBinding binding = text::forLoopBinding(tokenizer, v, name);
        if (binding.binds) {
          if (binding.readsItself) return false;
          const ForHeaderSpan header = forHeaderSpan(document, j, name);
          if (header.restReads) return false;
          shadows.push_back({j, document.blockEnd(header.last, m + 4)});
          continue;
        }
      }
      if (v.find("function") != std::string_view::npos && text::headerParamsInclude(v, name))
        shadows.push_back({j + 1, document.blockEnd(j, m + 4)});
      if (identInText(v, name)) return false;
      continue;
    }
    if (line.find("function") == std::string::npos || isSpacesOnly(line)) continue;
    const std::string_view v = text::trimLineText(line);
    if (!text::holdsFunctionHeader(v)) continue;
    const std::size_t b = document.blockEnd(j, m + 4);
    if (text::headerParamsInclude(v, name)) shadows.push_back({j + 1, b});
    if (v.find("end") != std::string_view::npos) {
      std::string_view tested = v;
      if (j == d && text::localFuncDeclaresName(v, name)) {
        const std::optional<text::StatementHeader> header = text::statementFunctionHeader(v);
        tested = header ? v.substr(header->header.close + 1) : std::string_view{};
      }
      if (identInText(tested, name)) return false;
    }
    closureEnd = std::max(closureEnd, b);
  }

  // 5. Room for one more local in the enclosing function.
  return hasRoomForLocal(document, i, n);
}

}  // namespace mordwyn::decompiler::passes
