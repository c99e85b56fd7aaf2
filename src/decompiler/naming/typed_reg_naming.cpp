#include "decompiler/naming/typed_reg_naming.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/line_helpers_use.h"
#include "decompiler/naming/loop_headers.h"
#include "decompiler/naming/name_candidate.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/param_loop_renaming.h"
#include "decompiler/naming/quoted_literal.h"
#include "decompiler/naming/scoped_names.h"
#include "decompiler/naming/typed_reg_bindings.h"
#include "decompiler/passes/line_helpers.h"
#include "decompiler/text/rhs_names.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t leadingSpaces(std::string_view line) { return text::indentOf(line); }

bool inRanges(const std::vector<passes::ShadowRange>& ranges, std::size_t line) {
  return std::any_of(ranges.begin(), ranges.end(), [line](const passes::ShadowRange& r) { return r.contains(line); });
}

// The line with its text from the first occurrence of `from` on renamed.
void renameFrom(std::string& line, std::string_view from, std::string_view oldName, std::string_view newName) {
  const std::size_t at = line.find(from);
  if (at == std::string::npos) return;
  line = line.substr(0, at) + passes::replaceIdentInLine(std::string_view(line).substr(at), oldName, newName);
}

// The names a "local ..." line (trimmed) declares.
void addLocalNames(std::string_view trimmed, std::string_view typePrefix, text::TextSet& into) {
  const std::string_view rest = trimmed.substr(6);
  if (rest.starts_with("function ")) {
    const std::string_view afterFunction = rest.substr(9);
    const std::size_t open = afterFunction.find('(');
    if (open != std::string_view::npos && open > 0) {
      const std::string_view name = text::trimLineText(afterFunction.substr(0, open));
      if (name.starts_with(typePrefix)) into.emplace(name);
    }
    return;
  }
  for (std::string_view piece : splitCommas(rest.substr(0, rest.find('=')))) {
    const std::string_view name = text::trimLineText(piece.substr(0, piece.find(':')));
    if (!name.empty() && name.starts_with(typePrefix)) into.emplace(name);
  }
}

void addParamNames(std::string_view line, std::string_view typePrefix, text::TextSet& into) {
  for (const std::string& p : text::stripParameters(line).params)
    if (p.starts_with(typePrefix)) into.insert(p);
}

// Where names beginning with a type prefix stand, and the least indent of
// the code lines in any range, for the name allocation of many bindings.
// Renames never change indentation; the stems' lines are kept up to date
// with the names written.
class TypedNameIndex {
 public:
  explicit TypedNameIndex(const text::Lines& lines) : lines_(lines) {
    const std::size_t n = lines.size();
    std::vector<int> level0(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view t = text::trimLineText(lines[i]);
      const bool code = !t.empty() && !t.starts_with("--");
      level0[i] = code ? static_cast<int>(std::min<std::size_t>(leadingSpaces(lines[i]), kNoCode - 1)) : kNoCode;
    }
    table_.push_back(std::move(level0));
    for (std::size_t width = 1; 2 * width <= n; width *= 2) {
      const std::vector<int>& prev = table_.back();
      std::vector<int> next(n - 2 * width + 1);
      for (std::size_t i = 0; i < next.size(); ++i) next[i] = std::min(prev[i], prev[i + width]);
      table_.push_back(std::move(next));
    }
  }

  // The least indent of the code lines in [from, to), or kNoCode.
  std::ptrdiff_t minCodeIndent(std::size_t from, std::size_t to) const {
    if (from >= to) return kNoCode;
    std::size_t level = 0;
    while ((std::size_t{2} << level) <= to - from) ++level;
    const std::size_t width = std::size_t{1} << level;
    return std::min(table_[level][from], table_[level][to - width]);
  }

  const std::set<std::size_t>& stemLines(std::string_view stem) {
    auto it = stems_.find(stem);
    if (it != stems_.end()) return it->second;
    std::set<std::size_t>& lines = stems_[std::string(stem)];
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (contains(lines_[i], stem)) lines.insert(lines.end(), i);
    return lines;
  }

  // Line li now holds the name.
  void noteWritten(std::size_t li, std::string_view name) {
    for (auto& [stem, lines] : stems_)
      if (contains(name, stem)) lines.insert(li);
  }

  static constexpr int kNoCode = 1 << 30;

