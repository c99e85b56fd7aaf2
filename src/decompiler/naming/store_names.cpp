// Names from what a variable holds (a list of class names) and from the
// record fields it is stored into.
#include <string>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/naming_lines.h"
#include "decompiler/naming/value_name_rules.h"
#include "decompiler/text/rhs_names.h"
#include "decompiler/types/roblox_tables.h"

namespace mordwyn::decompiler::naming {

using namespace naming_detail;

namespace {

// An entry line "Name" or "Name", with an identifier between the quotes.
std::string_view quotedIdentifierEntry(std::string_view t) {
  // One trailing comma is dropped, so the last entry of a list, which may have none, reads the
  // same as the others.
  if (!t.empty() && t.back() == ',') t.remove_suffix(1);
  // Three bytes is the least that leaves something between two quotes; without the size test a
  // lone quote would pass as both the front and the back.
  if (t.size() < 3 || t.front() != '"' || t.back() != '"') return {};
  const std::string_view inner = t.substr(1, t.size() - 2);
  return bytecode::isIdentString(inner) ? inner : std::string_view{};
}

// The one alias every offered field agrees on.
class FieldAlias {
 public:
  FieldAlias(std::string_view variable, std::string_view prefix) : variable_(variable), prefix_(prefix) {}

  void offer(std::string_view field) {
    // A field that says nothing useful is skipped without counting as a disagreement, so it can't
    // spoil an alias already found.
    if (disagree_ || field == variable_ || !bytecode::isIdentString(field) || bytecode::isLuauKeyword(field) || field.starts_with("__") ||
        text::isGeneratedRegName(field, prefix_))
      return;
    std::string alias = text::lowerCamel(field);
    // The generated-name test runs again because changing the case can turn an acceptable field
    // into the spelling of a generated name.
    if (alias.empty() || text::isGeneratedRegName(alias, prefix_)) return;
    if (alias_.empty()) {
      alias_ = std::move(alias);
    } else if (alias_ != alias) {
      // Once set this stays set: offers of "Speed", "Size" and "Speed" again still end with no
      // alias.
      disagree_ = true;
    }
  }
  bool disagree() const { return disagree_; }
  std::string result() const { return disagree_ ? std::string() : alias_; }

 private:
  std::string_view variable_, prefix_;
  std::string alias_;
  bool disagree_ = false;
};

// The value is the variable, or the variable defaulted with "or".
bool storesVariable(std::string_view value, std::string_view variable) {
  if (value == variable) return true;
  // The text right after the name must be " or ", so for v1 the value "v1 or 5" counts, while
  // "v12", "v1.x" and "v1 + 1" don't.
  return value.starts_with(variable) && value.substr(variable.size()).starts_with(" or ");
}

}  // namespace

NameCandidate inferMultilineTableCandidate(const text::LineDocument& document, std::size_t d, std::size_t h) {
  // Keeps h - 1 from wrapping below zero and keeps each line the loop reads inside the document.
  if (h < 2 || h - 1 > document.size()) return {};
  std::size_t entries = 0, classes = 0;
  for (std::size_t li = d + 1; li + 1 < h; ++li) {
    const std::string_view t = document.trimmed(li);
    if (document.blank(li) || t == "}") continue;
    ++entries;
    const std::string_view name = quotedIdentifierEntry(t);
    if (!name.empty() && types::isRobloxClassName(name)) ++classes;
    else return {};
  }
  // At least two entries are needed; a table with one class name gives no candidate.
  if (entries > 1 && classes == entries) return NameCandidate{"classNames", 90, "roblox-class-list"};
  return {};
}

// Tries three shapes on each line: an entry line ending in a comma, a table written on one line,
// and a store into a field of a named record. Each hit goes to one FieldAlias, so the result is
// empty when nothing was offered or when two offers differ.
std::string inferRecordFieldAlias(const text::LineDocument& document, std::size_t from, std::size_t to,
                                  std::string_view variable, std::string_view prefix) {
  if (variable.empty()) return {};
  FieldAlias alias(variable, prefix);
  // A line offers a key only where the variable stands as a whole word:
  // the lines a word index lists for it, read in order.
  const bool generated = prefix == document.prefix() && text::isGeneratedRegName(variable, prefix);
  const text::WordPostings& index = generated ? document.words() : document.allWords();
  for (const std::size_t li : index.linesOf(variable, from, std::min(to, document.size()))) {
    // After a disagreement the result is empty whatever follows, so the remaining lines need no
    // reading.
    if (alias.disagree()) break;
    if (!contains(document[li], variable)) continue;
    const std::string_view t = document.trimmed(li);
    const std::size_t eq = t.find(" = ");
    if (!t.empty() && t.back() == ',' && eq != std::string_view::npos && eq > 0) {
      const std::string_view key = text::trimLineText(t.substr(0, eq));
      // The length leaves out the final comma: in "Speed = v1," eq is 5 and the size 11, so two
      // bytes from index 8 give "v1".
      const std::string_view value = text::trimLineText(t.substr(eq + 3, t.size() - 1 - (eq + 3)));
      if (storesVariable(value, variable)) {
        alias.offer(key);
        continue;
      }
    }
    const std::size_t open = t.find('{');
    const std::size_t close = t.rfind('}');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
      const std::vector<std::string_view> entries = text::splitTopLevelCommas(t.substr(open + 1, close - open - 1));
      // A one-line table with a single entry, such as {Name = v1}, offers nothing.
      if (entries.size() >= 2) {
        for (std::string_view entry : entries) {
          const std::size_t at = entry.find(" = ");
          if (at == std::string_view::npos || at == 0) continue;
          if (storesVariable(text::trimLineText(entry.substr(at + 3)), variable)) alias.offer(text::trimLineText(entry.substr(0, at)));
        }
      }
    }
    // Here the value must be the variable itself: "data.Speed = v1" counts, "data.Speed = v1 or 5"
    // doesn't.
    if (eq != std::string_view::npos && eq > 0 && text::trimLineText(t.substr(eq + 3)) == variable) {
      const std::string_view target = text::trimLineText(t.substr(0, eq));
      const std::size_t dot = target.rfind('.');
      if (dot == std::string_view::npos || dot == 0 || dot + 1 >= target.size()) continue;
      const std::string_view record = target.substr(0, dot);
      // The split is at the last dot, so "a.b.Speed" leaves "a.b", which is no identifier and is
      // passed over; one plain record name is required.
      if (!bytecode::isIdentString(record) || record == "self") continue;
      if (text::isGeneratedRegName(record, prefix)) continue;
      alias.offer(target.substr(dot + 1));
    }
  }
  return alias.result();
}

}  // namespace mordwyn::decompiler::naming
