#include "decompiler/passes/exact_output.h"

namespace mordwyn::decompiler {

std::string formatExactOutput(const Bytecode& bytecode, bool, int level, const Lines& lines) {
  std::string out;
  const auto main = static_cast<std::size_t>(bytecode.Main);
  if (main < bytecode.Protos.size() && (bytecode.Protos[main].Flags & 1) != 0) out += "--!native\n";
  if (level == 0 || level == 2) out += level == 0 ? "--!optimize 0\n" : "--!optimize 2\n";
  for (const std::string& line : lines) {
    if (isLineSentinel(line)) continue;
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace mordwyn::decompiler