 private:
  const text::Lines& lines_;
  std::vector<std::vector<int>> table_;
  std::unordered_map<std::string, std::set<std::size_t>, text::TextHash, std::equal_to<>> stems_;
};

// Names of the form KEY + number ("num3", "vec2_0"), split into the key and
// the number; false for any other word or a number no allocation reaches.
bool splitNumberedName(std::string_view word, std::string_view& key, std::size_t& number) {
  std::size_t digits = word.size();
  while (digits > 0 && isDigit(word[digits - 1])) --digits;
  const std::size_t count = word.size() - digits;
  if (count == 0 || digits == 0 || count > 9 || (count > 1 && word[digits] == '0')) return false;
  number = 0;
  for (std::size_t i = digits; i < word.size(); ++i) number = number * 10 + static_cast<std::size_t>(word[i] - '0');
  key = word.substr(0, digits);
  return true;
}

// The numbered names a name allocation can collide with, kept up to date
// while the bindings are renamed in line order:
//  - every line that holds each numbered word (for the uses inside a scope);
//  - the numbered names declared visibly above the current line, by a stack
//    of the code lines no later line is less indented than (the lines the
//    visibility rule accepts), each entry adding its names to its words'
//    counts: local names at the entry's indent, parameters and loop
//    variables one deeper, and only while no later line at the same indent
//    follows. A word is visible to a declaration at indent I when its least
//    count level is at most I; per key a tree over the numbers finds the
//    first number not visible.
class NumberedNames {
 public:
  NumberedNames(const text::Lines& lines, std::string_view registerPrefix)
      : lines_(lines), registerPrefix_(registerPrefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      noteLine(i);
      limit_ += lines[i].size() + 1;
    }
    limit_ = 2 * limit_ + 64;
  }

  // Numbers from here on are not tracked: a search would need more
  // reserved names than the text can hold to reach them.
  std::size_t limit() const { return limit_; }

  // Line li changed; renames only add names to a line.
  void noteLine(std::size_t li) {
    lineWords_.clear();
    passes::reservedWordsOf(lines_[li], registerPrefix_, "", lineWords_);
    for (const std::string_view w : lineWords_) {
      std::string_view key;
      std::size_t number = 0;
      if (!splitNumberedName(w, key, number)) continue;
      auto it = wordLines_.find(w);
      if (it == wordLines_.end()) it = wordLines_.emplace(std::string(w), std::set<std::size_t>{}).first;
      it->second.insert(li);
    }
  }

  // Whether the word stands on a line in [from, to).
  bool usedIn(const std::string& word, std::size_t from, std::size_t to) const {
    auto it = wordLines_.find(word);
    if (it == wordLines_.end()) return false;
    auto at = it->second.lower_bound(from);
    return at != it->second.end() && *at < to;
  }

  // Takes in the lines above `start`; false when `start` lies above lines
  // already taken in (the caller then answers the slow way).
  bool advanceTo(std::size_t start) {
    if (start < taken_) return false;
    ForHeader header;
    for (; taken_ < start; ++taken_) {
      const std::string& line = lines_[taken_];
      const std::string_view t = text::trimLineText(line);
      if (t.empty() || t.starts_with("--")) continue;
      const int k = static_cast<int>(std::min<std::size_t>(leadingSpaces(line), 1 << 29));
      while (!stack_.empty() && stack_.back().indent > k) pop();
      if (!stack_.empty() && stack_.back().indent == k) setHeaders(stack_.back(), false);
      Entry& e = stack_.emplace_back();
      e.indent = k;
      text::TextSet locals, headers;
      if (t.starts_with("local ")) addLocalNames(t, "", locals);
      if (contains(line, "function")) addParamNames(line, "", headers);
      if (t.starts_with("for ") && parseForHeader(t, header))
        for (const std::string& v : header.variables) headers.insert(v);
      // The last line of a loop header over several lines binds the
      // variables its first line names.
      if (const std::size_t first = text::headerFirstLine(lines_, taken_); first != taken_) {
        const std::string_view head = text::trimLineText(lines_[first]);
        if (head.starts_with("for ") && forLineVariables(head, header))
          for (const std::string& v : header.variables) headers.insert(v);
      }
      for (const std::string& w : locals)
        if (const int id = wordId(w); id >= 0) e.locals.push_back(id);
      for (const std::string& w : headers)
        if (const int id = wordId(w); id >= 0) e.headers.push_back(id);
      for (int id : e.locals) count(id, k, +1);
      setHeaders(e, true);
    }
    return true;
  }

  // The first number from `from` on whose name under `key` is not visible
  // at indent `indent`.
  std::size_t firstHidden(const std::string& key, std::size_t from, std::ptrdiff_t indent) const {
    auto it = keys_.find(key);
    if (it == keys_.end()) return from;
    return it->second.firstAbove(from, indent);
  }

 private:
  static constexpr int kHidden = INT_MAX;

  // Least visibility level per number, as a tree of maxima.
  struct LevelTree {
    std::size_t size = 0;  // leaves, a power of two
    std::vector<int> max;  // 2 * size nodes
    void set(std::size_t number, int level) {
      if (number >= size) {
        std::size_t grown = std::max<std::size_t>(16, size);
        while (grown <= number) grown *= 2;
        std::vector<int> leaves(grown, kHidden);
        for (std::size_t i = 0; i < size; ++i) leaves[i] = max[size + i];
        size = grown;
        max.assign(2 * size, kHidden);
        for (std::size_t i = 0; i < size; ++i) max[size + i] = leaves[i];
        for (std::size_t i = size; i-- > 1;) max[i] = std::max(max[2 * i], max[2 * i + 1]);
      }
      std::size_t i = size + number;
      max[i] = level;
      for (i /= 2; i >= 1; i /= 2) max[i] = std::max(max[2 * i], max[2 * i + 1]);
    }
    // The first number >= from whose level is above `indent`.
    std::size_t firstAbove(std::size_t from, std::ptrdiff_t indent) const {
      if (from >= size) return from;
      return descend(1, 0, size, from, indent);
    }
    std::size_t descend(std::size_t node, std::size_t lo, std::size_t hi, std::size_t from,
                        std::ptrdiff_t indent) const {
      if (hi <= from || max[node] <= indent) return hi >= size ? std::max(from, size) : kNone;
      if (hi - lo == 1) return lo;
      const std::size_t mid = (lo + hi) / 2;
      const std::size_t left = descend(2 * node, lo, mid, from, indent);
      if (left != kNone && left < mid) return left;
      return descend(2 * node + 1, mid, hi, from, indent);
    }
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  };

  struct Word {
    std::string key;
    std::size_t number = 0;
    std::map<int, int> levels;  // visibility level -> entries giving it
  };
  struct Entry {
    int indent = 0;
    bool headersCounted = false;
    std::vector<int> locals, headers;
  };

  int wordId(const std::string& w) {
    auto it = wordIds_.find(w);
    if (it != wordIds_.end()) return it->second;
    std::string_view key;
    std::size_t number = 0;
    if (!splitNumberedName(w, key, number) || number >= limit_) return -1;
    const int id = static_cast<int>(words_.size());
    words_.push_back({std::string(key), number, {}});
    wordIds_.emplace(w, id);
    return id;
  }

  void count(int id, int level, int delta) {
    Word& w = words_[static_cast<std::size_t>(id)];
    int& n = w.levels[level];
    n += delta;
    if (n == 0) w.levels.erase(level);
    keys_[w.key].set(w.number, w.levels.empty() ? kHidden : w.levels.begin()->first);
  }

  // Parameters and loop variables count only while their line is the last
  // on the stack at its indent.
  void setHeaders(Entry& e, bool counted) {
    if (e.headersCounted == counted) return;
    e.headersCounted = counted;
    for (int id : e.headers) count(id, e.indent + 1, counted ? +1 : -1);
  }

  void pop() {
    Entry& e = stack_.back();
    for (int id : e.locals) count(id, e.indent, -1);
    setHeaders(e, false);
    stack_.pop_back();
  }

  const text::Lines& lines_;
  std::string registerPrefix_;
  std::unordered_map<std::string, std::set<std::size_t>, text::TextHash, std::equal_to<>> wordLines_;
  std::vector<std::string_view> lineWords_;  // one line's words, reused
  std::unordered_map<std::string, int, text::TextHash, std::equal_to<>> wordIds_;
  std::vector<Word> words_;
  std::unordered_map<std::string, LevelTree, text::TextHash, std::equal_to<>> keys_;
  std::vector<Entry> stack_;
  std::size_t taken_ = 0;
  std::size_t limit_ = 0;
};

