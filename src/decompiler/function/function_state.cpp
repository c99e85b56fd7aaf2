/*
 * Builds the state one function is emitted from and answers lookups on it. newFunction gets the
 * flow facts, frameOf combines them with the request into the frame the base class starts from,
 * and the constructor then fills in names and by-value captures. From then on upvalue lookups read
 * the bindings, ScopeGuard pushes the scopes that lexical searches, and walks and translations go
 * on to the emitter's driver.
 */
#include "decompiler/function/function_state.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/function/function_driver.h"

namespace mordwyn::decompiler::function {

namespace {

// The register table's name: the prefix and "_registers", numbered from 2
// while an upvalue binding reads a slot of an enclosing function's table of
// that name (exact mode binds stable table-mode slots directly), which the
// function's own table would hide.
std::string registersTableName(const std::string& prefix, const std::vector<UpvalueBinding>& bindings) {
  const std::string plain = prefix + "_registers";
  std::string name = plain;
  for (int n = 2;; ++n) {
    // The bracket keeps numbered tables apart: a binding "r_registers2[4]" does not block
    // "r_registers", while "r_registers[4]" does and moves the name on to "r_registers2". A
    // binding can block only one candidate, so the loop ends.
    const std::string slot = name + "[";
    if (std::none_of(bindings.begin(), bindings.end(), [&](const UpvalueBinding& h) { return h.name.starts_with(slot); }))
      return name;
    name = plain + std::to_string(n);
  }
}

expr::FunctionFrame frameOf(const Emitter& e, int index, const flow::Facts* f, bool main, int base, expr::EmissionMode mode,
                      const flow::RegMask& boxed, const std::vector<UpvalueBinding>& bindings) {
  if (f == nullptr) throw InternalFault("function state without flow facts");
  expr::FunctionFrame frame;
  frame.proto = &e.proto(index);
  frame.flow = f;
  frame.protos = e.code().protos;
  frame.main = main;
  frame.mode = mode;
  frame.exact = e.request().exact;
  frame.roblox = e.request().roblox();
  frame.prefix = e.prefix();
  frame.registers = registersTableName(frame.prefix, bindings);
  frame.base = base;
  // Dispatch mode boxes every register of the frame and ignores the mask passed in.
  if (mode == expr::EmissionMode::dispatch) {
    for (int r = 0; r < frame.proto->stackSize; ++r) frame.boxed.add(r);
  } else {
    frame.boxed = boxed;
  }
  return frame;
}

}  // namespace

// The base is built before the members, so frameOf reads f and bindings before they are moved
// from; the body must use bindings_, not the emptied parameter.
Function::Function(Emitter& e, int index, std::shared_ptr<const flow::Facts> f, bool main, int base,
                   std::vector<UpvalueBinding> bindings, expr::EmissionMode mode, const flow::RegMask& boxed)
    : structure::StructureContext(frameOf(e, index, f.get(), main, base, mode, boxed, bindings)),
      emitter_(e),
      index_(index),
      facts_(std::move(f)),
      bindings_(std::move(bindings)),
      names_(*this) {
  attachNames(names_);
  shareFolding(e.foldingSlot(index));
  // Needs the facts and the frame's boxed set. The names keep a pointer to the globals set, which
  // therefore has to outlive this Function.
  names_.initDebugNames(bindings_, protoGlobals(emitter_, index_));
  initValCaptureDefs();
}

Result<std::unique_ptr<Function>> newFunction(Emitter& emitter, int index, bool main, int base,
                                              std::vector<UpvalueBinding> bindings, expr::EmissionMode mode,
                                              const flow::RegMask& boxed) {
  // A failure to get the facts returns here, before any Function exists, so the constructor's null
  // check is not reached this way.
  MORDWYN_ASSIGN_OR_RETURN(std::shared_ptr<const flow::Facts> f, getFacts(emitter, index));
  return std::make_unique<Function>(emitter, index, std::move(f), main, base, std::move(bindings), mode, boxed);
}

Result<const UpvalueBinding*> Function::upvalue(int i) const {
  // An index must be within the prototype's count and also have a binding; either miss gives the
  // same error.
  if (i >= 0 && i < proto().upvalues && static_cast<std::size_t>(i) < bindings_.size())
    return &bindings_[static_cast<std::size_t>(i)];
  return Error::decompile(format("Invalid upvalue index %d", i));
}

Result<expr::SharedText> Function::upvalueText(int i) const {
  MORDWYN_ASSIGN_OR_RETURN(const UpvalueBinding* h, upvalue(i));
  const auto u = static_cast<std::size_t>(i);
  // upvalue has already checked i against bindings_, so this one resize makes room for every valid
  // index.
  if (upvalueTexts_.size() <= u) upvalueTexts_.resize(bindings_.size());
  expr::SharedText& kept = upvalueTexts_[u];
  if (kept.empty()) kept = expr::SharedText(h->readText());
  return kept;
}

const std::string* Function::hoistedName(int d) const {
  auto it = hoistedNames_.find(d);
  return it == hoistedNames_.end() ? nullptr : &it->second;
}

Function::ScopeGuard::ScopeGuard(Function& fn, ScopeEntry entry) : fn_(fn), depth_(fn.scopes_.size()) {
  // Serials start at 1 and are not reused, so lexical's memo keys, such as (3 << 8) | 5 = 773 for
  // register 5 in scope 3, never mix answers of two scopes over the same positions.
  entry.serial = ++fn_.scopesOpened_;
  fn_.scopes_.push_back(std::move(entry));
}

bool Function::exposed(int r, int pc) const {
  // Exposure on either side of the instruction counts; lexical then refuses the register.
  return facts_->exposedIn.get(pc).has(r) || facts_->exposedOut.get(pc).has(r);
}

// The walks and translations belong to the driver above this record.
Result<structure::RegionResult> Function::walkBody(int start, int end, structure::LoopInfo* loop, int join, const structure::BodyScope& scope) {
  return emitter_.driver().walkBody(*this, start, end, loop, join, scope);
}

Result<structure::RegionResult> Function::walkRegion(int start, int end, structure::LoopInfo* loop, int join,
                                          const bytecode::Instruction* untilTest) {
  return emitter_.driver().walkRegion(*this, start, end, loop, join, untilTest);
}

Result<int> Function::translate(expr::Block& b, const bytecode::Instruction& ins) { return emitter_.driver().translate(*this, b, ins); }

Result<text::Lines> Function::walkInstruction(int start, int stop) {
  return emitter_.driver().walkInstruction(*this, start, stop);
}

}  // namespace mordwyn::decompiler::function
