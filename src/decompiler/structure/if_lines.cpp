#include "decompiler/structure/if_lines.h"

#include <array>
#include <iterator>
#include <span>
#include <string>

#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::structure {
namespace {

bool topLevel(std::string_view line) {
  return !line.empty() && line[0] != ' ' && line[0] != '\t' && !text::isLineSentinel(line);
}

bool startsWithWord(std::string_view line, std::string_view word) {
  return line == word || (line.starts_with(word) && line.size() > word.size() && line[word.size()] == ' ');
}

void append(text::Lines& out, text::Lines more) {
  for (std::string& l : more) out.push_back(std::move(l));
}

// indentLines into out: each line is indented where it stands (most have
// room for the four blanks, kept from the levels below) and moved.
void appendIndented(text::Lines& out, text::Lines& lines) {
  out.reserve(out.size() + lines.size() + 2);
  for (std::string& l : lines) {
    if (!l.empty()) l.insert(0, 4, ' ');
    out.push_back(std::move(l));
  }
}

// Where the header of an if that starts R ends; -1 when it cannot be told.
// A top-level line that starts a statement of its own is never part of the
// header: the if ended before it (a one-line `if c then break end`), so the
// `then` of that next statement must not be taken for the header's.
int headerEnd(std::span<const std::string> r) {
  if (r[0].ends_with(" then")) return 0;
  for (std::size_t i = 1; i + 1 < r.size(); ++i) {
    const std::string& l = r[i];
    if (topLevel(l) && text::statementStart(l)) return -1;
    if (l == "then" || l.ends_with(" then")) return static_cast<int>(i);
    if (topLevel(l)) return -1;
  }
  return -1;
}

// R is one whole if statement (which may have elseif and else branches).
bool wholeIf(std::span<const std::string> r, int d) {
  if (d < 0 || r.back() != "end") return false;
  for (std::size_t i = static_cast<std::size_t>(d) + 1; i + 1 < r.size(); ++i) {
    const std::string& l = r[i];
    if (!topLevel(l)) continue;
    if (l == "else" || l == "then" || startsWithWord(l, "elseif")) continue;
    return false;
  }
  return true;
}

void appendMoved(text::Lines& out, std::span<std::string> lines) {
  out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

// Folds the else lines into elseif branches where they start with an if
// or a guard; appends what is left as a plain else. False when the last
// branch already closed the whole statement. The lines are taken from,
// each moved once; e is the part not yet placed.
bool appendElse(text::Lines& out, text::Lines& lines) {
  static constexpr std::array<std::string_view, 3> words{"return", "break", "continue"};
  std::span<std::string> e(lines);
  for (;;) {
    if (e.empty()) return true;
    // A leading exact-line tag goes before the elseif it belongs to.
    const bool tagged = text::parseExactLineTag(e.front()).has_value();
    const std::span<std::string> r = tagged ? e.subspan(1) : e;
    if (r.empty() || !startsWithWord(r[0], "if")) break;
    if (wholeIf(r, headerEnd(r))) {
      if (tagged) out.push_back(std::move(e.front()));
      out.push_back("else" + r[0]);
      appendMoved(out, r.subspan(1));
      return false;
    }
    if (r[0].ends_with(" end")) {
      bool folded = false;
      for (std::string_view w : words) {
        const std::string ending = " then " + std::string(w) + " end";
        if (!r[0].ends_with(ending)) continue;
        if (tagged) out.push_back(std::move(e.front()));
        out.push_back("else" + r[0].substr(0, r[0].size() - ending.size()) + " then");
        out.push_back("    " + std::string(w));
        e = r.subspan(1);
        folded = true;
        break;
      }
      if (folded) continue;
    }
    if (r.size() >= 2 && r[0].ends_with(" then")) {
      std::size_t j = 0;
      for (std::size_t i = 1; i < r.size(); ++i) {
        if (r[i] == "end") {
          j = i;
          break;
        }
        if (topLevel(r[i])) break;
      }
      if (j > 1 && j + 1 < r.size() && text::indentOf(r[j - 1]) == 4 && isJumpStatement(r[j - 1])) {
        if (tagged) out.push_back(std::move(e.front()));
        out.push_back("else" + r[0]);
        appendMoved(out, r.subspan(1, j - 1));
        e = r.subspan(j + 1);
        continue;
      }
    }
    break;
  }
  if (!e.empty()) {
    out.emplace_back("else");
    for (std::string& l : e) {
      if (!l.empty()) l.insert(0, 4, ' ');
      out.push_back(std::move(l));
    }
  }
  return true;
}

}  // namespace

bool isJumpStatement(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line == "return" || line.starts_with("return ") || line == "break" || line == "continue";
}

text::Lines splitAtNewlines(std::string_view text) {
  text::Lines out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', from);
    if (nl == std::string_view::npos) {
      out.emplace_back(text.substr(from));
      return out;
    }
    out.emplace_back(text.substr(from, nl - from));
    from = nl + 1;
  }
}

text::Lines ifLinesAt(const expr::FunctionContext& fn, const expr::CondNode& cond, RegionResult* elsePart, int f,
                RegionResult&& thenPart) {
  const expr::Value v = expr::renderCondWithLines(cond, fn.exactLineTags());
  const std::string& text = v.text.str();
  const bool multiLine = text.find('\n') != std::string::npos;
  const bool late = f >= 1 && f < v.startLine;
  text::Lines out;
  if (std::string tag = fn.exactLineTag(f); !tag.empty()) out.push_back(std::move(tag));

  if (elsePart == nullptr && !multiLine && !late) {
    const text::SingleRealLine s = text::singleRealLine(thenPart.lines);
    if (s.ok && (s.line == "return" || s.line == "break" || s.line == "continue") &&
        (f < 1 || s.tag < 1 || s.tag == f)) {
      out.push_back("if " + text + " then " + s.line + " end");
      return out;
    }
  }

  if (multiLine || late) {
    int e = v.endLine;
    if (e == 0) e = expr::condLineBounds(cond).end;
    const std::int64_t b = text::minTargetLineInLines(thenPart.lines);
    std::string head;
    if (late) {
      const std::string tag = fn.exactLineTag(v.startLine);
      head = tag.empty() ? "if\n    " + text : "if\n    " + tag + "\n    " + text;
    } else {
      head = "if " + text;
    }
    if (e < 1 || b < static_cast<std::int64_t>(e) + 2) {
      append(out, splitAtNewlines(head + " then"));
    } else {
      append(out, splitAtNewlines(head));
      if (std::string tag = fn.exactLineTag(e + 1); !tag.empty()) out.push_back(std::move(tag));
      out.emplace_back("then");
    }
  } else {
    out.push_back("if " + text + " then");
  }

  appendIndented(out, thenPart.lines);
  if (elsePart != nullptr && !appendElse(out, elsePart->lines)) return out;
  out.emplace_back("end");
  return out;
}

}  // namespace mordwyn::decompiler::structure