// The names declared on the lines above `start` that are visible there: a
// line counts when no code line between it and the declaration is less
// indented than it (nor it deeper than the declaration's level); a less
// indented one encloses the declaration and gives its parameters and loop
// variables too. Only lines holding the prefix can give such names.
void addVisibleNames(const text::Lines& lines, TypedNameIndex& index, std::size_t start, std::ptrdiff_t indent,
                     std::string_view typePrefix, text::TextSet& into) {
  const std::set<std::size_t>& candidates = index.stemLines(typePrefix);
  ForHeader header;
  for (auto it = candidates.lower_bound(start); it != candidates.begin();) {
    const std::size_t j = *--it;
    const std::string& line = lines[j];
    const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(leadingSpaces(line));
    if (static_cast<std::size_t>(k) == line.size()) continue;
    const std::string_view t = text::trimLineText(line);
    if (t.starts_with("--")) continue;  // comments and gap markers say nothing about scopes
    const std::ptrdiff_t threshold = std::min(indent, index.minCodeIndent(j + 1, start));
    if (k > threshold) continue;
    if (k < threshold) {
      if (contains(line, "function")) addParamNames(line, typePrefix, into);
      if (t.starts_with("for ") && parseForHeader(t, header))
        for (const std::string& v : header.variables)
          if (v.starts_with(typePrefix)) into.insert(v);
    } else if (k < indent && t.starts_with("for ") && forLineVariables(t, header)) {
      // A header over several lines encloses what follows its last line.
      const std::size_t last = text::headerLastLine(lines, j, static_cast<std::size_t>(k));
      if (last != j && last < start && index.minCodeIndent(last + 1, start) > k)
        for (const std::string& v : header.variables)
          if (v.starts_with(typePrefix)) into.insert(v);
    }
    if (t.starts_with("local ")) addLocalNames(t, typePrefix, into);
  }
}

