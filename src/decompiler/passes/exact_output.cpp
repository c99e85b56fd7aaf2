/*
 * Turns tagged statement lines into the final script text. formatExactOutput drives the rest: it
 * settles the header directives, takes the closing tag off the body, folds "do" headers with
 * inlineLocalDoHeaders, lays the lines out with alignExactLines, then guards parentheses and pads
 * to the closing line. The folding has to come before the layout because it reads the tags that
 * the layout consumes. Line numbers above maxExactLine are dropped both for tags and for main's
 * closing lines, so neither can cause padding.
 */
#include "decompiler/passes/exact_output.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/passes/exact_line_targets.h"
#include "decompiler/passes/joined_line.h"
#include "decompiler/passes/line_continuation.h"
#include "decompiler/passes/declare_locals.h"
#include "decompiler/text/statement.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace {

// Source lines beyond this are taken for damaged line information: padding
// to them would make gigabytes of line feeds. Tags beyond it are ignored.
constexpr std::int64_t maxExactLine = std::int64_t{1} << 22;


// Only a line holding a NUL byte is handed to the parser. A number above maxExactLine counts as no
// tag at all.
text::ExactLineTag tagOf(std::string_view line) {
  if (line.find('\0') == std::string_view::npos) return std::nullopt;
  const text::ExactLineTag tag = text::parseExactLineTag(line);
  if (tag && *tag > maxExactLine) return std::nullopt;
  return tag;
}

// Line feeds go between lines and not after the last, so formatExactOutput decides itself whether
// the text ends in one.
std::string joinWithNewlines(const text::Lines& lines) {
  std::size_t total = lines.size();
  for (const std::string& line : lines) total += line.size();
  std::string out;
  out.reserve(total);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    out += lines[k];
  }
  return out;
}

}  // namespace

bool canJoinSameLine(std::string_view previous, std::string_view line) {
  const std::string_view prev = text::trimLineText(previous);
  if (prev.empty() || text::trimLineText(line).empty()) return false;
  // Strings are masked first, so the dashes in print("--") do not count. After a real comment,
  // joined text would become part of it.
  return text::maskStringLiterals(prev).find("--") == std::string::npos;
}

std::string joinSameLine(std::string_view previous, std::string_view line) {
  while (!previous.empty() && (previous.back() == ' ' || previous.back() == '\t')) previous.remove_suffix(1);
  const std::string_view text = joinablePart(line);
  // A line of nothing but ";" adds no code, and previous comes back without its trailing blanks.
  if (text.empty()) return std::string(previous);
  // The separator tests look at the last character or word of previous, which is why its blanks
  // had to go first.
  const std::string_view separator = joinSeparator(previous, isFuncHeaderLine(previous), text);
  std::string out;
  out.reserve(previous.size() + separator.size() + text.size());
  out += previous;
  out += separator;
  out += text;
  return out;
}

namespace {

// A bare declaration of one name followed by the function statement that
// assigns it, as one local function statement.
std::optional<std::string> localFunctionOf(std::string_view declaration, std::string_view statement) {
  const BareLocalDecl decl = bareLocalAt(declaration);
  // The two texts are equal only when a single name is declared; "local f, g" cannot become a
  // local function.
  if (!decl.ok || decl.namesText != decl.firstName) return std::nullopt;
  const text::Statement s = text::readStatement(statement);
  if (s.kind != text::StatementKind::function || s.head.of(statement) != decl.firstName) return std::nullopt;
  std::string out(decl.indent);
  // The attribute belongs ahead of "local", so it is stripped from the statement and written again
  // in front: "local f" and "@native function f()" give "@native local function f()".
  if (s.native) out += "@native ";
  out += "local ";
  out += text::stripNativeAttr(text::trimLineText(statement)).rest;
  return out;
}

}  // namespace

