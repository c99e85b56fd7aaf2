#include "decompiler/passes/line_continuation.h"

#include <optional>
#include <string>
#include <utility>

#include "common/unicode.h"
#include "decompiler/text/code_words.h"
#include "decompiler/text/function_header.h"
#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::passes {

namespace code_words = text::code_words;

namespace {

// find_first_not_of(" \t") without a search of the set per byte.
std::size_t firstNonBlank(std::string_view line) {
  for (std::size_t k = 0; k < line.size(); ++k)
    if (line[k] != ' ' && line[k] != '\t') return k;
  return std::string_view::npos;
}

bool endsWithWord(std::string_view line, std::string_view word) {
  if (line.size() < word.size() || line.substr(line.size() - word.size()) != word) return false;
  if (line.size() == word.size()) return true;
  const char before = line[line.size() - word.size() - 1];
  return before == ' ' || before == '\t';
}

}  // namespace

std::size_t lastFunctionKeyword(std::string_view text) {
  constexpr std::string_view kw = "function";
  std::size_t at = text.rfind(kw);
  while (at != std::string_view::npos) {
    const std::size_t after = at + kw.size();
    const bool startsWord = at == 0 || !code_words::isWordByte(static_cast<unsigned char>(text[at - 1]));
    const bool endsWord = after >= text.size() || !code_words::isWordByte(static_cast<unsigned char>(text[after]));
    if (startsWord && endsWord) return at;
    at = at == 0 ? std::string_view::npos : text.rfind(kw, at - 1);
  }
  return std::string_view::npos;
}

