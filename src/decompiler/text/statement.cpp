#include "decompiler/text/statement.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/masked_bytes.h"
#include "decompiler/text/quoted_literal_scan.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

namespace {

bool isNameByte(char c) { return bytecode::isIdentChar(static_cast<unsigned char>(c)); }
bool isNameStart(char c) { return isNameByte(c) && !(c >= '0' && c <= '9'); }

std::uint32_t at32(std::size_t i) { return static_cast<std::uint32_t>(i); }
TextSpan span(std::size_t begin, std::size_t end) { return {at32(begin), at32(end)}; }

std::size_t skipBlanks(std::string_view t, std::size_t i, std::size_t end) {
  while (i < end && isAsciiSpace(t[i])) ++i;
  return i;
}
std::size_t backBlanks(std::string_view t, std::size_t begin, std::size_t end) {
  while (end > begin && isAsciiSpace(t[end - 1])) --end;
  return end;
}
// [begin, end) without its blanks at both ends.
TextSpan trimmedSpan(std::string_view t, std::size_t begin, std::size_t end) {
  begin = skipBlanks(t, begin, end);
  return span(begin, backBlanks(t, begin, end));
}

// Whether the word "in" stands at i (the caller starts i at a word's start).
bool inWordAt(std::string_view t, std::size_t i, std::size_t end) {
  return i + 2 <= end && t.compare(i, 2, "in") == 0 && (i + 2 == end || !isNameByte(t[i + 2]));
}

// Past a type from i (after its ":"), within [i, end): to the first "," or
// "=" (or the word "in" when `in` is set) outside brackets and quoted
// singletons. Types may hold commas but never "=".
std::size_t typeEnd(std::string_view t, std::size_t i, std::size_t end, bool in) {
  std::size_t depth = 0;
  while (i < end) {
    const char c = t[i];
    if (isQuoteChar(c)) {
      i = std::min(skipQuotedLiteral(t.substr(0, end), i), end);
      continue;
    }
    if (isNameByte(c)) {
      if (in && depth == 0 && inWordAt(t, i, end)) return i;
      while (i < end && isNameByte(t[i])) ++i;
      continue;
    }
    if (c == '(' || c == '{' || c == '[' || c == '<') {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']' || (c == '>' && (i == 0 || t[i - 1] != '-'))) {
      if (depth > 0) --depth;
    } else if (depth == 0 && (c == ',' || c == '=')) {
      return i;
    }
    ++i;
  }
  return end;
}

// The first c at depth 0 outside quoted literals in [i, end), or end.
std::size_t topLevel(std::string_view t, std::size_t i, std::size_t end, char want) {
  std::size_t depth = 0;
  while (i < end) {
    const char c = t[i];
    if (isQuoteChar(c)) {
      i = std::min(skipQuotedLiteral(t.substr(0, end), i), end);
      continue;
    }
    if (depth == 0 && c == want) return i;
    if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == '}' || c == ']') && depth > 0) {
      --depth;
    }
    ++i;
  }
  return end;
}

// The "=" of the first " = " outside quoted literals, after at least one
// byte; npos without one.
std::size_t spacedEquals(std::string_view t) {
  // Most lines hold no "=": each "=" is found at once and its neighbours asked.
  bool spaced = false;
  for (std::size_t at = 0; !spaced && at < t.size();) {
    const void* hit = std::memchr(t.data() + at, '=', t.size() - at);
    if (hit == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
    spaced = at >= 1 && at + 1 < t.size() && t[at - 1] == ' ' && t[at + 1] == ' ';
    ++at;
  }
  if (!spaced) return std::string_view::npos;
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (isQuoteChar(c)) {
      i = skipQuotedLiteral(t, i);
      continue;
    }
    if (c == '=' && i >= 2 && i + 1 < t.size() && t[i - 1] == ' ' && t[i + 1] == ' ') return i;
    ++i;
  }
  return std::string_view::npos;
}

struct OpText {
  std::string_view text;
  CompoundOp op;
};
constexpr std::array<OpText, 8> compoundOps{{{"//=", CompoundOp::idiv},
                                             {"..=", CompoundOp::concat},
                                             {"+=", CompoundOp::add},
                                             {"-=", CompoundOp::sub},
                                             {"*=", CompoundOp::mul},
                                             {"/=", CompoundOp::div},
                                             {"%=", CompoundOp::mod},
                                             {"^=", CompoundOp::pow}}};

