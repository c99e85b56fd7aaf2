#include "decompiler/bytecode/literal_text.h"

#include "decompiler/bytecode/identifier.h"

namespace mordwyn::decompiler::bytecode {

std::string quoteBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out.push_back('"');
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          out.push_back('\\');
          out.push_back(static_cast<char>('0' + c / 100));
          out.push_back(static_cast<char>('0' + c / 10 % 10));
          out.push_back(static_cast<char>('0' + c % 10));
        } else {
          out.push_back(ch);
        }
    }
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
