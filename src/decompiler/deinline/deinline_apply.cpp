#include "decompiler/deinline/deinline_apply.h"

namespace mordwyn::decompiler {

std::set<int> applyDeinlineMatches(Bytecode&, const std::vector<protoInfo>&,
                                   const std::map<int, std::vector<inlineMatch>>&, bool) {
  return {};
}

}  // namespace mordwyn::decompiler
