#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

namespace {

bool isWordByte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

bool opensBlockHeader(std::string_view text) {
  for (const std::string_view word : {"for ", "while ", "if ", "elseif "})
    if (text.compare(0, word.size(), word) == 0) return true;
  return false;
}

bool opensBlockBody(std::string_view line) {
  std::string masked;
  if (hasStringLiteral(line)) {
    masked = maskStringLiterals(line);
    line = masked;
  }
  if (const std::size_t dashes = findText(line, "--"); dashes != std::string_view::npos) line = line.substr(0, dashes);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  for (const std::string_view word : {std::string_view("do"), std::string_view("then")}) {
    if (line.size() < word.size() || line.substr(line.size() - word.size()) != word) continue;
    if (line.size() == word.size()) return true;
    const auto before = static_cast<unsigned char>(line[line.size() - word.size() - 1]);
    if (!isWordByte(before) && !(before >= '0' && before <= '9')) return true;
  }
  return false;
}

bool statementStart(std::string_view line) {
  if (line.empty()) return false;
  const auto first = static_cast<unsigned char>(line[0]);
  if (first == ' ' || (first >= 9 && first <= 13)) return false;
  if (line.find('\0') != std::string_view::npos && parseExactLineTag(line)) return false;
  return !continuesStatement(line);
}

bool continuesStatement(std::string_view text) {
  if (text.empty()) return false;
  // Every continuation word starts with "e", "t" or "u": any other first
  // byte settles it without reading the word.
  if (const char first = text[0]; first != 'e' && first != 't' && first != 'u') return first == ')' || first == '}';
  std::size_t end = 0;
  while (end < text.size() && isWordByte(static_cast<unsigned char>(text[end]))) ++end;
  return isContinuation(end > 0 ? text.substr(0, end) : text.substr(0, 1));
}

bool isContinuation(std::string_view word) {
  // By length first: most words of a line start are none of these.
  switch (word.size()) {
    case 1:
      return word[0] == ')' || word[0] == '}';
    case 3:
      return word == "end";
    case 4:
      return word == "else" || word == "then";
    case 5:
      return word == "until";
    case 6:
      return word == "elseif";
    default:
      return false;
  }
}

}  // namespace mordwyn::decompiler::text