// "target op= value" at the top level: the operator's start and kind.
struct FoundOp {
  std::size_t at = std::string_view::npos;
  CompoundOp op = CompoundOp::none;
  std::size_t size = 0;
};
FoundOp compoundOperator(std::string_view t) {
  if (t.find('=') == std::string_view::npos) return {};
  std::size_t depth = 0;
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (isQuoteChar(c)) {
      i = skipQuotedLiteral(t, i);
      continue;
    }
    if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') return {};
    if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == '}' || c == ']') && depth > 0) {
      --depth;
    } else if (depth == 0 && c == '=') {
      // "==", "~=", "<=", ">=" and a lone "=" end the search: no compound
      // assignment has its operator after them.
      for (const OpText& o : compoundOps) {
        const std::size_t from = i + 1 - o.text.size();
        if (i + 1 >= o.text.size() && t.compare(from, o.text.size(), o.text) == 0 && from > 0)
          return {from, o.op, o.text.size()};
      }
      return {};
    }
    ++i;
  }
  return {};
}

StatementKind classify(std::string_view t, bool& assignment) {
  assignment = false;
  if (t.empty()) return StatementKind::blank;
  // The first byte settles most lines; the tests below keep the order in
  // which the kinds are told apart.
  switch (t[0]) {
    case '-':
      if (t == lineGapSentinel) return StatementKind::blank;
      if (startsWith(t, exactLineTagHead)) return StatementKind::marker;
      if (startsWith(t, "--")) return StatementKind::comment;
      break;
    case '@':
    case 'l':
    case 'f': {
      const std::string_view s = stripNativeAttr(t).rest;
      if (startsWith(s, "local function ")) return StatementKind::localFunction;
      if (startsWith(s, "local ")) return StatementKind::local;
      if (startsWith(s, "function ")) return StatementKind::function;
      if (startsWith(t, "for ")) return StatementKind::forHeader;
      break;
    }
    case 'w':
      if (startsWith(t, "while ")) return StatementKind::whileHeader;
      break;
    case 'i':
      if (startsWith(t, "if ")) return StatementKind::ifHeader;
      break;
    case 'e':
      if (startsWith(t, "elseif ")) return StatementKind::elseIf;
      if (t == "else") return StatementKind::elseLine;
      if (isCloseBlock(t)) return StatementKind::endLine;
      break;
    case 'r':
      if (t == "repeat") return StatementKind::repeatLine;
      if (t == "return" || startsWith(t, "return ")) return StatementKind::returnLine;
      break;
    case 'u':
      if (startsUntil(t)) return StatementKind::untilLine;
      break;
    case 'd':
      if (t == "do") return StatementKind::doLine;
      break;
    case '}':
    case ')':
      return StatementKind::closeBracket;
    default:
      break;
  }
  assignment = true;
  return StatementKind::other;
}

// "local" " " names [ "=" value ]: `from` is where the names start.
void readLocal(std::string_view t, std::size_t from, std::size_t end, Statement& s) {
  std::size_t i = from;
  // The names end at the first "=" outside their types.
  while (i < end) {
    const std::size_t stop = statement_detail::itemEnd(t, i, end, true);
    if (stop >= end || t[stop] == '=') {
      i = stop;
      break;
    }
    i = stop + 1;
  }
  s.head = span(from, std::min(i, end));
  if (i < end && t[i] == '=') {
    s.equals = at32(i);
    s.value = trimmedSpan(t, i + 1, end);
  }
}

// "for" blank vars ("=" | "in") range ["do"], as Luau writes a for header.
void readFor(std::string_view t, std::size_t from, std::size_t end, Statement& s) {
  std::size_t i = from + 4;
  std::size_t names = 0;
  const std::size_t headBegin = skipBlanks(t, i, end);
  std::size_t headEnd = headBegin;
  Statement::Loop form = Statement::Loop::none;
  while (form == Statement::Loop::none) {
    i = skipBlanks(t, i, end);
    if (i >= end || !isNameStart(t[i])) return;
    while (i < end && isNameByte(t[i])) ++i;
    ++names;
    headEnd = i;
    i = skipBlanks(t, i, end);
    if (i < end && t[i] == ':') {
      i = typeEnd(t, i + 1, end, true);
      headEnd = backBlanks(t, headBegin, i);
    }
    if (i >= end) return;
    if (t[i] == ',') {
      ++i;
    } else if (t[i] == '=' && (i + 1 == end || t[i + 1] != '=')) {
      form = Statement::Loop::numeric;
      ++i;
    } else if (inWordAt(t, i, end)) {
      form = Statement::Loop::generic;
      i += 2;
    } else {
      return;
    }
  }
  // A numeric loop counts with exactly one variable.
  if (form == Statement::Loop::numeric && names != 1) return;
  const std::size_t start = skipBlanks(t, i, end);
  std::size_t stop = backBlanks(t, start, end);
  if (stop - start > 2 && t.compare(stop - 2, 2, "do") == 0 && !isNameByte(t[stop - 3])) {
    s.headerClosed = true;
    stop = backBlanks(t, start, stop - 2);
  }
  s.loop = form;
  s.head = span(headBegin, headEnd);
  s.value = span(start, stop);
}

