/*
 * Hands the lines back unchanged, whatever names and hints come with them.
 */
#include "decompiler/emit/text_pass_calls.h"

namespace mordwyn::decompiler {

Lines renameLocals(Lines lines, std::string_view, std::string_view, const TextSet&, bool,
                   std::span<const closureDebugHint>, bool) {
  return lines;
}

}  // namespace mordwyn::decompiler