std::string allocName(std::string_view typePrefix, const text::Lines& lines, TypedNameIndex& index, std::size_t start,
                      std::size_t end, std::ptrdiff_t indent, bool isParam, std::string_view registerPrefix) {
  if (typePrefix.empty() || !bytecode::isIdentBytes(typePrefix) || start >= lines.size()) return "";
  text::TextSet reserved;
  const std::set<std::size_t>& stemLines = index.stemLines(typePrefix);
  for (auto it = stemLines.lower_bound(start); it != stemLines.end() && *it < end; ++it)
    passes::collectReservedInto(std::string_view(lines[*it]), registerPrefix, typePrefix, reserved);
  if (isParam) addParamNames(lines[start], typePrefix, reserved);
  addVisibleNames(lines, index, start, indent, typePrefix, reserved);
  const bool separated = isDigit(typePrefix.back()) ||
                         text::isGeneratedRegName(std::string(typePrefix) + "0", registerPrefix);
  const std::string stem = std::string(typePrefix) + (separated ? "_" : "");
  // Every candidate but the last one tried is reserved, so this ends
  // within reserved.size() + 1 steps.
  for (std::size_t n = 0;; ++n) {
    std::string candidate = stem + std::to_string(n);
    if (!reserved.contains(candidate) && !bytecode::isLuauKeyword(candidate) &&
        !text::isGeneratedRegName(candidate, registerPrefix))
      return candidate;
    if (n > reserved.size() + 1) return "";
  }
}

// allocName from the numbered-name index: the same first free number, or
// nullopt when only the full reading of the lines can tell.
std::optional<std::string> allocNameIndexed(std::string_view typePrefix, const text::Lines& lines, NumberedNames& names,
                                            std::size_t start, std::size_t end, std::ptrdiff_t indent, bool isParam,
                                            std::string_view registerPrefix) {
  if (typePrefix.empty() || !bytecode::isIdentBytes(typePrefix) || start >= lines.size()) return std::string();
  if (!names.advanceTo(start)) return std::nullopt;
  text::TextSet params;
  if (isParam) addParamNames(lines[start], typePrefix, params);
  const bool separated = isDigit(typePrefix.back()) ||
                         text::isGeneratedRegName(std::string(typePrefix) + "0", registerPrefix);
  const std::string stem = std::string(typePrefix) + (separated ? "_" : "");
  // Every number skipped below is a reserved name, so the full reading's
  // bound on the search (the count of reserved names) is never reached.
  for (std::size_t n = names.firstHidden(stem, 0, indent);; n = names.firstHidden(stem, n + 1, indent)) {
    if (n >= names.limit()) return std::nullopt;
    std::string candidate = stem + std::to_string(n);
    if (params.contains(candidate) || names.usedIn(candidate, start, end)) continue;
    if (bytecode::isLuauKeyword(candidate) || text::isGeneratedRegName(candidate, registerPrefix)) return std::nullopt;
    return candidate;
  }
}