// Braces in code: quoted literals (", ' and `, escapes honoured) and a
// comment left out.
std::int32_t braceBalance(std::string_view line) {
  if (line.empty() || (std::memchr(line.data(), '{', line.size()) == nullptr &&
                       std::memchr(line.data(), '}', line.size()) == nullptr))
    return 0;
  std::int64_t delta = 0;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (isQuoteChar(c)) {
      quote = c;
    } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
      break;
    } else if (c == '{') {
      ++delta;
    } else if (c == '}') {
      --delta;
    }
  }
  constexpr std::int64_t bound = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(delta, -bound, bound));
}

// Where the first "--" starts, or the size: each "-" found at once.
std::size_t firstDoubleDash(std::string_view line) {
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  for (const char* p = begin; p < end;) {
    const void* hit = std::memchr(p, '-', static_cast<std::size_t>(end - p));
    if (hit == nullptr) break;
    p = static_cast<const char*>(hit);
    if (end - p < 2) break;
    if (p[1] == '-') return static_cast<std::size_t>(p - begin);
    p += 2;  // the byte after a lone "-" is no "-"
  }
  return line.size();
}

// The last byte of the code as maskStringLiterals leaves it, cut at its
// first "--" and trimmed: a double-quoted string reads as "" and a
// backtick string as "" followed by its interpolations in braces.
char lastCodeByte(std::string_view line) {
  char last = '\0';
  const auto keep = [&last](char c) {
    if (!isAsciiSpace(c)) last = c;
  };
  if (!hasStringLiteral(line)) {
    // The last byte that is no blank before the first "--".
    std::size_t end = firstDoubleDash(line);
    while (end > 0 && isAsciiSpace(line[end - 1])) --end;
    return end > 0 ? line[end - 1] : '\0';
  }
  // The masked text is walked as maskStringLiterals writes it, but only
  // its last byte is kept; a "--" spanning two written bytes counts.
  char previous = '\0';
  if (line.find('`') == std::string_view::npos) {
    // Without a backtick string the masked text is the line with each
    // double-quoted string's contents dropped: walked here without the walk's
    // bookkeeping of interpolations.
    const std::size_t n = line.size();
    std::size_t i = 0;
    while (i < n) {
      const char c = line[i];
      if (c == '"') {
        last = previous = '"';
        ++i;
        while (i < n && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
        ++i;  // the closing quote, or past the end
        continue;
      }
      if (c == '-') {
        if (previous == '-') return last;
      } else if (!isAsciiSpace(c)) {
        last = c;
      } else if (previous == '-') {
        last = '-';
      }
      previous = c;
      ++i;
    }
    return previous == '-' ? '-' : last;
  }
  bool cut = false;
  detail::forEachMaskedByte(line, [&](char c) {
    if (c == '-' && previous == '-') {
      cut = true;
      return false;
    }
    // A "-" is kept only once the byte after it shows it opens no comment.
    if (previous == '-') keep('-');
    previous = c;
    if (c != '-') keep(c);
    return true;
  });
  if (!cut && previous == '-') keep('-');
  return last;
}

}  // namespace

