/*
 * Turns a packed import word into a dotted name; a part that is not a string constant makes the
 * whole result empty.
 */
#include "decompiler/bytecode/import_path.h"

#include <variant>

namespace mordwyn::decompiler::bytecode {

const std::string_view* stringConstantAt(const Proto& proto, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= proto.constants.size()) return nullptr;
  const auto* s = std::get_if<StringConstant>(&proto.constants[static_cast<std::size_t>(index)]);
  return s == nullptr ? nullptr : &s->value;
}

std::string importPathName(std::uint32_t importId, const Proto& proto) {
  const unsigned parts = importId >> 30;
  std::string path;
  for (unsigned k = 0; k < parts; ++k) {
    // The top two bits hold the part count, followed by 10-bit indexes from bit 20 down:
    // 0x80100800 has two parts, constants 1 and 2.
    const std::uint32_t index = (importId >> (20 - 10 * k)) & 1023u;
    const std::string_view* part = stringConstantAt(proto, index);
    if (part == nullptr) return "";
    if (k > 0) path += '.';
    path += *part;
  }
  return path;
}

}  // namespace mordwyn::decompiler::bytecode