text::Lines alignExactLines(const text::Lines& lines, std::int64_t first) {
  text::Lines out;
  out.reserve(lines.size());
  std::int64_t current = std::max<std::int64_t>(first, 1);
  bool pendingJoin = false;
  // A bare "local" that the declaration placement put between a statement's
  // tag and the statement would push the statement one line down; the
  // statement joins it instead ("local r1; print(r1)").
  bool afterTag = false;
  bool joinBareLocal = false;
  // The line each tag is laid out towards, and for every line the target
  // of the first tag after it.
  std::vector<std::size_t> tagAt;
  std::vector<std::int64_t> tagLines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const text::ExactLineTag tag = tagOf(lines[i])) {
      tagAt.push_back(i);
      tagLines.push_back(*tag);
    }
  }
  const std::vector<std::int64_t> targets = exactLineTargets(tagLines, current);
  std::vector<std::int64_t> nextTarget(lines.size(), std::numeric_limits<std::int64_t>::max());
  // Going backwards, each line takes over its successor's answer unless that successor is itself a
  // tag. Lines after the last tag keep the maximum, so untaggedBehind is false for them.
  for (std::size_t k = tagAt.size(), i = lines.size(); i-- > 0;) {
    if (i + 1 < lines.size()) nextTarget[i] = nextTarget[i + 1];
    if (k > 0 && tagAt[k - 1] == i + 1) nextTarget[i] = targets[--k];
  }
  std::size_t tagIndex = 0;
  JoinedLine last;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (tagIndex < tagAt.size() && tagAt[tagIndex] == i) {
      const std::int64_t target = targets[tagIndex++];
      if (current < target) {
        out.resize(out.size() + static_cast<std::size_t>(target - current));
        // The last line is now an empty one. Marking it blank makes canTake refuse it, so the next
        // statement starts its own line instead of joining the padding.
        last.reset({});
        current = target;
        pendingJoin = false;
      } else if (target < current && !out.empty()) {
        pendingJoin = true;
      }
      afterTag = true;
      joinBareLocal = false;
      continue;
    }
    // Gap markers and damaged tags never reach the text.
    if (text::isLineSentinel(line)) continue;
    // An untagged line (a continuation, a closer, set-up code) carries no
    // line of its own: when the statement after it is on a line already
    // passed, it goes up with it instead of taking a line and pushing
    // everything after it down.
    const bool untaggedBehind = !pendingJoin && !afterTag && nextTarget[i] < current;
    if (joinBareLocal && !out.empty()) {
      // "local f" and "function f(" make one "local function f(".
      if (std::optional<std::string> merged = localFunctionOf(out.back(), line)) {
        // This needs the declaration alone on the last line. After "a(); local f" no bare
        // declaration is found, and the statement is joined in the usual way.
        out.back() = std::move(*merged);
        // The text was replaced, not extended, so what last keeps about it must be read anew.
        last.reset(out.back());
        pendingJoin = joinBareLocal = afterTag = false;
        continue;
      }
    }
    // canTake refuses a last line that is blank or holds a comment; the statement then takes a new
    // line even if that is below its target.
    if ((pendingJoin || joinBareLocal || untaggedBehind) && !out.empty() && last.canTake(line)) {
      last.take(out.back(), line);
    } else {
      out.push_back(line);
      last.reset(line);
      ++current;
    }
    pendingJoin = false;
    // Has to be worked out before afterTag is cleared: only a declaration directly after a tag
    // pulls the next line up.
    joinBareLocal = afterTag && bareLocalAt(line).ok;
    afterTag = false;
  }
  return out;
}

bool isNilOrEmptyTableLocalDecl(std::string_view text) {
  // The caller appends "; do" to the whole line, so the text must be one statement; a ";" anywhere
  // in it, even in a string, rules it out.
  if (!text.starts_with("local ") || text.find(';') != std::string_view::npos) return false;
  const text::Statement s = text::readStatement(text);
  if (!text::plainLocalNames(text, s)) return false;
  const std::string_view value = s.value.of(text);
  return !s.hasValue() || value == "nil" || value == "{}";
}

text::Lines inlineLocalDoHeaders(const text::Lines& lines) {
  if (lines.size() < 3) return lines;
  text::Lines out;
  out.reserve(lines.size());
  std::size_t i = 0;
  while (i < lines.size()) {
    const text::ExactLineTag a = tagOf(lines[i]);
    std::size_t doLine = 0;
    bool applies = false;
    if (a && i + 2 < lines.size()) {
      const std::string& decl = lines[i + 1];
      const std::size_t indent = text::indentOf(decl);
      const std::string_view indentText = std::string_view(decl).substr(0, indent);
      if (isNilOrEmptyTableLocalDecl(std::string_view(decl).substr(indent))) {
        std::size_t j = i + 2;
        bool ok = true;
        // The "do" may have its own tag if that repeats the declaration's line. A different line
        // or another marker stops the fold.
        if (const text::ExactLineTag again = tagOf(lines[j]); again || text::isLineSentinel(lines[j])) {
          ok = again && *again == *a && j + 1 < lines.size();
          ++j;
        }
        if (ok && j < lines.size() && lines[j].size() == indent + 2 && lines[j].starts_with(indentText) &&
            std::string_view(lines[j]).substr(indent) == "do") {
          for (std::size_t k = j + 1; k < lines.size(); ++k) {
            // Blank lines and gap markers are skipped; the first other line decides, and it must
            // be a tag.
            if (text::trimLineText(lines[k]).empty() || text::trimLineText(lines[k]) == text::lineGapSentinel) continue;
            const text::ExactLineTag b = tagOf(lines[k]);
            applies = b && *b > 0 && *b <= *a + 1;
            break;
          }
          doLine = j;
        }
      }
    }
    if (!applies) {
      out.push_back(lines[i]);
      ++i;
      continue;
    }
    out.push_back(lines[i]);
    out.push_back(lines[i + 1] + "; do");
    // Scanning resumes inside the block, so a nested declaration and "do" are folded too.
    i = doLine + 1;
  }
  return out;
}