NativeAttrStripped stripNativeAttr(std::string_view line) {
  constexpr std::string_view attr = "@native ";
  if (!line.starts_with(attr)) return {line, false};
  std::string_view rest = line.substr(attr.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return {rest, true};
}

std::string_view compoundOpText(CompoundOp op) {
  for (const OpText& o : compoundOps)
    if (o.op == op) return o.text;
  return {};
}

namespace statement_detail {

std::size_t itemEnd(std::string_view text, std::size_t i, std::size_t end, bool annotated) {
  if (!annotated) return topLevel(text, i, end, ',');
  while (i < end) {
    const char c = text[i];
    if (c == ',' || c == '=') return i;
    if (c == ':') return typeEnd(text, i + 1, end, false);
    if (isQuoteChar(c)) {
      i = std::min(skipQuotedLiteral(text.substr(0, end), i), end);
      continue;
    }
    ++i;
  }
  return end;
}

ListedName listedAt(std::string_view text, std::size_t from, std::size_t to, bool annotated) {
  ListedName out;
  std::size_t nameEnd = to;
  if (annotated) {
    const std::size_t colon = text.substr(from, to - from).find(':');
    if (colon != std::string_view::npos) {
      nameEnd = from + colon;
      out.annotated = true;
      const TextSpan type = trimmedSpan(text, nameEnd + 1, to);
      out.annotation = type.of(text);
    }
  }
  out.span = trimmedSpan(text, from, nameEnd);
  out.name = out.span.of(text);
  return out;
}

}  // namespace statement_detail

std::size_t listedCount(std::string_view, const Statement& s) { return s.listed; }

bool lists(std::string_view text, const Statement& s, std::string_view name) {
  if (s.listed <= 1) return s.listed == 1 && s.firstName.of(text) == name;
  bool found = false;
  forEachListed(text, s, [&](const ListedName& item) { found = found || item.name == name; });
  return found;
}

std::string_view firstListed(std::string_view text, const Statement& s) {
  return s.listed > 0 ? s.firstName.of(text) : std::string_view();
}

std::string_view soleName(std::string_view text, const Statement& s) {
  if (s.kind != StatementKind::local && s.kind != StatementKind::assignment) return {};
  return s.listed == 1 && !s.firstAnnotated ? s.firstName.of(text) : std::string_view();
}

bool plainLocalNames(std::string_view text, const Statement& s) {
  if (s.kind != StatementKind::local) return false;
  bool plain = true;
  forEachListed(text, s, [&](const ListedName& item) {
    plain = plain && !item.annotated && bytecode::isIdentBytes(item.name);
  });
  return plain;
}

namespace {

Statement readParts(std::string_view line, std::string_view trimmed) {
  Statement s;
  if (line.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
    s.kind = StatementKind::other;
    return s;
  }
  const std::size_t begin = trimmed.empty() ? line.size() : static_cast<std::size_t>(trimmed.data() - line.data());
  const std::size_t end = begin + trimmed.size();
  bool mayAssign = false;
  s.kind = classify(trimmed, mayAssign);
  if (s.kind == StatementKind::blank || s.kind == StatementKind::marker) return s;
  s.braces = braceBalance(line);
  s.lastCode = lastCodeByte(line);
  switch (s.kind) {
    case StatementKind::local:
    case StatementKind::localFunction:
    case StatementKind::function: {
      const NativeAttrStripped stripped = stripNativeAttr(trimmed);
      s.native = stripped.hadAttr;
      const std::size_t at = end - stripped.rest.size();
      if (s.kind == StatementKind::local) {
        readLocal(line, at + 6, end, s);
        break;
      }
      const std::size_t keyword = s.kind == StatementKind::localFunction ? at + 6 : at;
      const std::size_t nameBegin = keyword + 9;
      const std::size_t paren = line.substr(0, end).find('(', nameBegin);
      if (paren != std::string_view::npos) s.head = span(nameBegin, paren);
      if (const std::optional<FunctionHeader> h = readFunctionHeader(line.substr(0, end), keyword))
        s.params = span(h->open + 1, h->close);
      break;
    }
    case StatementKind::forHeader:
      readFor(line, begin, end, s);
      break;
    case StatementKind::returnLine:
      s.value = trimmedSpan(line, begin + 6, end);
      break;
    default:
      break;
  }
  if (!mayAssign) return s;
  if (const std::size_t eq = spacedEquals(trimmed); eq != std::string_view::npos) {
    s.kind = StatementKind::assignment;
    s.equals = at32(begin + eq);
    s.head = trimmedSpan(line, begin, begin + eq);
    s.value = trimmedSpan(line, begin + eq + 1, end);
    return s;
  }
  const FoundOp op = compoundOperator(trimmed);
  if (op.op != CompoundOp::none) {
    s.compound = op.op;
    s.head = trimmedSpan(line, begin, begin + op.at);
    s.value = trimmedSpan(line, begin + op.at + op.size, end);
  }
  return s;
}

// The record's count of listed items and its first one.
void noteListed(std::string_view line, Statement& s) {
  forEachListed(line, s, [&](const ListedName& item) {
    if (s.listed++ > 0) return;
    s.firstName = item.span;
    s.firstAnnotated = item.annotated;
    if (!item.annotation.empty()) {
      const auto at = static_cast<std::size_t>(item.annotation.data() - line.data());
      s.firstType = span(at, at + item.annotation.size());
    }
  });
}

}  // namespace

Statement readStatement(std::string_view line) {
  return readStatement(line, trimLineText(line.substr(indentOf(line))));
}

Statement readStatement(std::string_view line, std::string_view trimmed) {
  Statement s = readParts(line, trimmed);
  noteListed(line, s);
  return s;
}

}  // namespace mordwyn::decompiler::text
