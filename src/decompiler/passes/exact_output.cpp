#include "decompiler/passes/exact_output.h"

#include <algorithm>
#include <vector>

#include "common/unicode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/passes/code_words.h"
#include "decompiler/passes/line_continuation.h"
#include "decompiler/passes/declare_locals.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace {

// Source lines beyond this are taken for damaged line information: padding
// to them would make gigabytes of line feeds. Tags beyond it are ignored.
constexpr std::int64_t maxExactLine = std::int64_t{1} << 22;


std::string_view trimRightBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

text::ExactLineTag tagOf(std::string_view line) {
  if (line.find('\0') == std::string_view::npos) return std::nullopt;
  const text::ExactLineTag tag = text::parseExactLineTag(line);
  if (tag && *tag > maxExactLine) return std::nullopt;
  return tag;
}

std::string_view leadingWord(std::string_view trimmed) {
  std::size_t end = 0;
  while (end < trimmed.size() && detail::isWordStart(static_cast<unsigned char>(trimmed[end]))) ++end;
  return end > 0 ? trimmed.substr(0, end) : trimmed.substr(0, 1);
}

bool continuesPrevious(std::string_view trimmed) {
  const std::string_view word = leadingWord(trimmed);
  if (word.size() == 1 && std::string_view("%)*+,-./:<=>]^}~").find(word[0]) != std::string_view::npos) return true;
  static constexpr std::string_view words[] = {"do", "or", "and", "end", "else", "then", "until", "elseif"};
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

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
  return text::maskStringLiterals(prev).find("--") == std::string::npos;
}

std::string joinSameLine(std::string_view previous, std::string_view line) {
  const std::string_view prev = trimRightBlanks(previous);
  std::string_view text = text::trimLineText(line);
  // The separator below already keeps the statements apart; a guard ";" of
  // its own would make "; ;", which Luau rejects.
  if (!text.empty() && text.front() == ';') text = text::trimLineText(text.substr(1));
  if (text.empty()) return std::string(prev);
  const bool sameStatement = continuesPrevious(text) || isIncompletePrevLine(prev) || isFuncHeaderLine(prev) ||
                             (!prev.empty() && prev.back() == ';');
  std::string out;
  out.reserve(prev.size() + 2 + text.size());
  out += prev;
  out += sameStatement ? " " : "; ";
  out += text;
  return out;
}

namespace {

// "end" or "else" alone, possibly followed by closing punctuation ("end)").
bool isBareCloser(std::string_view line) {
  std::string_view t = text::trimLineText(line);
  if (t.starts_with("else")) {
    t.remove_prefix(4);
  } else if (t.starts_with("end")) {
    t.remove_prefix(3);
  } else {
    return false;
  }
  return t.find_first_not_of(")]},; ") == std::string_view::npos;
}

// The first tag after `from`, past further closers and sentinels, names a
// line before `current`.
bool nextTagBehind(const text::Lines& lines, std::size_t from, std::int64_t current) {
  for (std::size_t j = from; j < lines.size(); ++j) {
    if (const text::ExactLineTag tag = tagOf(lines[j])) return *tag < current;
    if (text::isLineSentinel(lines[j]) || isBareCloser(lines[j])) continue;
    return false;
  }
  return false;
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
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (const text::ExactLineTag tag = tagOf(line)) {
      if (current < *tag) {
        out.resize(out.size() + static_cast<std::size_t>(*tag - current));
        current = *tag;
        pendingJoin = false;
      } else if (*tag < current && !out.empty()) {
        pendingJoin = true;
      }
      afterTag = true;
      joinBareLocal = false;
      continue;
    }
    // Gap markers and damaged tags never reach the text.
    if (text::isLineSentinel(line)) continue;
    // An untagged closer carries no code: when the statement after it is on a
    // line already passed, the closer goes up with it instead of taking a
    // line of its own and pushing everything after it down.
    const bool closerBehind = !pendingJoin && !afterTag && isBareCloser(line) && nextTagBehind(lines, i + 1, current);
    if ((pendingJoin || joinBareLocal || closerBehind) && !out.empty() && canJoinSameLine(out.back(), line)) {
      out.back() = joinSameLine(out.back(), line);
    } else {
      out.push_back(line);
      ++current;
    }
    pendingJoin = false;
    joinBareLocal = afterTag && bareLocalAt(line).ok;
    afterTag = false;
  }
  return out;
}

bool isNilOrEmptyTableLocalDecl(std::string_view text) {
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
        if (const text::ExactLineTag again = tagOf(lines[j]); again || text::isLineSentinel(lines[j])) {
          ok = again && *again == *a && j + 1 < lines.size();
          ++j;
        }
        if (ok && j < lines.size() && lines[j].size() == indent + 2 && lines[j].starts_with(indentText) &&
            std::string_view(lines[j]).substr(indent) == "do") {
          for (std::size_t k = j + 1; k < lines.size(); ++k) {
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
    i = doLine + 1;
  }
  return out;
}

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
  const bool returnsNothing = last.is(bytecode::op::RETURN) && last.b == 1;
  if (returnsNothing) result.returnLine = lineAt(last.pc);
  if (order.size() >= 2) {
    const bytecode::Instruction& before = insts.at(order[order.size() - 2]);
    if (before.is(bytecode::op::CLOSEUPVALS) && before.nextPC == last.pc) {
      result.closeLine = lineAt(before.pc);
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
    if (const text::ExactLineTag last = tagOf(body.back())) {
      endLine = *last;
      body.pop_back();
    }
  }
  body = alignExactLines(inlineLocalDoHeaders(body), static_cast<std::int64_t>(header.size()) + 1);
  text::Lines output = std::move(header);
  output.insert(output.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
  output = guardParenStatements(std::move(output));

  MainCloseLines close = mainCloseOrEOFLine(bytecode, program);
  if (close.returnLine > maxExactLine) close.returnLine = 0;
  if (close.closeLine > maxExactLine) close.closeLine = 0;
  if (endLine == 0 && close.returnLine > 0) endLine = close.returnLine;
  const auto count = static_cast<std::int64_t>(output.size());
  if (endLine < close.closeLine && (endLine > 0 || count < close.closeLine)) endLine = close.closeLine;

  if (endLine <= 0) return joinWithNewlines(output) + "\n";
  if (output.empty()) return std::string(static_cast<std::size_t>(endLine - 1), '\n');
  if (count >= endLine) return joinWithNewlines(output);
  output.resize(static_cast<std::size_t>(endLine - 1));
  return joinWithNewlines(output) + "\n";
}

}  // namespace mordwyn::decompiler::passes
