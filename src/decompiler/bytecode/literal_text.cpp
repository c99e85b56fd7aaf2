/*
 * Turns raw bytes into Luau source text: a quoted literal in which whatever does not print as
 * itself is escaped, and a field suffix that falls back to that literal in brackets when the key
 * is no identifier.
 */
#include "decompiler/bytecode/literal_text.h"

#include "decompiler/bytecode/identifier.h"

namespace mordwyn::decompiler::bytecode {

namespace {

bool printsAsItself(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

}  // namespace

std::string quoteBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of bytes that print as themselves go in whole: nearly every
    // string constant is one run.
    std::size_t run = i;
    while (run < bytes.size() && printsAsItself(static_cast<unsigned char>(bytes[run]))) ++run;
    out.append(bytes.substr(i, run - i));
    if (run == bytes.size()) break;
    // Unsigned, so that 0xFF yields the digits 255 and not those of a negative number.
    const unsigned char c = static_cast<unsigned char>(bytes[run]);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // All three digits are written even for small values, so a digit that follows cannot join
      // the escape: byte 7 before "1" becomes \0071.
      default:
        out.push_back('\\');
        out.push_back(static_cast<char>('0' + c / 100));
        out.push_back(static_cast<char>('0' + c / 10 % 10));
        out.push_back(static_cast<char>('0' + c % 10));
    }
    i = run + 1;
  }
  out.push_back('"');
  return out;
}

std::string formatFieldSuffix(std::string_view key) {
  if (isIdentifier(key)) {
    std::string out;
    out.reserve(key.size() + 1);
    out.push_back('.');
    out.append(key);
    return out;
  }
  return "[" + quoteBytes(key) + "]";
}

}  // namespace mordwyn::decompiler::bytecode