// replaceTypedRegInScope over the lines that may hold the old name (all
// when null); reports each line it changed.
void replaceInScope(text::LineDocument& document, std::size_t from, std::size_t to, std::ptrdiff_t indent,
                    std::string_view oldName, std::string_view newName, const std::vector<std::size_t>* candidates,
                    std::vector<std::size_t>* changed);


bool wordAt(std::string_view line, std::size_t i, std::string_view word) {
  if (line.compare(i, word.size(), word) != 0) return false;
  if (i > 0 && isIdentByteAt(line, i - 1)) return false;
  return !isIdentByteAt(line, i + word.size());
}

// A function header on the line whose parameters include the name: where
// its "function" starts and where its parameter list closes.
struct ShadowingHeader {
  std::size_t start = std::string_view::npos;
  std::size_t open = 0;
  std::size_t close = 0;
};
ShadowingHeader findShadowingHeader(std::string_view line, std::string_view name) {
  for (std::size_t i = 0; i < line.size();) {
    if (isQuoteChar(line[i])) {
      i = skipQuotedLiteral(line, i);
      continue;
    }
    if (!wordAt(line, i, "function")) {
      ++i;
      continue;
    }
    const std::size_t open = line.find('(', i + 8);
    if (open == std::string_view::npos) break;
    const std::size_t close = line.find(')', open);
    if (close == std::string_view::npos) break;
    text::TextSet params;
    text::extractParamNames(line.substr(open + 1, close - open - 1), params);
    if (params.contains(name)) return {i, open, close};
    i += 8;
  }
  return {};
}

