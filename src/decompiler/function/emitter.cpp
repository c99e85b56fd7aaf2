#include "decompiler/function/emitter.h"

#include <functional>
#include <vector>

#include "decompiler/deinline/optimize_signals.h"
#include "decompiler/flow/closure_captures.h"
#include "decompiler/function/function_driver.h"

namespace mordwyn::decompiler::function {

std::size_t EmitterCacheKeyHash::operator()(const EmitterCacheKey& k) const noexcept {
  std::size_t h = hashBindings(k.bindings);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(static_cast<std::size_t>(k.index));
  mix(static_cast<std::size_t>(k.base));
  mix(k.main ? 1 : 0);
  return h;
}

std::string generatedNamePrefix(const bytecode::Bytecode& bytecode) {
  // The prefix is "_" * k + "r" for the smallest k that no string constant
  // blocks. A string blocks k when it is "_" * k + "r" followed by a digit or
  // "_" (and possibly more); its count of leading underscores fixes the only
  // k it can block, so one pass over the strings finds every blocked k.
  std::vector<bool> blocked;
  for (const bytecode::Proto& p : bytecode.protos)
    for (const bytecode::Constant& k : p.constants) {
      const auto* s = std::get_if<bytecode::StringConstant>(&k);
      if (s == nullptr) continue;
      const std::string_view v = s->value;
      std::size_t u = 0;
      while (u < v.size() && v[u] == '_') ++u;
      if (u + 1 >= v.size() || v[u] != 'r') continue;
      const unsigned char next = static_cast<unsigned char>(v[u + 1]);
      if (!((next >= '0' && next <= '9') || next == '_')) continue;
      if (blocked.size() <= u) blocked.resize(u + 1, false);
      blocked[u] = true;
    }
  std::size_t k = 0;
  while (k < blocked.size() && blocked[k]) ++k;
  return std::string(k, '_') + "r";
}

namespace {

// Retries re-walk functions (more boxes, children with new bindings), but no
// real script comes near this many walked instructions per code word.
constexpr long long kWorkPerCodeWord = 256;
constexpr long long kWorkAllowance = 1 << 16;

}  // namespace

Emitter newEmitter(const bytecode::Bytecode& bytecode, request::DecompileRequest request) {
  Emitter e;
  e.bytecode_ = &bytecode;
  e.request_ = std::move(request);
  e.prefix_ = generatedNamePrefix(bytecode);
  long long words = 0;
  for (const bytecode::Proto& p : bytecode.protos) words += static_cast<long long>(p.code.size());
  e.workBudget_ = kWorkPerCodeWord * words + kWorkAllowance;
  return e;
}

Emitter newEmitter(const bytecode::Bytecode& bytecode, request::OpcodeEncoding encoding) {
  return newEmitter(bytecode, request::defaultDecompileRequest(encoding));
}

bool Emitter::isDefiniteO0() {
  if (!definiteO0_) {
    const auto signals = deinline::scanOptimizeSignals(code(), bytecode::DecodedProgram(code(), request_.roblox()));
    definiteO0_ = signals && signals->isDefiniteO0();
  }
  return *definiteO0_;
}

Emitter::Emitter() = default;
Emitter::Emitter(Emitter&&) noexcept = default;
Emitter& Emitter::operator=(Emitter&&) noexcept = default;
Emitter::~Emitter() = default;

void Emitter::useDriver(std::unique_ptr<FunctionDriver> d) { driver_ = std::move(d); }

FunctionDriver& Emitter::driver() const {
  if (driver_ == nullptr) throw InternalFault("emitter used without a function driver");
  return *driver_;
}

const std::vector<std::string>* Emitter::memoized(const EmitterCacheKey& key) const {
  auto it = cache_.find(key);
  return it == cache_.end() ? nullptr : &it->second;
}

Status Emitter::spendWork() {
  if (++workDone_ > workBudget_) return Error::decompile("Decompilation exceeds its work budget");
  return {};
}

bool Emitter::hasAnyLineInfo() const {
  for (const bytecode::Proto& p : code().protos)
    if (!p.lineInfo.empty()) return true;
  return false;
}

bool Emitter::hasAnyDebugName() const {
  for (const bytecode::Proto& p : code().protos)
    if (!p.debugName.empty()) return true;
  return false;
}

Result<int> Emitter::childProto(const bytecode::Instruction& ins, const bytecode::Proto& p) const {
  return decompiler::flow::childProto(code(), p, ins);
}

Result<flow::ClosureCaptureInfo> Emitter::captures(const bytecode::InstructionMap& insts, const bytecode::Proto& p,
                                             const bytecode::Instruction& ins) const {
  return decompiler::flow::captures(code(), insts, p, ins);
}

}  // namespace mordwyn::decompiler::function
