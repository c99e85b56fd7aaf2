#include "decompiler/passes/declare_locals.h"

#include <algorithm>
#include <optional>
#include <span>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/text/statement.h"

namespace mordwyn::decompiler::passes {

namespace {


std::string_view trimRightControl(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Shorter names first, then byte order: r2, r9, r10, r11.
bool declarationOrder(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// A name waiting for its declaration, by the statement that first uses it.
struct AnchoredName {
  std::size_t anchor = 0;
  std::string_view name;
};

// The tokens of an extent's lines, marker lines skipped, one line at a time.
// A token stays valid until the next one is asked for.
class ExtentTokens {
 public:
  explicit ExtentTokens(std::span<const std::string> lines) : lines_(lines) {}

  std::optional<std::string_view> next() {
    while (line_ == nullptr || at_ >= line_->size()) {
      if (index_ >= lines_.size()) return std::nullopt;
      const std::string& line = lines_[index_++];
      line_ = text::isLineSentinel(line) ? nullptr : &tokenizer_.tokenize(line);
      at_ = 0;
    }
    return (*line_)[at_++];
  }

 private:
  std::span<const std::string> lines_;
  std::size_t index_ = 0;
  const std::vector<std::string_view>* line_ = nullptr;
  std::size_t at_ = 0;
  text::Tokenizer tokenizer_;
};

// The first line of an extent (its first line and continuation lines) that
// assigns only names `inSet` accepts, rewritten into a local declaration of
// them, unless its value reads one of them; `absorbed` receives the names it
// now declares, in statement order.
template <class InSet>
std::optional<std::string> localAssignFirstLine(std::span<const std::string> extent, const InSet& inSet,
                                                std::vector<std::string>& absorbed) {
  absorbed.clear();
  if (extent.empty()) return std::nullopt;
  // "function name(" of a name of the set declares it as a local function.
  if (extent.size() >= 2 && extent.back() == "end" && text::indentOf(extent.front()) == 0) {
    const std::string_view front = extent.front();
    const text::Statement s = text::readStatement(front);
    const std::string_view name = s.head.of(front);
    if (s.kind == text::StatementKind::function && !name.empty() && inSet(name)) {
      absorbed.emplace_back(name);
      return std::string(s.native ? "@native " : "") + "local " + std::string(text::stripNativeAttr(front).rest);
    }
  }
  const auto refuse = [&] {
    absorbed.clear();
    return std::nullopt;
  };
  // Only "name, name = value" qualifies, so the tokens are read up to the
  // first "=" and two past it, and the first one out of that shape ends it.
  ExtentTokens toks(extent);
  std::size_t before = 0;
  std::optional<std::string_view> token;
  while ((token = toks.next()) && *token != "=") {
    if (before % 2 == 1) {
      if (*token != ",") return refuse();
    } else if (!bytecode::isIdentBytes(*token) || !inSet(*token)) {
      return refuse();
    } else {
      absorbed.emplace_back(*token);
    }
    ++before;
  }
  if (!token || before % 2 == 0) return refuse();
  const std::optional<std::string_view> next = toks.next();
  if (next && *next == "=") return refuse();
  const bool onlyNil = next && *next == "nil" && !toks.next();

  const std::string& first = extent.front();
  const bool restIsMarkers =
      std::all_of(extent.begin() + 1, extent.end(), [](const std::string& line) { return text::isLineSentinel(line); });

  // "r3, r4 = nil" declares without a value.
  if (restIsMarkers && onlyNil) {
    const std::size_t lastEq = first.rfind('=');
    if (lastEq != std::string::npos)
      return "local " + std::string(trimRightControl(std::string_view(first).substr(0, lastEq)));
  }

  if (absorbed.size() == 1 && extent.size() >= 2 && extent.back() == "end") {
    const std::string head = absorbed.front() + " = function(";
    if (first.starts_with(head)) return "local function " + absorbed.front() + "(" + first.substr(head.size());
  }

  const std::size_t firstEq = first.find('=');
  if (firstEq == std::string::npos) return refuse();  // the "=" stands on a continuation line
  std::string_view afterEq = std::string_view(first).substr(firstEq + 1);
  while (!afterEq.empty() && (afterEq.front() == ' ' || afterEq.front() == '\t')) afterEq.remove_prefix(1);
  // A use of a name is a substring of its line, so a value whose lines hold
  // none of the names needs no scan (nor a copy of its lines).
  const auto holdsName = [&](std::string_view line) {
    return std::any_of(absorbed.begin(), absorbed.end(),
                       [&](const std::string& name) { return line.find(name) != std::string_view::npos; });
  };
  if (holdsName(afterEq) || std::any_of(extent.begin() + 1, extent.end(), holdsName)) {
    text::Lines value;
    value.reserve(extent.size());
    value.emplace_back(afterEq);
    value.insert(value.end(), extent.begin() + 1, extent.end());
    const text::TextSet absorbedSet(absorbed.begin(), absorbed.end());
    if (!text::mentions(value, absorbedSet).empty()) return refuse();
  }
  return "local " + first;
}

}  // namespace

text::Lines declareLocals(text::Lines lines, const text::TextSet& names) {
  text::MentionBuffers buffers;
  return declareLocals(std::move(lines), names, buffers);
}

text::Lines declareLocals(text::Lines lines, const text::TextSet& names, text::MentionBuffers& buffers) {
  if (names.empty()) return lines;
  const text::FirstUseList uses = text::firstUsesInOrder(lines, names, buffers);
  if (uses.empty()) return lines;

  // Statements past the one after the last first use hold no anchor and end no extent.
  std::size_t lastUse = 0;
  for (const auto& [name, use] : uses) lastUse = std::max(lastUse, use);
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!text::statementStart(lines[i])) continue;
    starts.push_back(i);
    if (i > lastUse) break;
  }