// The index just past the "end" closing a function body that opens at
// `from`, on the same line; npos when the body goes on below.
std::size_t oneLineBodyEnd(std::string_view line, std::size_t from) {
  int depth = 1;
  for (std::size_t i = from; i < line.size();) {
    if (isQuoteChar(line[i])) {
      i = skipQuotedLiteral(line, i);
      continue;
    }
    if (!isIdentByteAt(line, i) || (i > 0 && isIdentByteAt(line, i - 1))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (isIdentByteAt(line, j)) ++j;
    const std::string_view word = line.substr(i, j - i);
    if (word == "function" || word == "do" || word == "if" || word == "repeat") {
      ++depth;
    } else if ((word == "end" || word == "until") && --depth == 0) {
      return j;
    }
    i = j;
  }
  return std::string_view::npos;
}

// Renames the line except inside functions whose parameters redeclare the
// name: their bodies, when they sit on this line, keep it. The name of a
// function statement (`function t.f(t)`) is outside its own parameters.
std::string renameOutsideShadowingFunctions(std::string_view line, std::string_view oldName,
                                            std::string_view newName) {
  std::string out;
  while (true) {
    const ShadowingHeader h = findShadowingHeader(line, oldName);
    if (h.start == std::string_view::npos) return out + passes::replaceIdentInLine(line, oldName, newName);
    out += passes::replaceIdentInLine(line.substr(0, h.start), oldName, newName);
    const std::size_t nameStart = h.start + 8;
    out += line.substr(h.start, 8);
    // `local function f(...)` declares its name; any other header assigns it.
    const std::string_view name = line.substr(nameStart, h.open - nameStart);
    if (line.substr(0, h.start).ends_with("local "))
      out += name;
    else
      out += passes::replaceIdentInLine(name, oldName, newName);
    const std::size_t end = oneLineBodyEnd(line, h.close + 1);
    if (end == std::string_view::npos) return out + std::string(line.substr(h.open));
    out += line.substr(h.open, end - h.open);
    line = line.substr(end);
  }
}

// Renames the line from `at` on, outside functions whose parameters
// redeclare the name; true when such a function's body goes on below the
// line (its lines up to the closing "end" keep the name too).
bool renameValueFrom(std::string& line, std::size_t at, std::string_view oldName, std::string_view newName) {
  const std::string value = line.substr(at);
  const ShadowingHeader h = findShadowingHeader(value, oldName);
  const bool bodyBelow =
      h.start != std::string_view::npos && oneLineBodyEnd(value, h.close + 1) == std::string_view::npos;
  line = line.substr(0, at) + renameOutsideShadowingFunctions(value, oldName, newName);
  return bodyBelow;
}

// Pieces of a parameter list at its top-level commas; (), [] and {} nest.
std::vector<std::string_view> splitParamPieces(std::string_view text) { return text::splitTopLevelCommas(text); }

class TypedRegRenamer {
 public:
  TypedRegRenamer(text::LineDocument& document, const TypedRegBindings& bindings)
      : document_(document),
        lines_(document.lines()),
        prefix_(document.prefix()),
        bindings_(bindings) {}

  void run() {
    for (const TypedRegBinding& b : bindings_.list) {
      changed_.clear();
      const std::string newName = renameBinding(b);
      if (newName.empty()) continue;
      changed_.push_back(b.declLine);
      for (std::size_t li : changed_) {
        index_->noteWritten(li, newName);
        names_->noteLine(li);
      }
    }
  }

 private:
  // Renames within the binding's scope, over the lines that may hold it.
  void scoped(std::size_t from, std::size_t to, const TypedRegBinding& b, std::string_view newName) {
    replaceInScope(document_, from, to, b.indent, b.name, newName, document_.words().listOf(b.name), &changed_);
  }

  // The new name, or "" when the binding keeps its name.
  std::string renameBinding(const TypedRegBinding& b) {
    if (b.shadowOnly || !text::isGeneratedRegName(b.name, prefix_)) return "";
    if (b.isParam && b.hasUnknownAssign) return "";
    const std::string typePrefix = typeNamePrefix(bindings_.types[b.id]);
    if (typePrefix.empty()) return "";

    std::size_t scopeEnd = std::min(b.scopeEnd, lines_.size());
    std::ptrdiff_t redeclaring = -1;
    if (!b.isParam) {
      const std::size_t from =
          b.isLocalFunc ? b.declLine + 1 : document_.statementEnd(b.declLine, static_cast<std::size_t>(b.indent));
      visitLines(document_.words().listOf(b.name), from, scopeEnd, [&](std::size_t j) {
        const std::string_view t = text::trimLineText(lines_[j]);
        if (t.empty() || static_cast<std::ptrdiff_t>(leadingSpaces(lines_[j])) != b.indent) return true;
        if (!text::localDeclaresName(t, b.name) && !text::localFuncDeclaresName(t, b.name)) return true;
        scopeEnd = j;
        const std::string_view rest = text::stripNativeAttr(t).rest;
        if (!rest.starts_with("local function ") && contains(t, "=")) redeclaring = static_cast<std::ptrdiff_t>(j);
        return false;
      });
    }
    std::optional<std::string> indexed =
        allocNameIndexed(typePrefix, lines_, names(), b.declLine, scopeEnd, b.indent, b.isParam, prefix_);
    const std::string newName = indexed ? std::move(*indexed)
                                        : allocName(typePrefix, lines_, *index_, b.declLine, scopeEnd, b.indent,
                                                    b.isParam, prefix_);
    if (newName.empty() || newName == b.name) return "";

    if (b.isParam) return renameParam(b, scopeEnd, newName) ? newName : "";
    const std::string& decl = lines_[b.declLine];
    if (b.isLocalFunc) {
      const std::string head = std::string(static_cast<std::size_t>(b.indent), ' ') + "local function " + b.name;
      if (!decl.starts_with(head)) return "";
      document_.setLine(b.declLine, std::string(static_cast<std::size_t>(b.indent), ' ') + "local function " + newName +
                                        decl.substr(head.size()));
      if (!text::stripParameters(decl).params.contains(b.name)) {
        scoped(b.declLine + 1, scopeEnd, b, newName);
      } else {
        // A parameter of the same name owns the body; the uses after the
        // function still mean the function.
        const std::size_t bodyEnd = document_.blockEnd(b.declLine, b.indent + 4);
        scoped(bodyEnd, scopeEnd, b, newName);
      }
    } else {
      const std::size_t eq = decl.find('=');
      std::size_t nameEnd = b.bare ? decl.size() : eq;
      if (!b.bare && eq == std::string::npos) return "";
      nameEnd = std::min(nameEnd, decl.substr(0, nameEnd).find(':'));
      document_.setLine(b.declLine, passes::replaceIdentInLine(std::string_view(decl).substr(0, nameEnd), b.name, newName) +
                                        decl.substr(nameEnd));
      scoped(document_.statementEnd(b.declLine, static_cast<std::size_t>(b.indent)), scopeEnd, b, newName);
    }
    if (redeclaring >= 0) renameRedeclaringValue(static_cast<std::size_t>(redeclaring), b, newName);
    return newName;
  }

  // The value of a same-level redeclaration still reads the variable, on
  // its own line and on the continuation lines of a multi-line value.
  // A function in the value whose parameter has the same name owns its
  // body, on this line and, when the body goes on below, down to its end.
  void renameRedeclaringValue(std::size_t line, const TypedRegBinding& b, std::string_view newName) {
    const std::size_t at = lines_[line].find('=');
    if (at == std::string::npos) return;
    std::string text = lines_[line];
    const bool bodyBelow = renameValueFrom(text, at, b.name, newName);
    document_.setLine(line, std::move(text));
    changed_.push_back(line);
    const std::size_t from = bodyBelow ? document_.blockEnd(line, b.indent + 4) : line + 1;
    scoped(from, document_.statementEnd(line, static_cast<std::size_t>(b.indent)), b, newName);
  }

  bool renameParam(const TypedRegBinding& b, std::size_t scopeEnd, std::string_view newName) {
    const std::string& header = lines_[b.declLine];
    const ParamParens parens = findFuncParamParens(header);
    if (parens.open < 0 || parens.close <= parens.open) return false;
    const std::size_t open = static_cast<std::size_t>(parens.open), close = static_cast<std::size_t>(parens.close);
    std::vector<std::string> pieces;
    bool replaced = false;
    for (std::string_view piece : splitParamPieces(std::string_view(header).substr(open + 1, close - open - 1))) {
      const std::size_t colon = piece.find(':');
      const std::string_view name = text::trimLineText(piece.substr(0, colon));
      const std::string_view annotation =
          colon == std::string_view::npos ? std::string_view() : text::trimLineText(piece.substr(colon + 1));
      if (!replaced && name == b.name) {
        replaced = true;
        pieces.push_back(std::string(newName) + (annotation.empty() ? "" : ": " + std::string(annotation)));
      } else {
        pieces.emplace_back(piece);
      }
    }
    if (!replaced) return false;
    std::string joined;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (k > 0) joined += ", ";
      joined += pieces[k];
    }
    document_.setLine(b.declLine, header.substr(0, open + 1) + joined + header.substr(close));
    scoped(b.scopeStart, scopeEnd, b, newName);
    return true;
  }

  text::LineDocument& document_;
  const text::Lines& lines_;
  std::string_view prefix_;
  const TypedRegBindings& bindings_;
  // Built at the first name allocation: no line is renamed before it.
  NumberedNames& names() {
    if (!names_) {
      index_.emplace(lines_);
      names_.emplace(lines_, prefix_);
    }
    return *names_;
  }
  std::optional<TypedNameIndex> index_;
  std::optional<NumberedNames> names_;
  std::vector<std::size_t> changed_;
};

}  // namespace

