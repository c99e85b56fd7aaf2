/*
 * Tests names in layers: the byte test accepts the shape of a name, the keyword test matches exact
 * lower-case words, and isIdentifier combines the two. The word end therefore passes isIdentBytes
 * but fails isIdentifier.
 */
#include "decompiler/bytecode/identifier.h"

#include <string_view>

namespace mordwyn::decompiler::bytecode {

bool isIdentBytes(std::string_view bytes) {
  if (bytes.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  // Digits count as identifier characters, so the first byte needs its own digit test: a1 passes
  // and 1a fails.
  if (!isIdentChar(first) || (first >= '0' && first <= '9')) return false;
  for (size_t i = 1; i < bytes.size(); ++i)
    if (!isIdentChar(static_cast<unsigned char>(bytes[i]))) return false;
  return true;
}

// Asked of nearly every token the text passes meet: compared by length and
// first byte, with no hashing, against the words of opcodeTables().luauKeywords.
bool isLuauKeyword(std::string_view word) {
  using namespace std::string_view_literals;
  // The shortest keywords, such as do, have 2 bytes and the longest, continue and function, have
  // 8. This also rules out an empty view before word[0] is read.
  if (word.size() < 2 || word.size() > 8) return false;
  switch (word[0]) {
    case 'a': return word == "and"sv;
    case 'b': return word == "break"sv;
    case 'c': return word == "continue"sv;
    case 'd': return word == "do"sv;
    case 'e': return word == "else"sv || word == "elseif"sv || word == "end"sv;
    case 'f': return word == "false"sv || word == "for"sv || word == "function"sv;
    case 'i': return word == "if"sv || word == "in"sv;
    case 'l': return word == "local"sv;
    case 'n': return word == "nil"sv || word == "not"sv;
    case 'o': return word == "or"sv;
    case 'r': return word == "repeat"sv || word == "return"sv;
    case 't': return word == "then"sv || word == "true"sv;
    case 'u': return word == "until"sv;
    case 'w': return word == "while"sv;
    default: return false;
  }
}

bool isIdentifier(std::string_view bytes) { return isIdentBytes(bytes) && !isLuauKeyword(bytes); }

}  // namespace mordwyn::decompiler::bytecode