  // Each name with the statement holding its first use, ordered by that
  // statement and, within it, by declaration order.
  std::vector<AnchoredName> anchored;
  anchored.reserve(uses.size());
  for (const auto& [name, use] : uses) {
    const auto after = std::upper_bound(starts.begin(), starts.end(), use);
    anchored.push_back({after == starts.begin() ? 0 : *std::prev(after), name});
  }
  std::sort(anchored.begin(), anchored.end(), [](const AnchoredName& a, const AnchoredName& b) {
    return a.anchor != b.anchor ? a.anchor < b.anchor : declarationOrder(a.name, b.name);
  });

  text::Lines out;
  out.reserve(lines.size() + anchored.size());
  std::size_t cursor = 0;
  auto nextStart = starts.begin();
  std::vector<std::string_view> group;
  for (std::size_t g = 0; g < anchored.size();) {
    const std::size_t anchor = anchored[g].anchor;
    group.clear();
    for (; g < anchored.size() && anchored[g].anchor == anchor; ++g) group.push_back(anchored[g].name);
    for (; cursor < anchor; ++cursor) out.push_back(std::move(lines[cursor]));
    while (nextStart != starts.end() && *nextStart <= anchor) ++nextStart;
    const std::size_t extentEnd = nextStart == starts.end() ? lines.size() : *nextStart;

    // The extent is rewritten where it stands: only its first line can change.
    const std::span<const std::string> extent(lines.data() + anchor, extentEnd - anchor);
    const auto inGroup = [&](std::string_view name) { return std::find(group.begin(), group.end(), name) != group.end(); };
    std::vector<std::string> absorbed;
    if (std::optional<std::string> first = localAssignFirstLine(extent, inGroup, absorbed)) {
      lines[anchor] = std::move(*first);
      std::erase_if(group, [&](std::string_view name) {
        return std::find(absorbed.begin(), absorbed.end(), name) != absorbed.end();
      });
    }
    if (!group.empty()) {
      std::string declaration = "local ";
      for (std::size_t k = 0; k < group.size(); ++k) {
        if (k > 0) declaration += ", ";
        declaration += group[k];
      }
      out.push_back(std::move(declaration));
    }
    for (; cursor < extentEnd; ++cursor) out.push_back(std::move(lines[cursor]));
  }
  for (; cursor < lines.size(); ++cursor) out.push_back(std::move(lines[cursor]));
  return groupExactSameLineBareLocals(std::move(out));
}

LocalAssignRewrite rewriteLocalAssign(const text::Lines& extent, const text::TextSet& names) {
  LocalAssignRewrite result;
  std::optional<std::string> first =
      localAssignFirstLine(extent, [&](std::string_view name) { return names.contains(name); }, result.absorbed);
  if (!first) return {};
  result.lines = extent;
  result.lines.front() = std::move(*first);
  result.ok = true;
  return result;
}

BareLocalDecl bareLocalAt(std::string_view line) {
  // Most lines fail at the first byte after the indent.
  const std::size_t spaces = text::indentOf(line);
  if (spaces == line.size() || line[spaces] != 'l') return {};
  // Nor can a line that holds a value, a call, a field or an annotation list
  // only names, which spares reading the statement of every "local x = ...".
  if (line.find_first_of("=(\".:[{'") != std::string_view::npos) return {};
  const text::Statement s = text::readStatement(line);
  if (!text::bareLocalNames(line, s)) return {};
  BareLocalDecl decl{line.substr(0, spaces), text::trimLineText(s.head.of(line)), {}, true};
  text::forEachListed(line, s, [&](const text::ListedName& item) {
    if (decl.firstName.empty()) decl.firstName = item.name;
  });
  return decl;
}

text::Lines groupExactSameLineBareLocals(text::Lines lines) {
  if (lines.size() < 4) return lines;
  const auto tagAt = [&](std::size_t i) {
    return lines[i].find('\0') != std::string::npos ? text::parseExactLineTag(lines[i]) : std::nullopt;
  };
  // Lines before the first tag + declaration pair stay as they are, and a
  // list without one comes back without a copy.
  std::size_t i = 0;
  while (i + 1 < lines.size() && !(tagAt(i) && bareLocalAt(lines[i + 1]).ok)) ++i;
  if (i + 1 >= lines.size()) return lines;
  text::Lines out;
  out.reserve(lines.size());
  for (std::size_t k = 0; k < i; ++k) out.push_back(std::move(lines[k]));
  while (i < lines.size()) {
    const text::ExactLineTag tag = tagAt(i);
    const BareLocalDecl decl = tag && i + 1 < lines.size() ? bareLocalAt(lines[i + 1]) : BareLocalDecl{};
    if (!decl.ok) {
      out.push_back(std::move(lines[i]));
      ++i;
      continue;
    }
    std::string merged = std::string(decl.indent) + "local " + std::string(decl.namesText);
    std::size_t j = i + 2;
    while (j + 1 < lines.size()) {
      const text::ExactLineTag next = text::parseExactLineTag(lines[j]);
      if (!next || *next != *tag) break;
      const BareLocalDecl more = bareLocalAt(lines[j + 1]);
      if (!more.ok || more.indent != decl.indent) break;
      merged += ", ";
      merged += more.namesText;
      j += 2;
    }
    out.push_back(std::move(lines[i]));
    out.push_back(std::move(merged));
    i = j;
  }
  return out;
}

text::Lines groupLoadNilSameLineBareLocals(text::Lines lines, const LoadNilLines& firstLoadNilLine) {
  if (lines.size() < 2 || firstLoadNilLine.empty()) return lines;
  auto lineOf = [&](std::string_view name) -> std::int64_t {
    const auto it = firstLoadNilLine.find(name);
    return it == firstLoadNilLine.end() ? 0 : it->second;
  };
  const auto sourceAt = [&](std::size_t i) {
    const BareLocalDecl decl = bareLocalAt(lines[i]);
    return decl.ok ? lineOf(decl.firstName) : 0;
  };
  // Lines before the first declaration with a source line stay as they
  // are, and a list without one comes back without a copy.
  std::size_t i = 0;
  while (i < lines.size() && sourceAt(i) <= 0) ++i;
  if (i == lines.size()) return lines;
  text::Lines out;
  out.reserve(lines.size());
  for (std::size_t k = 0; k < i; ++k) out.push_back(std::move(lines[k]));
  while (i < lines.size()) {
    const BareLocalDecl decl = bareLocalAt(lines[i]);
    const std::int64_t source = decl.ok ? lineOf(decl.firstName) : 0;
    if (source <= 0) {
      out.push_back(std::move(lines[i]));
      ++i;
      continue;
    }
    std::string merged = std::string(decl.indent) + "local " + std::string(decl.namesText);
    std::size_t j = i + 1;
    while (j < lines.size()) {
      const BareLocalDecl more = bareLocalAt(lines[j]);
      if (!more.ok || more.indent != decl.indent || lineOf(more.firstName) != source) break;
      merged += ", ";
      merged += more.namesText;
      ++j;
    }
    out.push_back(std::move(merged));
    i = j;
  }
  return out;
}

}  // namespace mordwyn::decompiler::passes