std::string namedTypePrefix(std::string_view name) {
  if (name.empty()) return "";
  if (name.starts_with("Enum.")) {
    const std::string_view rest = name.substr(5);
    if (!rest.empty()) {
      std::string camel = text::lowerCamel(rest);
      if (bytecode::isIdentBytes(camel)) return camel;
    }
    return "enum";
  }
  struct Fixed {
    std::string_view name, prefix;
  };
  static constexpr Fixed fixed[] = {
      {"Enum", "enum"},           {"EnumItem", "enum"},         {"UDim", "udim"},
      {"UDim2", "udim"},          {"CFrame", "cframe"},         {"Color3", "color"},
      {"BrickColor", "color"},    {"buffer", "buf"},            {"Region3", "region"},
      {"Region3int16", "region"}, {"Vector2", "vec"},           {"Vector3", "vec"},
      {"Vector2int16", "vec"},    {"Vector3int16", "vec"},      {"RBXScriptSignal", "signal"},
      {"RBXScriptConnection", "conn"},
  };
  for (const Fixed& f : fixed)
    if (name == f.name) return std::string(f.prefix);
  std::string camel = text::lowerCamel(name);
  return bytecode::isIdentBytes(camel) ? camel : std::string();
}

std::string typeNamePrefix(const types::InferredType& type) {
  switch (type.kind) {
    case types::TypeKind::Boolean: return "bool";
    case types::TypeKind::Number: return "num";
    case types::TypeKind::String: return "str";
    case types::TypeKind::Table: return "tbl";
    case types::TypeKind::Function: return "func";
    case types::TypeKind::Thread: return "thread";
    case types::TypeKind::Vector: return "vec";
    case types::TypeKind::Named: return namedTypePrefix(type.name);
    case types::TypeKind::None:
    case types::TypeKind::Nil:
    case types::TypeKind::Any: return "";
  }
  return "";
}

