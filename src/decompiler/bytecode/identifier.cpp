#include "decompiler/bytecode/identifier.h"

#include "decompiler/bytecode/opcode_tables.h"

namespace mordwyn::decompiler::bytecode {

bool isIdentBytes(std::string_view bytes) {
  if (bytes.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (!isIdentChar(first) || (first >= '0' && first <= '9')) return false;
  for (size_t i = 1; i < bytes.size(); ++i)
    if (!isIdentChar(static_cast<unsigned char>(bytes[i]))) return false;
  return true;
}

bool isLuauKeyword(std::string_view word) { return opcodeTables().luauKeywords.contains(word); }

bool isIdentifier(std::string_view bytes) { return isIdentBytes(bytes) && !isLuauKeyword(bytes); }

}  // namespace mordwyn::decompiler::bytecode
