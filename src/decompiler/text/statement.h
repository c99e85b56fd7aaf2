// The Luau statement grammar the text passes understand, in one place: one
// emitted line read once into a record of what its statement declares,
// assigns, loops over and opens. The line document keeps one record per
// line, read when the line is read or rewritten (line_document.h); a pass
// holding a line of its own reads it with readStatement.
//
// A line is read after its indent, trimmed of white space; blanks are the
// ASCII white space. Positions in the record are offsets into the text that
// was read (a document's record: into the whole line, indent included), so
// a record is a few integers and reading a line allocates nothing.
//
//   line        := marker | comment | [ "@native" blanks ] statement
//   local       := "local" " " names [ "=" value ]        (not "local function")
//   names       := name [ ":" type ] { "," name [ ":" type ] }
//   localFunc   := "local function " name "(" params ")" ...
//   function    := "function " funcname "(" params ")" ...
//   for         := "for" blank vars ( "=" | "in" ) range [ "do" ]
//   vars        := name [ ":" type ] { "," name [ ":" type ] }
//   assignment  := targets " = " value                     (the first " = " outside strings)
//   targets     := target { "," target }                   (commas outside brackets)
//   compound    := target blanks op blanks value           (op: += -= *= /= //= %= ^= ..=)
//   return      := "return" [ " " values ]
//
// A type runs to the next "," or "=" (or the word "in" in a for header)
// outside brackets and quoted singletons, so "{[string]: number}" and
// "(a, b) -> c" stay one type. Other statements are told apart by their
// first word (StatementKind). The record also counts the braces its code
// opens and closes (strings and a trailing comment left out), which tells
// the lines inside a table constructor spread over several lines, and says
// whether the code ends by opening a constructor or an argument list.
//
// Pure; never fails. Bounds: texts longer than 2^32 - 2 bytes read as
// "other" with nothing in them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decompiler/text/statement_kind.h"

namespace mordwyn::decompiler::text {

// A range of the text that was read.
struct TextSpan {
  std::uint32_t begin = 0, end = 0;
  bool empty() const { return begin >= end; }
  std::size_t size() const { return empty() ? 0 : end - begin; }
  std::string_view of(std::string_view text) const {
    return empty() || end > text.size() ? std::string_view() : text.substr(begin, end - begin);
  }
};

enum class CompoundOp : std::uint8_t { none, add, sub, mul, div, idiv, mod, pow, concat };
// "+=", "-=", ... ; "" for none.
std::string_view compoundOpText(CompoundOp op);

struct Statement {
  static constexpr std::uint32_t npos = static_cast<std::uint32_t>(-1);

  StatementKind kind = StatementKind::blank;
  bool native = false;  // an "@native" attribute comes first

  // local: the names before its "=" (all of the rest without one).
  // assignment: the targets before " = ". forHeader: the variables.
  // localFunction, function: the function's name as written before "(".
  // compound (kind other): the target.
  TextSpan head;
  // local, assignment, compound: the value after the "=" (or the operator),
  // trimmed, maybe empty. forHeader: the range after "=" or "in", up to a
  // closing "do". returnLine: the values.
  TextSpan value;
  // local: the first "=" after the names (npos without one). assignment:
  // the "=" of its " = ".
  std::uint32_t equals = npos;
  // The parameter list's inner text of the header of a local function or a
  // function statement (empty when its parentheses do not close here).
  TextSpan params;
  CompoundOp compound = CompoundOp::none;
  // forHeader: its form; whether the line ends the header with "do".
  enum class Loop : std::uint8_t { none, numeric, generic } loop = Loop::none;
  bool headerClosed = false;
  // local, forHeader, assignment: the number of items of the head list
  // (forEachListed's) and the first one, read with the line: most lists
  // hold one item, and most questions are about the first.
  std::uint32_t listed = 0;
  TextSpan firstName, firstType;
  bool firstAnnotated = false;
  // "{" minus "}" in the code.
  std::int32_t braces = 0;
  // The code's last byte, string contents masked and a comment cut ('\0'
  // for none): "{" and "(" open a constructor or an argument list the next
  // lines continue.
  char lastCode = '\0';

