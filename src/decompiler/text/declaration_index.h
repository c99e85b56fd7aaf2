// Which lines declare which locals, by name and indent: every name a local
// statement declares and the name of each local function, as the line's
// statement record lists them (LineDocument::forEachLocalName), so
// that "the nearest declaration of x at indent n before line i" is a
// binary search instead of a walk back over every line.
//
// The line document owns one and keeps it current through its edits; it is
// never out of date. Memory: one entry per (name, line) pair.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/text/statement_kind.h"

namespace mordwyn::decompiler::text {

class LineDocument;

class LocalDeclarations {
 public:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  struct Entry {
    std::size_t indent = 0;
    std::size_t line = 0;
    bool function = false;  // a local function's name
    bool operator<(const Entry& o) const { return indent != o.indent ? indent < o.indent : line < o.line; }
  };
  using Map = std::map<std::string, std::vector<Entry>, std::less<>>;

  explicit LocalDeclarations(const LineDocument& document);

  // The last line in [from, before) at indent n that declares the name (a
  // local function's line only when withFunctions), or none.
  std::size_t lastAt(std::string_view name, std::size_t n, std::size_t from, std::size_t before,
                     bool withFunctions) const;
  // The first such line, or none.
  std::size_t firstAt(std::string_view name, std::size_t n, std::size_t from, std::size_t before,
                      bool withFunctions) const;
  // Calls f(name) for each name beginning with base that a line in [from,
  // before) at indent n declares (local functions' names included), in
  // byte order.
  template <class F>
  void forEachStartingWith(std::string_view base, std::size_t n, std::size_t from, std::size_t before, F&& f) const;

  // Every declared name beginning with base, in byte order, with its
  // entries (ascending by indent, then line).
  Map::const_iterator firstStartingWith(std::string_view base) const { return byName_.lower_bound(base); }
  Map::const_iterator end() const { return byName_.end(); }

  // The document's edits. A line leaves before its text changes and comes
  // back after; renumber maps every listed line to moved[line], dropping
  // those mapped to `gone` (the order must hold).
  void addLine(const LineDocument& document, std::size_t li);
  void removeLine(const LineDocument& document, std::size_t li);
  void renumber(const std::vector<std::size_t>& moved, std::size_t gone);

 private:
  Map byName_;
};

template <class F>
void LocalDeclarations::forEachStartingWith(std::string_view base, std::size_t n, std::size_t from, std::size_t before,
                                            F&& f) const {
  if (from >= before) return;
  for (auto it = byName_.lower_bound(base); it != byName_.end() && it->first.starts_with(base); ++it) {
    const std::vector<Entry>& entries = it->second;
    const auto at = std::lower_bound(entries.begin(), entries.end(), Entry{n, from, false});
    if (at != entries.end() && at->indent == n && at->line < before) f(std::string_view(it->first));
  }
}

}  // namespace mordwyn::decompiler::text
