/*
 * Pairs for loops in a list of emitted lines with the line that ends their header, their closing
 * "end", and the names from a given set that they bind. One forward pass picks out lines that read
 * as for loops, asks the finder for the header's end, then searches after it for the closing line
 * at the loop's own indent. The finder keeps its last searches for the length of that pass, so
 * nested loops share scans.
 */
#include "decompiler/text/loop_scope_finder.h"

#include "decompiler/text/header_extent.h"
#include "decompiler/text/statement.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

namespace detail {

namespace {

bool endsWithDo(std::string_view line) { return line.size() >= 3 && line.compare(line.size() - 3, 3, " do") == 0; }

// The length test keeps compare inside the line and rules out trailing text: at indent 4 the line
// must be 7 bytes, so "    end)" does not match.
bool isEndAt(std::string_view line, std::size_t indent) {
  return line.size() == indent + 3 && indentOf(line) == indent && line.compare(indent, 3, "end") == 0;
}

}  // namespace

std::size_t LoopScopeFinder::headerAtOrAfter(std::size_t i, std::size_t indent) {
  // A function literal among the header's expressions may hold loops of its
  // own: their " do" lines lie deeper, inside the header.
  if (i < lines_.size()) {
    const std::size_t last = scannedHeaderLastLine(lines_, i, indent);
    if (opensBlockBody(lines_[last])) return last;
  }
  // The last answer holds while i lies between that search's start and its hit: a search from 10
  // that found 14 also answers 12, but 15 scans again. The indent plays no part, as endsWithDo
  // ignores it.
  if (header_.from != noLine && i >= header_.from && (header_.found == noLine || i <= header_.found)) {
    return header_.found;
  }
  std::size_t found = noLine;
  for (std::size_t j = i; j < lines_.size(); ++j)
    if (endsWithDo(lines_[j])) {
      found = j;
      break;
    }
  header_ = {i, found};
  return found;
}

std::size_t LoopScopeFinder::closeAfter(std::size_t header, std::size_t indent) {
  const std::size_t from = header + 1;
  // One memo per indent, since loops at different depths wait for different closing lines.
  Memo& memo = close_[indent];
  if (memo.from != noLine && from >= memo.from && (memo.found == noLine || from <= memo.found)) return memo.found;
  std::size_t found = noLine;
  for (std::size_t j = from; j < lines_.size(); ++j)
    if (isEndAt(lines_[j], indent)) {
      found = j;
      break;
    }
  memo = {from, found};
  return found;
}

}  // namespace detail

std::vector<LoopScope> loopScopes(const Lines& lines, const TextSet& names) {
  std::vector<LoopScope> out;
  detail::LoopScopeFinder finder(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t k = indentOf(line);
    if (!detail::startsForLoop(line.substr(k))) continue;
    const Statement read = readStatement(line);
    if (read.loop == Statement::Loop::none) continue;
    const std::size_t header = finder.headerAtOrAfter(i, k);
    if (header == detail::noLine) continue;
    const std::size_t close = finder.closeAfter(header, k);
    // A loop with no closing line gets no scope.
    if (close == detail::noLine) continue;
    LoopScope scope{header, close, {}};
    forEachListed(line, read, [&](const ListedName& v) {
      if (auto it = names.find(v.name); it != names.end()) scope.bound.insert(*it);
    });
    out.push_back(std::move(scope));
  }
  return out;
}

}  // namespace mordwyn::decompiler::text
