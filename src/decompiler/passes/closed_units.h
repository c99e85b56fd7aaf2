// Finished child functions kept aside while the functions around them are
// assembled, so that a parent's text passes never read a child's text again.
//
// When a closure's function is finished, the body between its header and
// its closing "end" becomes a unit and the text handed to the parent holds
// one placeholder line in its place:
//
//     <indent> "\x01" <unit number> { " " <name> }
//
// four spaces deeper than the header, like the body's own lines. The names
// are the identifiers the body uses free (by the rules of `freeUses`), once
// each, sorted. To the parent's passes the line is one statement that reads
// those names: their first-use, capture and rename scans find a child's
// free uses there, and a rename of one of them (replaceIdentInLine on the
// line) rewrites the name in place. Opening the text puts the bodies back,
// shifted to where their placeholders stand, with every renamed name
// replaced on the body lines that use it free.
//
// What the placeholder cannot say is asked of the units: the words of the
// body (a rename must not take a name the child holds) and whether a rename
// could reach a name's uses alone (pinned: some body line holds the name
// both free and bound, so rewriting that line would break the child).
//
// A pass whose reading of a child's lines goes beyond free uses opens the
// units that could matter to it first (openWhere), asking the facts each
// unit keeps of its body and nested bodies: the grouping of bare
// declarations merges neighbours wherever they stand (which bare
// declarations are neighbours), and the local renaming's promotion test
// counts the locals of every line (how many lines declare locals). A unit
// that none of them concerns reads the same closed as open.
//
// Bounds: a unit holds only placeholders of units closed before it, so
// opening nests at most as deep as the functions did; a line that is not a
// well-formed placeholder of an existing unit is an ordinary line. Not
// thread-safe; one request's emission owns one set of units.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decompiler/passes/declare_locals.h"
#include "decompiler/text/line_model.h"
#include "decompiler/text/reserved_snapshot.h"
#include "decompiler/text/reserved_words.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

struct ClosedUnit {
  text::Lines lines;                     // the body, at least four spaces deep (the header at 0)
  std::vector<std::string> names;  // the names the body uses free, in placeholder order
  std::vector<std::vector<std::size_t>> freeLines;  // per name: the body lines that use it free
  std::vector<bool> pinned;                         // per name: a line-wise rename would break the body
  std::string prefix;  // the generated-name prefix the unit was closed with
  // Facts of the body with its nested units' bodies.
  std::vector<std::pair<std::string, std::string>> adjacentBareLocals;  // first names of bare
                                // declarations on neighbouring lines at one indent
  std::size_t localLines = 0;   // lines that declare locals (text::startsLocal)
  std::vector<std::size_t> nested;  // the units whose placeholders the body holds
};

class ClosedUnits final : public text::EmbeddedText {
 public:
  static constexpr char marker = '\x01';

  ClosedUnits() = default;
  ClosedUnits(const ClosedUnits&) = default;
  ClosedUnits(ClosedUnits&&) = default;
  ClosedUnits& operator=(const ClosedUnits&) = default;
  ClosedUnits& operator=(ClosedUnits&&) = default;
  ~ClosedUnits() = default;

  // A finished function's text, from its header to "end": its body (the
  // lines between, a closing exact-line tag at column 0 left out) becomes a
  // unit, and the text comes back as the header, the placeholder, the tag
  // and "end". A text without body lines, or not ending in "end", comes back
  // unchanged. `prefix` is the generated-name prefix.
  text::Lines close(text::Lines text, std::string_view prefix);

  // The lines with every placeholder replaced by its unit's body, nested
  // placeholders included.
  text::Lines open(text::Lines lines) const;
  // The same for the placeholders whose unit passes the test (asked again
  // of the placeholders an opened body holds); the others stay.
  template <class Test>
  text::Lines openWhere(text::Lines lines, Test&& test) const {
    if (units_.empty()) return lines;
    // Most asks open nothing: then the lines stay where they are.
    if (std::none_of(lines.begin(), lines.end(), [&](const std::string& line) {
          const std::optional<Placement> p = placement(line);
          return p && test(*p->unit);
        }))
      return lines;
    text::Lines out;
    out.reserve(lines.size());
    openInto(std::move(lines), 0, out, [&](const ClosedUnit& unit) { return test(unit); });
    return out;
  }

  struct Placement {
    const ClosedUnit* unit = nullptr;
    std::size_t number = 0;
    std::size_t indent = 0;
    // The names as the line now reads them: " name" for each (a view into
    // the line), walked by forEachName, so that asking allocates nothing.
    std::string_view namesText;
    std::size_t nameCount = 0;