std::string allocTypedRegName(std::string_view typePrefix, const text::Lines& lines, std::size_t start, std::size_t end,
                              std::ptrdiff_t indent, bool isParam, std::string_view registerPrefix) {
  TypedNameIndex index(lines);
  return allocName(typePrefix, lines, index, start, std::min(end, lines.size()), indent, isParam, registerPrefix);
}

namespace {

void replaceInScope(text::LineDocument& document, std::size_t from, std::size_t to, std::ptrdiff_t indent,
                    std::string_view oldName, std::string_view newName, const std::vector<std::size_t>* candidates,
                    std::vector<std::size_t>* changed) {
  const text::Lines& lines = document.lines();
  std::vector<passes::ShadowRange> shadows;
  ForHeader header;
  to = std::min(to, lines.size());
  auto write = [&](std::size_t li, std::string text) {
    document.setLine(li, std::move(text));
    if (changed != nullptr) changed->push_back(li);
  };
  visitLines(candidates, from, to, [&](std::size_t li) {
    const std::string& line = lines[li];
    if (inRanges(shadows, li) || !contains(line, oldName)) return true;
    const std::string_view t = text::trimLineText(line);
    if (t.empty()) return true;
    const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(leadingSpaces(line));
    if (j > indent && text::localFuncDeclaresName(t, oldName)) {
      shadows.push_back({li, document.blockEnd(li, j)});
      return true;
    }
    if (j > indent && text::localDeclaresName(t, oldName)) {
      // The value still reads the outer variable, continuation lines
      // included; the inner name starts after the statement.
      // The continuation lines are walked like any other line.
      const std::size_t at = line.find('=');
      std::string text = line;
      if (at != std::string::npos && renameValueFrom(text, at, oldName, newName))
        shadows.push_back({li + 1, document.blockEnd(li, j + 4)});
      const std::size_t valueEnd = document.statementEnd(li, static_cast<std::size_t>(j));
      shadows.push_back({std::max(valueEnd, li + 1), document.blockEnd(li, j)});
      write(li, std::move(text));
      return true;
    }
    if (t.starts_with("for ") && forLineVariables(t, header) &&
        std::find(header.variables.begin(), header.variables.end(), oldName) != header.variables.end()) {
      std::string text = line;
      renameFrom(text, header.generic ? " in " : " = ", oldName, newName);
      // The header's later lines are its range and read the outer name.
      const std::size_t last = text::headerLastLine(lines, li, static_cast<std::size_t>(j));
      shadows.push_back({last + 1, document.blockEnd(last, j + 4)});
      write(li, std::move(text));
      return true;
    }
    if (text::stripParameters(line).params.contains(oldName)) {
      shadows.push_back({li + 1, document.blockEnd(li, j + 4)});
      write(li, renameOutsideShadowingFunctions(line, oldName, newName));
      return true;
    }
    write(li, passes::replaceIdentInLine(line, oldName, newName));
    return true;
  });
}

}  // namespace

void replaceTypedRegInScope(text::Lines& lines, std::size_t from, std::size_t to, std::ptrdiff_t indent,
                            std::string_view oldName, std::string_view newName) {
  text::LineDocument document(std::move(lines));
  replaceInScope(document, from, to, indent, oldName, newName, nullptr, nullptr);
  lines = document.take();
}

text::Lines renameTypedRegisters(text::Lines lines, std::string_view prefix, const types::ExternalTypeDetector* detector) {
  if (lines.empty() || prefix.empty()) return lines;
  text::LineDocument document(std::move(lines), prefix);
  const TypedRegBindings bindings = collectTypedRegBindings(document, detector);
  if (!bindings.list.empty()) TypedRegRenamer(document, bindings).run();
  return document.take();
}

}  // namespace mordwyn::decompiler::naming