  bool isLocal() const { return kind == StatementKind::local; }
  bool isAssignment() const { return kind == StatementKind::assignment; }
  bool isCompound() const { return compound != CompoundOp::none; }
  bool hasValue() const { return equals != npos; }
};

// The record of one line (or of text after its indent).
Statement readStatement(std::string_view line);
// The same for a reader that has the line's text after its indent, trimmed
// (trimLineText), at hand: a view into the line.
Statement readStatement(std::string_view line, std::string_view trimmed);

// "@native " and the blanks and tabs after it, at the start of trimmed text.
struct NativeAttrStripped {
  std::string_view rest;  // the text after the attribute; else the text
  bool hadAttr = false;
};
NativeAttrStripped stripNativeAttr(std::string_view trimmed);

// One name a local statement, a loop header or an assignment lists.
struct ListedName {
  std::string_view name;        // trimmed; whatever the text holds there
  std::string_view annotation;  // the type after ":", trimmed ("" without one)
  TextSpan span;                // where the name stands
  bool annotated = false;       // a ":" follows the name (its type maybe empty)
};

// Calls f(ListedName) for each item of the record's head list, in order: a
// local's names, a loop's variables, an assignment's targets. Nothing for
// other statements. `text` is the text the record was read from.
template <class F>
void forEachListed(std::string_view text, const Statement& s, F&& f);

// Calls f(ListedName) for each item of a parameter list's inner text (the
// span of `text` between its parentheses): the pieces between commas
// outside brackets, each name with its annotation. An empty list gives one
// empty item.
template <class F>
void forEachParameter(std::string_view text, TextSpan list, F&& f);

// The number of items forEachListed would give.
std::size_t listedCount(std::string_view text, const Statement& s);

// Whether the record lists the name (a local's names, a loop's variables,
// an assignment's targets).
bool lists(std::string_view text, const Statement& s, std::string_view name);

// A local statement (no local function) that declares the name.
inline bool declaresLocal(std::string_view text, const Statement& s, std::string_view name) {
  return s.kind == StatementKind::local && lists(text, s, name);
}
// A local function's name as written before its "(" ("" for any other
// statement, and when no "(" follows).
inline std::string_view localFunctionName(std::string_view text, const Statement& s) {
  return s.kind == StatementKind::localFunction ? s.head.of(text) : std::string_view();
}
// Calls f(name, isFunction) for each local the statement declares: a local
// function's name, or each name of a local statement; none empty.
template <class F>
void forEachLocalName(std::string_view text, const Statement& s, F&& f);
// The first item forEachListed gives: a local's first name, a loop's first
// variable, an assignment's first target ("" for other statements).
std::string_view firstListed(std::string_view text, const Statement& s);
// The one name of a local statement, without an annotation, or the one
// target of an assignment ("" when the statement lists none or several, or
// is of another kind).
std::string_view soleName(std::string_view text, const Statement& s);
// An assignment with the name among its targets.
inline bool assigns(std::string_view text, const Statement& s, std::string_view name) {
  return s.kind == StatementKind::assignment && lists(text, s, name);
}
// A statement that gives the name a new value: an assignment to it, a
// compound assignment to it, or a function statement defining it.
inline bool changes(std::string_view text, const Statement& s, std::string_view name) {
  if (assigns(text, s, name)) return true;
  if (s.kind != StatementKind::function && !s.isCompound()) return false;
  return !name.empty() && s.head.of(text) == name;
}
// Whether trimmed text starts a local statement or a local function, after
// an optional "@native " attribute: a line that declares locals (the count
// of locals a function may hold counts such lines).
inline bool startsLocal(std::string_view trimmed) {
  return stripNativeAttr(trimmed).rest.starts_with("local ");
}
// A local statement whose names are all identifiers without annotations.
bool plainLocalNames(std::string_view text, const Statement& s);
// A local statement without a value whose names are all identifiers
// without annotations: "local a, b".
inline bool bareLocalNames(std::string_view text, const Statement& s) {
  return !s.hasValue() && plainLocalNames(text, s);
}
// A loop header that binds the name among its variables.
inline bool loopBinds(std::string_view text, const Statement& s, std::string_view name) {
  return s.kind == StatementKind::forHeader && lists(text, s, name);
}

namespace statement_detail {
// The end of the list item starting at i within [i, end): the next "," at
// depth 0 outside quoted literals; a ":" type is passed over as a whole.
std::size_t itemEnd(std::string_view text, std::size_t i, std::size_t end, bool annotated);
ListedName listedAt(std::string_view text, std::size_t from, std::size_t to, bool annotated);
}  // namespace statement_detail

namespace statement_detail {
template <class F>
void forEachItem(std::string_view text, TextSpan list, bool annotated, F&& f) {
  const std::size_t end = std::min<std::size_t>(list.end, text.size());
  std::size_t i = std::min<std::size_t>(list.begin, end);
  while (true) {
    const std::size_t stop = itemEnd(text, i, end, annotated);
    f(listedAt(text, i, stop, annotated));
    if (stop >= end) return;
    i = stop + 1;
  }
}
}  // namespace statement_detail

template <class F>
void forEachListed(std::string_view text, const Statement& s, F&& f) {
  const bool annotated = s.kind == StatementKind::local || s.kind == StatementKind::forHeader;
  if (!annotated && s.kind != StatementKind::assignment) return;
  if (s.kind == StatementKind::forHeader && s.loop == Statement::Loop::none) return;
  statement_detail::forEachItem(text, s.head, annotated, f);
}

template <class F>
void forEachParameter(std::string_view text, TextSpan list, F&& f) {
  statement_detail::forEachItem(text, list, true, f);
}

template <class F>
void forEachLocalName(std::string_view text, const Statement& s, F&& f) {
  if (s.kind == StatementKind::localFunction) {
    if (const std::string_view name = s.head.of(text); !name.empty()) f(name, true);
  } else if (s.kind == StatementKind::local) {
    forEachListed(text, s, [&](const ListedName& item) {
      if (!item.name.empty()) f(item.name, false);
    });
  }
}

}  // namespace mordwyn::decompiler::text