    // Calls f(k, name) for each name in order.
    template <class F>
    void forEachName(F&& f) const {
      std::string_view rest = namesText;
      for (std::size_t k = 0; !rest.empty(); ++k) {
        rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find(' '), rest.size());
        f(k, rest.substr(0, end));
        rest.remove_prefix(end);
      }
    }
    std::vector<std::string_view> names() const {
      std::vector<std::string_view> out;
      out.reserve(nameCount);
      forEachName([&](std::size_t, std::string_view name) { out.push_back(name); });
      return out;
    }
  };
  // The unit a line stands for, or nothing for any other line. Nearly
  // every line asked about holds no marker byte: those are turned away
  // here, without a call.
  std::optional<Placement> placement(std::string_view line) const {
    if (units_.empty() || line.find(marker) == std::string_view::npos) return std::nullopt;
    return readPlacement(line);
  }

  // Whether the line is a placeholder whose unit pins `name`.
  bool pins(std::string_view line, std::string_view name) const;
  // For a placeholder, adds the words starting with `stem` that
  // collectReservedInto would find on its unit's body lines opened, nested
  // bodies included: the body's words and the names the placeholder gives
  // its free uses in their place; a free name the scan of uses took from
  // what is no use (a table key on a line of its own) stays out, as it
  // would. False, adding nothing, for any other line.
  bool addOpenedWords(std::string_view line, std::string_view prefix, std::string_view stem,
                      text::TextSet& into) const;

  // The words addOpenedWords would add for every placeholder of some lines
  // (no stem), asked for one at a time: the units' words are not gathered
  // into one set for each renaming that asks.
  class OpenedWords {
   public:
    OpenedWords() = default;
    OpenedWords(const ClosedUnits& units, const text::Lines& lines, std::string_view prefix);
    bool contains(std::string_view word) const;

   private:
    const ClosedUnits* units_ = nullptr;
    std::vector<std::size_t> opened_;  // every unit a placeholder opens, nested ones included, once each
    text::TextSet names_;              // the names the placeholders give free uses
  };

  bool empty() const { return units_.empty(); }
  // The lists the scans of closing, and of declaring each function's locals
  // before it closes, reuse from one function to the next.
  text::MentionBuffers& scanBuffers() { return scans_; }
  // A placeholder's words are its unit's (addOpenedWords), not its own.
  bool embeds(std::string_view line) const override { return placement(line).has_value(); }

 private:
  std::optional<Placement> readPlacement(std::string_view line) const;
  // The body lines the placeholder's renames of free uses change, by line
  // number, as they then read.
  std::vector<std::pair<std::size_t, std::string>> renamedLines(const Placement& p) const;
  using UnitTest = std::function<bool(const ClosedUnit&)>;
  // Opens the lines with the units that pass the test, every line written
  // `pad` spaces deeper.
  void openInto(text::Lines lines, std::size_t pad, text::Lines& out, const UnitTest& test) const;
  // Writes the placeholder's body, renamed, opening in it the units that
  // pass the test; the unit's lines are read, not copied first.
  void openBodyInto(const Placement& p, std::size_t pad, text::Lines& out, const UnitTest& test) const;
  // One line: a placeholder of a unit numbered below `below` that passes
  // the test is opened, any other line written `pad` spaces deeper (moved
  // from `owned` when the line is the caller's to give).
  void openLineInto(std::string_view line, std::string* owned, std::size_t below, std::size_t pad,
                    text::Lines& out, const UnitTest& test) const;

  // collectReservedInto's words of unit `number`'s own body lines (with
  // the prefix it was closed with; a nested placeholder read as text):
  // gathered the first time they are asked for, as most units are never
  // asked.
  const text::TextSet& ownWordsOf(std::size_t number) const;
  // Whether one of those words is `word`: searched for in the body's text
  // (text/reserved_snapshot.h), as a renaming asks about a few words only.
  bool ownWordsHold(std::size_t number, std::string_view word) const;
  // Appends to `into` the units a placeholder of unit `number` opens: the
  // unit and its nested units at any depth, each once (`seen`, one flag
  // per unit, marks those appended).
  void addOpenedUnits(std::size_t number, std::vector<bool>& seen, std::vector<std::size_t>& into) const;
  // The names the placeholder gives its unit's free uses that are words of
  // the opened body: those starting with `stem`, generated names aside.
  void addPlaceholderNames(const Placement& p, std::string_view prefix, std::string_view stem,
                           text::TextSet& into) const;

  std::vector<ClosedUnit> units_;
  mutable std::vector<std::optional<text::TextSet>> words_;  // per unit, its own words once gathered
  text::MentionBuffers scans_;
  mutable std::vector<std::optional<text::ReservedSnapshot>> bodyTexts_;  // per unit, once asked
};

// The units in which groupLoadNilSameLineBareLocals with this map could
// merge neighbouring bare declarations, opened.
text::Lines openUnitsLoadNilGroupingReads(const ClosedUnits& units, text::Lines lines, const LoadNilLines& firstLoadNilLine);

}  // namespace mordwyn::decompiler::passes