// A line left at 0 means unknown, which is also the result for a bad main index, line information
// that does not match the code in size, or failed decoding.
MainCloseLines mainCloseOrEOFLine(const bytecode::Bytecode& bytecode, const bytecode::DecodedProgram& program) {
  MainCloseLines result;
  if (bytecode.main < 0 || static_cast<std::size_t>(bytecode.main) >= bytecode.protos.size()) return result;
  const bytecode::Proto& main = bytecode.protos[static_cast<std::size_t>(bytecode.main)];
  if (main.code.empty() || main.lineInfo.size() != main.code.size()) return result;
  const Result<bytecode::DecodedInstructions>* decoded = program.find(bytecode.main);
  if (decoded == nullptr || !decoded->ok() || (*decoded)->order.empty()) return result;
  const bytecode::InstructionMap& insts = (*decoded)->insts;
  const std::vector<int>& order = (*decoded)->order;
  const bytecode::Instruction& last = insts.at(order.back());
  auto lineAt = [&](int pc) { return main.lineInfo.at(static_cast<std::size_t>(pc)); };
  // RETURN stores its value count plus one in b, so 1 means no values.
  const bool returnsNothing = last.is(bytecode::op::RETURN) && last.b == 1;
  if (returnsNothing) result.returnLine = lineAt(last.pc);
  if (order.size() >= 2) {
    const bytecode::Instruction& before = insts.at(order[order.size() - 2]);
    if (before.is(bytecode::op::CLOSEUPVALS) && before.nextPC == last.pc) {
      result.closeLine = lineAt(before.pc);
      // The return line is never left before the close line: return 10 with close 12 gives 12 for
      // both.
      if (returnsNothing && result.returnLine < result.closeLine) result.returnLine = result.closeLine;
    }
  }
  return result;
}

std::string formatExactOutput(const bytecode::Bytecode& bytecode, const bytecode::DecodedProgram& program, int level, const text::Lines& lines) {
  text::Lines header;
  const auto main = static_cast<std::size_t>(bytecode.main);
  if (bytecode.main >= 0 && main < bytecode.protos.size() && bytecode.protos[main].has(bytecode::ProtoFlag::NativeModule))
    header.emplace_back("--!native");
  if (level == 0) header.emplace_back("--!optimize 0");
  if (level == 2) header.emplace_back("--!optimize 2");

  const std::int64_t firstTag = text::minTargetLineInLines(lines);
  if (!header.empty() && firstTag > 0 && static_cast<std::int64_t>(header.size()) >= firstTag) header.clear();

  std::int64_t endLine = 0;
  text::Lines body = lines;
  if (!body.empty()) {
    // Left in the body, this tag would make alignExactLines pad up to it and inflate the line
    // count below.
    if (const text::ExactLineTag last = tagOf(body.back())) {
      endLine = *last;
      body.pop_back();
    }
  }
  body = alignExactLines(inlineLocalDoHeaders(body), static_cast<std::int64_t>(header.size()) + 1);
  text::Lines output = std::move(header);
  output.insert(output.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
  // Runs after joining because a leading "(" needs its ";" depending on the code now before it. It
  // edits lines without changing their number, so the layout holds.
  output = guardParenStatements(std::move(output));

  MainCloseLines close = mainCloseOrEOFLine(bytecode, program);
  if (close.returnLine > maxExactLine) close.returnLine = 0;
  if (close.closeLine > maxExactLine) close.closeLine = 0;
  if (endLine == 0 && close.returnLine > 0) endLine = close.returnLine;
  const auto count = static_cast<std::int64_t>(output.size());
  // A later close line overrides a known end. With no end known, it counts only if the text is
  // shorter than it.
  if (endLine < close.closeLine && (endLine > 0 || count < close.closeLine)) endLine = close.closeLine;

  if (endLine <= 0) return joinWithNewlines(output) + "\n";
  if (output.empty()) return std::string(static_cast<std::size_t>(endLine - 1), '\n');
  if (count >= endLine) return joinWithNewlines(output);
  output.resize(static_cast<std::size_t>(endLine - 1));
  return joinWithNewlines(output) + "\n";
}

}  // namespace mordwyn::decompiler::passes