namespace {

// Whether the text is a return type annotation and nothing else: no
// statement separator, assignment or keyword (a body written on the line)
// among it; nil, true and false are types as well.
bool isReturnTypeText(std::string_view text) {
  if (text.empty() || text.find_first_of(";=") != std::string_view::npos) return false;
  static constexpr std::string_view keywords[] = {"and",   "break", "do",     "else", "elseif", "end",   "for",
                                                  "function", "if", "in",   "local", "not",    "or",    "repeat",
                                                  "return", "then", "until", "while"};
  std::size_t i = 0;
  while (i < text.size()) {
    if (!code_words::isWordStart(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && code_words::isWordByte(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view word = text.substr(i, end - i);
    for (std::string_view k : keywords)
      if (word == k) return false;
    i = end;
  }
  return true;
}

}  // namespace

bool endsWithFunctionHeaderAt(std::string_view masked, std::size_t at) {
  const std::optional<text::FunctionHeader> header = text::readFunctionHeader(masked, at);
  if (!header) return false;
  const std::string_view rest = text::trimLineText(masked.substr(header->close + 1));
  if (rest.empty()) return true;
  return rest.front() == ':' && isReturnTypeText(text::trimLineText(rest.substr(1)));
}

namespace {

// The text ends with a function header: the one of its last keyword
// "function", and at most a return type annotation after it.
bool endsWithFunctionHeader(std::string_view masked) {
  const std::size_t at = lastFunctionKeyword(masked);
  return at != std::string_view::npos && endsWithFunctionHeaderAt(masked, at);
}

bool opensNoStatement(std::string_view code) {
  return code.empty() || code.back() == ';' || isIncompletePrevLine(code) || isFuncHeaderLine(code);
}

// Whether a ";" follows another with only blanks between, anywhere in the
// line: a cheap look before the copy that removes such pairs.
bool hasDoubledSemicolon(std::string_view line) {
  for (std::size_t at = line.find(';'); at != std::string_view::npos; at = line.find(';', at + 1)) {
    std::size_t next = at + 1;
    while (next < line.size() && (line[next] == ' ' || line[next] == '\t')) ++next;
    if (next < line.size() && line[next] == ';') return true;
  }
  return false;
}

// Removes the second ";" of "; ;" (blanks between) outside strings and comments.
std::string collapseDoubledSemicolons(std::string_view line) {
  if (!hasDoubledSemicolon(line)) return std::string(line);
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  const std::size_t n = line.size();
  bool lastCodeSemicolon = false;
  while (i < n) {
    const char c = line[i];
    if (c == '"' || c == '\'' || c == '`') {
      const std::size_t start = i++;
      while (i < n && line[i] != c) i += line[i] == '\\' ? 2 : 1;
      i = i < n ? i + 1 : n;
      out.append(line, start, i - start);
      lastCodeSemicolon = false;
      continue;
    }
    if (c == '-' && i + 1 < n && line[i + 1] == '-') {
      out.append(line.substr(i));
      break;
    }
    if (c == ';' && lastCodeSemicolon) {
      ++i;
      continue;
    }
    if (c == ';') lastCodeSemicolon = true;
    else if (c != ' ' && c != '\t') lastCodeSemicolon = false;
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

// The closer "]" + "="... + "]" and the opener's length of a long bracket at pos.
std::optional<LongBracket> matchLongBracket(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text[pos] != '[') return std::nullopt;
  std::size_t j = pos + 1;
  while (j < text.size() && text[j] == '=') ++j;
  if (j >= text.size() || text[j] != '[') return std::nullopt;
  const std::size_t level = j - pos - 1;
  std::string closer(level + 2, '=');
  closer.front() = ']';
  closer.back() = ']';
  return LongBracket{std::move(closer), j + 1 - pos};
}

// The closer of a long string or long comment the text opens and leaves open.
std::optional<std::string> findUnclosedLongString(std::string_view text) {
  // Every long bracket starts with "[[" or "[=": most lines with a "[" only
  // index a table.
  bool mayOpen = false;
  for (std::size_t at = text.find('['); at != std::string_view::npos && !mayOpen; at = text.find('[', at + 1))
    mayOpen = at + 1 < text.size() && (text[at + 1] == '[' || text[at + 1] == '=');
  if (!mayOpen) return std::nullopt;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      ++i;
      while (i < n && text[i] != c) i += text[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    std::size_t bracketAt = std::string_view::npos;
    if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      if (!matchLongBracket(text, i + 2)) return std::nullopt;  // a line comment
      bracketAt = i + 2;
    } else if (c == '[' && matchLongBracket(text, i)) {
      bracketAt = i;
    }
    if (bracketAt == std::string_view::npos) {
      ++i;
      continue;
    }
    const LongBracket open = *matchLongBracket(text, bracketAt);
    const std::size_t close = text.find(open.closer, bracketAt + open.length);
    if (close == std::string_view::npos) return open.closer;
    i = close + open.closer.size();
  }
  return std::nullopt;
}

bool isIncompletePrevLine(std::string_view line) {
  if (line.empty()) return false;
  constexpr std::string_view openers = "%(*+,-./:<=>[^{";
  if (openers.find(line.back()) != std::string_view::npos) return true;
  static constexpr std::string_view words[] = {"then",  "do",     "else", "repeat", "return", "local", "if",  "elseif",
                                               "while", "for",    "until", "in",    "and",    "or",    "not"};
  for (std::string_view w : words)
    if (endsWithWord(line, w)) return true;
  return false;
}

bool isFuncHeaderLine(std::string_view line) {
  if (line.find("function") == std::string_view::npos) return false;
  return endsWithFunctionHeader(text::hasStringLiteral(line) ? text::maskStringLiterals(line) : std::string(line));
}

std::string codeOfLine(std::string_view line) {
  // Indentation is cheap to drop before the copy that masking makes.
  const std::size_t first = firstNonBlank(line);
  if (first == std::string_view::npos) return {};
  line.remove_prefix(first);
  std::string_view code = line;
  std::string masked;
  if (text::hasStringLiteral(line)) {
    masked = text::maskStringLiterals(line);
    code = masked;
  }
  if (const std::size_t dashes = code.find("--"); dashes != std::string_view::npos) code = code.substr(0, dashes);
  return std::string(text::trimLineText(code));
}

namespace {

// Whether codeOfLine(line) is empty, told from the line's first bytes when
// they are plain code or a comment's dashes (nothing when they are not).
std::optional<bool> codeIsEmpty(std::string_view line, std::size_t first) {
  if (first == std::string_view::npos) return true;
  const auto c = static_cast<unsigned char>(line[first]);
  if (c <= ' ' || c >= 0x80) return std::nullopt;
  return c == '-' && first + 1 < line.size() && line[first + 1] == '-';
}

// The code of the last line that had any, read only when a line's first
// byte asks for it: most lines never need their predecessor's code.
class LastCode {
 public:
  // A line whose code is not empty; it stays unchanged while this is used.
  void setLine(std::string_view line) {
    line_ = line;
    known_ = false;
  }
  void setCode(std::string code) {
    code_ = std::move(code);
    known_ = true;
  }
  const std::string& get() {
    if (!known_) setCode(codeOfLine(line_));
    return code_;
  }

 private:
  std::string_view line_;
  std::string code_;
  bool known_ = true;
};

// The guard's walk, one line at a time: guard(line) gives the line's new
// text when it changes, and the line as it then stands must stay where it
// is until the next call.
class ParenGuard {
 public:
  std::optional<std::string> guard(std::string_view line) {
    inside_ = open_.has_value();
    if (inside_) {
      // Text inside a long string is data; only what follows its closer is code.
      const std::size_t close = line.find(*open_);
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view after = line.substr(close + open_->size());
      open_ = findUnclosedLongString(after);
      // The opening line's code ends in the opener for a long string (which
      // ends an expression here) and before it for a long comment.
      std::string code = codeOfLine(after);
      if (!code.empty()) {
        previous_.setCode(std::move(code));
      } else if (const std::string& before = previous_.get(); !before.empty() && before.back() == '[') {
        previous_.setCode("]]");
      }
      return std::nullopt;
    }
    std::optional<std::string> changed;
    if (hasDoubledSemicolon(line)) {
      std::string collapsed = collapseDoubledSemicolons(line);
      if (collapsed != line) changed = std::move(collapsed);
    }
    const std::string_view now = changed ? std::string_view(*changed) : line;
    const std::size_t indent = firstNonBlank(now);
    if (indent == std::string_view::npos) return changed;
    const bool leadingSemicolon = now[indent] == ';';
    if (leadingSemicolon && opensNoStatement(previous_.get())) {
      std::size_t after = indent + 1;
      while (after < now.size() && (now[after] == ' ' || now[after] == '\t')) ++after;
      std::string erased(now);
      erased.erase(indent, after - indent);
      changed = std::move(erased);
    } else if (now[indent] == '(' && !opensNoStatement(previous_.get())) {
      std::string guarded(now);
      guarded.insert(indent, 1, ';');
      changed = std::move(guarded);
    }
    return changed;
  }

  // The line as it stands after guard.
  void note(std::string_view line) {
    if (inside_) return;
    if (firstNonBlank(line) == std::string_view::npos) return;
    if (line.find('[') != std::string_view::npos) open_ = findUnclosedLongString(line);
    if (const std::optional<bool> empty = codeIsEmpty(line, firstNonBlank(line))) {
      if (!*empty) previous_.setLine(line);
    } else if (std::string code = codeOfLine(line); !code.empty()) {
      previous_.setCode(std::move(code));
    }
  }

 private:
  LastCode previous_;
  std::optional<std::string> open_;  // the closer of a long string the lines are inside
  bool inside_ = false;              // the line guard read began inside one
};

}  // namespace

text::Lines guardParenStatements(text::Lines lines) {
  ParenGuard guard;
  for (std::string& line : lines) {
    if (std::optional<std::string> changed = guard.guard(line)) line = std::move(*changed);
    guard.note(line);
  }
  return lines;
}

void guardParenStatements(text::LineDocument& document) {
  ParenGuard guard;
  for (std::size_t li = 0; li < document.size(); ++li) {
    if (std::optional<std::string> changed = guard.guard(document[li])) document.setLine(li, std::move(*changed));
    guard.note(document[li]);
  }
}

}  // namespace mordwyn::decompiler::passes
