#include "decompiler/driver/emission_driver.h"

#include <utility>

#include "decompiler/driver/emit_function.h"
#include "decompiler/driver/region_walker.h"
#include "decompiler/driver/scoped_bodies.h"
#include "decompiler/translate/translate.h"

namespace mordwyn::decompiler {
namespace {

class walkerDriver final : public functionDriver {
 public:
  Result<regionResult> walkBody(Function& fn, int start, int end, loopInfo* loop, int join,
                                const bodyScope& scope) const override {
    return body(fn, start, end, loop, join, scope);
  }
  Result<regionResult> walkRegion(Function& fn, int start, int end, loopInfo* loop, int join,
                                  const Instruction* untilTest) const override {
    return region(fn, start, end, loop, true, join, untilTest);
  }
  Result<int> translate(Function& fn, block& b, const Instruction& ins) const override {
    return decompiler::translate(fn, b, ins);
  }
  Result<Lines> walkInstruction(Function& fn, int start, int stop) const override {
    MORDWYN_ASSIGN_OR_RETURN(regionResult r, region(fn, start, stop, nullptr, false, -1, nullptr));
    return std::move(r.lines);
  }
  Result<Lines> emitChild(Function& parent, int index, int base,
                          const std::vector<upvalueBinding>& bindings) const override {
    return emitClosed(parent.emitter(), index, false, base, &bindings);
  }
};

}  // namespace

const functionDriver& emissionDriver() {
  static const walkerDriver driver;
  return driver;
}

}  // namespace mordwyn::decompiler
