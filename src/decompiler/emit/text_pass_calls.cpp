#include "decompiler/emit/text_pass_calls.h"

#include <utility>

namespace mordwyn::decompiler {

Lines declareLocals(Lines lines, const std::unordered_set<std::string>& names) {
  (void)names;
  return lines;
}

Lines groupLoadNilLocals(Lines lines, const std::unordered_map<std::string, std::int64_t>& firstLoadNilLine) {
  (void)firstLoadNilLine;
  return lines;
}

Lines renameLocals(Lines lines, std::string_view, std::string_view, const std::unordered_set<std::string>&, bool,
                   std::span<const closureDebugHint>, bool) {
  return lines;
}

}  // namespace mordwyn::decompiler
