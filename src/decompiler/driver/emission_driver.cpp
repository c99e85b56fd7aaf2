#include "decompiler/driver/emission_driver.h"

#include <utility>

#include "decompiler/driver/emit_function.h"
#include "decompiler/driver/region_walker.h"
#include "decompiler/driver/scoped_bodies.h"
#include "decompiler/translate/translate.h"

namespace mordwyn::decompiler::driver {
namespace {

class WalkerDriver final : public function::FunctionDriver {
 public:
  Result<structure::RegionResult> walkBody(function::Function& fn, int start, int end, structure::LoopInfo* loop, int join,
                                const structure::BodyScope& scope) const override {
    return body(fn, start, end, loop, join, scope);
  }
  Result<structure::RegionResult> walkRegion(function::Function& fn, int start, int end, structure::LoopInfo* loop, int join,
                                  const bytecode::Instruction* untilTest) const override {
    return region(fn, start, end, loop, true, join, untilTest);
  }
  Result<int> translate(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) const override {
    return translate::translate(fn, b, ins);
  }
  Result<text::Lines> walkInstruction(function::Function& fn, int start, int stop) const override {
    MORDWYN_ASSIGN_OR_RETURN(structure::RegionResult r, region(fn, start, stop, nullptr, false, -1, nullptr));
    return std::move(r.lines);
  }
  Result<text::Lines> emitChild(function::Function& parent, int index, int base,
                          const std::vector<function::UpvalueBinding>& bindings) const override {
    return emitClosed(parent.emitter(), index, false, base, &bindings);
  }
};

}  // namespace

const function::FunctionDriver& emissionDriver() {
  static const WalkerDriver driver;
  return driver;
}

}  // namespace mordwyn::decompiler::driver
