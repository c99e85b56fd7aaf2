#include "decompiler/emit/function_state.h"

#include <algorithm>
#include <utility>

#include "common/error.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/emit/emitter_facts.h"

namespace mordwyn::decompiler {

Function::Function(Emitter& e, int i, const Proto& p, std::shared_ptr<const decompiler::facts> f)
    : emitter(e), index(i), proto_(p), facts(std::move(f)) {
  if (facts == nullptr) throw InternalFault("function state without flow facts");
  // A negative StackSize counts as 0; cast unclamped, it would ask for an enormous vector.
  namingRecords.resize(static_cast<std::size_t>(std::max(proto_.StackSize, 0)));
  for (const LocVar& v : proto_.LocVars)
    if (v.Reg >= 0 && v.Reg < proto_.StackSize && v.Name != "_" && isIdentifier(v.Name))
      namingRecords[static_cast<std::size_t>(v.Reg)].push_back(&v);
}

Result<std::unique_ptr<Function>> newFunction(Emitter& emitter, int index, bool main, int base,
                                              std::vector<upvalueBinding> bindings, emissionMode mode,
                                              const regMask& boxed) {
  MORDWYN_ASSIGN_OR_RETURN(std::shared_ptr<const facts> f, getFacts(emitter, index));
  auto fn = std::make_unique<Function>(emitter, index, emitter.proto(index), std::move(f));
  fn->main = main;
  fn->base_ = base;
  fn->bindings = std::move(bindings);
  fn->mode = mode;
  fn->dispatch_ = mode == emissionMode::dispatch;
  if (fn->dispatch_) {
    // Dispatch ignores the boxed argument and boxes the whole frame, so with prefix v readText(3)
    // gives v_registers[3][1].
    for (int r = 0; r < fn->proto_.StackSize; ++r) fn->boxed.add(r);
  } else {
    fn->boxed = boxed;
  }
  fn->prefix_ = emitter.prefix;
  fn->initDebugNames();
  fn->initValCaptureDefs();
  return fn;
}

Result<int> Function::checkRegister(int r) const {
  if (r >= 0 && r < proto_.StackSize) return r;
  return Error::decompile(format("Invalid register %d (stack size %d)", r, proto_.StackSize));
}

Result<std::string> Function::name(int r) const {
  MORDWYN_TRY(checkRegister(r));
  // Debug names apply in normal mode only. Without one, prefix v, base_ 10 and r 3 give v13; the
  // sum is widened first so that it cannot overflow int.
  if (!normal()) return prefix_ + "_registers[" + std::to_string(r) + "]";
  if (auto it = regNames.find(r); it != regNames.end()) return it->second;
  return prefix_ + std::to_string(static_cast<long long>(r) + base_);
}

Result<std::string> Function::readText(int r) const {
  MORDWYN_ASSIGN_OR_RETURN(std::string text, name(r));
  if (boxed.has(r)) text += "[1]";
  return text;
}

// Checks no range and gives a plain local name in every mode, where name would index the register
// table.
std::string Function::parameter(int j) const {
  if (auto it = regNames.find(j); it != regNames.end()) return it->second;
  return prefix_ + std::to_string(static_cast<long long>(j) + base_);
}

Result<upvalueBinding> Function::upvalue(int i) const {
  // The bindings list may be shorter than the prototype's upvalue count, so i must be below both.
  if (i >= 0 && i < proto_.Upvalues && static_cast<std::size_t>(i) < bindings.size())
    return bindings[static_cast<std::size_t>(i)];
  return Error::decompile(format("Invalid upvalue index %d", i));
}

std::string Function::helper(std::string_view word) {
  bool known = false;
  for (const std::string& h : helpers) known = known || h == word;
  if (!known) helpers.emplace_back(word);
  return prefix_ + "_" + std::string(word);
}

const Proto* Function::protoAt(long long i) const {
  const auto& protos = emitter.code().Protos;
  if (i < 0 || static_cast<unsigned long long>(i) >= protos.size()) return nullptr;
  return &protos[static_cast<std::size_t>(i)];
}

bool Function::hasLineInfo() const {
  return !proto_.LineInfo.empty() && proto_.LineInfo.size() == proto_.Code.size();
}

int Function::lineAt(int pc) const {
  if (pc < 0 || static_cast<std::size_t>(pc) >= proto_.LineInfo.size()) return 0;
  return static_cast<int>(proto_.LineInfo[static_cast<std::size_t>(pc)]);
}

bool Function::exposed(int r, int pc) const {
  return facts->exposedIn.get(pc).has(r) || facts->exposedOut.get(pc).has(r);
}

int Function::snapshotRoom() const {
  // Registers count only in normal mode, where they are locals: 3 hoisted, 2 snapshots and
  // StackSize 20 use 3 + 2 + 16 + 20 = 41 and leave 159. The result can be negative.
  const long long used = static_cast<long long>(hoisted.size()) + snapshots + 16 + (normal() ? proto_.StackSize : 0);
  return static_cast<int>(localBudget - used);
}

std::optional<int> Function::valCaptureDefCap(int defPC, int reg) const {
  if (auto it = valCaptureDefCap_.find(coveredKey{defPC, reg}); it != valCaptureDefCap_.end()) return it->second;
  return std::nullopt;
}

bool Function::nameTaken(std::string_view n) const {
  return forbidden.contains(n) || usedNames.contains(n);
}

}  // namespace mordwyn::decompiler
