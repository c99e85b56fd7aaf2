// Which lines declare which names, by indent, so that "the nearest
// declaration of x at indent n before line i" is a binary search instead
// of a walk back over every line. Entries are checked against the live
// lines when asked, and an entry that no longer declares its name is
// dropped, so renames need no bookkeeping; a caller that makes a line
// declare something new reports it with refresh.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/text/line_model.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

class DeclarationIndex {
 public:
  explicit DeclarationIndex(const text::Lines& lines);

  // The last line in [from, before) at indent n whose trimmed text declares
  // the name with localDeclaresName (or localFuncDeclaresName as well when
  // withFunctions), or nothing.
  std::optional<std::size_t> lastAt(const text::Lines& lines, std::string_view name, std::size_t n, std::size_t from,
                                    std::size_t before, bool withFunctions);
  // Records what line now declares (its earlier entries stay until found stale).
  void refresh(const text::Lines& lines, std::size_t line);

 private:
  struct Entry {
    std::size_t indent = 0;
    std::size_t line = 0;
    bool operator<(const Entry& o) const { return indent != o.indent ? indent < o.indent : line < o.line; }
    bool operator==(const Entry& o) const = default;
  };
  void add(std::string_view name, Entry entry, bool sorted);

  std::unordered_map<std::string, std::vector<Entry>, text::TextHash, std::equal_to<>> byName_;
};

}  // namespace mordwyn::decompiler::passes
