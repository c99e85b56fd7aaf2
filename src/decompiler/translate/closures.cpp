// Closures become function literals whose upvalues are bound to the
// parent's locals, copies of them or constants; CLOSEUPVALS gives each boxed
// by-reference capture a fresh box.
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/constant_folding.h"
#include "decompiler/flow/proto_summary.h"
#include "decompiler/function/emitter_facts.h"
#include "decompiler/function/function_driver.h"
#include "decompiler/function/scopes.h"
#include "decompiler/translate/translate.h"

namespace mordwyn::decompiler::translate {
namespace {

// Names that are empty, hold other bytes or are keywords such as `end` are refused, and the
// callers then leave the name out or generate one.
bool unreservedIdentifier(std::string_view name) {
  return !name.empty() && bytecode::isIdentBytes(name) && !bytecode::opcodeTables().luauKeywords.contains(name);
}

std::string joinLines(const text::Lines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// One captured copy in the wrapper form: its name becomes a parameter and its value the argument
// in the same position.
struct SnapshotEntry {
  std::string name;
  expr::Value value;
};

// Where snapshots go: parameters of the wrapper, or "local" statements.
struct SnapshotSink {
  function::Function& fn;
  expr::Block& b;
  bool wrapper = false;
  std::vector<SnapshotEntry> entries;

  // A "local" statement is emitted at once and counted against the function's room for locals. In
  // the wrapper form the entry waits until closure() has the child's text, and takes no local of
  // the enclosing function.
  Status put(std::string name, expr::Value value) {
    if (wrapper) {
      entries.push_back({std::move(name), std::move(value)});
      return {};
    }
    fn.addSnapshot();
    return b.statementAtBounds("local " + name + " = " + value.text.str(), value.effects, 0, 0, false, value.startLine,
                               value.endLine);
  }
};

// The child's base: past the largest generated register number the
// bindings name.
int childBase(const function::Function& fn, const std::vector<function::UpvalueBinding>& bindings, int a) {
  // With the prefix `v`, the names `v3` and `v12_40` give 3 and 12, so the child starts at 13 and
  // its own registers cannot hide a captured name. In normal mode the base also has to pass the
  // closure's own register: with a = 20 and a parent base of 0 it becomes 21.
  const std::string& prefix = fn.prefix();
  long long best = -1;
  for (const function::UpvalueBinding& h : bindings) {
    if (h.name.size() <= prefix.size() || !h.name.starts_with(prefix)) continue;
    std::size_t i = prefix.size();
    long long n = 0;
    bool digits = false;
    // The limit on n stops a long run of digits before it can overflow; the clamp at the end
    // brings the result back into int range.
    while (i < h.name.size() && std::isdigit(static_cast<unsigned char>(h.name[i])) && n < (1LL << 40)) {
      n = n * 10 + (h.name[i] - '0');
      digits = true;
      ++i;
    }
    if (digits) best = std::max(best, n);
  }
  // Without any generated name among the bindings there is nothing to avoid, so numbering starts
  // at 0, whatever the mode.
  if (best < 0) return 0;
  long long base = best + 1;
  if (fn.normalMode() && base <= a + fn.base()) base = a + fn.base() + 1;
  return static_cast<int>(std::min<long long>(base, 1 << 24));
}

// The function is emitted once under a hoisted name, and each DUPCLOSURE of the same constant
// yields that name. The name is the one recorded earlier, else one made from the debug name, else
// a generated one ending in the constant's index.
Result<int> sharedClosure(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins, const flow::ClosureCaptureInfo& info) {
  std::string name;
  if (const std::string* hoisted = fn.hoistedName(ins.d)) name = *hoisted;
  const bytecode::Proto& child = fn.emitter().proto(info.child);
  if (name.empty() && unreservedIdentifier(child.debugName)) name = fn.names().allocDebugName(child.debugName);
  if (name.empty()) name = fn.prefix() + "_shared" + std::to_string(ins.d);
  fn.nameHoisted(ins.d, name);
  if (!fn.ledger().isHoisted(name)) {
    const std::vector<function::UpvalueBinding> none;
    MORDWYN_ASSIGN_OR_RETURN(text::Lines lines, fn.emitter().driver().emitChild(fn, info.child, 0, none));
    // The first line loses the eight letters of `function` and gets the name instead:
    // `function(x)` becomes `local function name(x)`.
    if (!lines.empty() && lines[0].starts_with("function")) {
      lines[0] = std::string(child.has(bytecode::ProtoFlag::NativeFunction) ? "@native " : "") + "local function " + name +
                 lines[0].substr(8);
    }
    fn.ledger().hoist(name, std::move(lines));
  }
  expr::Value v = expr::newValue(name, expr::kPrecName);
  v.calleeProto = info.child;
  MORDWYN_TRY(b.define(ins.a, std::move(v), ins.pc));
  return info.nextPC;
}

}  // namespace

// Works in three steps: bind every capture to a name or constant, emit the child with these
// bindings, then define the literal in register A. The bindings stay in capture order, since the
// child finds its upvalues by index. Returns the word after the capture instructions, which are
// used up here.
Result<int> closure(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  const flow::Facts& f = fn.flowFacts();
  auto infoIt = f.closures.find(ins.pc);
  if (infoIt == f.closures.end()) return Error::decompile(format("Invalid closure at word %d", ins.pc));
  const flow::ClosureCaptureInfo& info = infoIt->second;
  if (fn.protoAt(info.child) == nullptr) return Error::decompile(format("Invalid closure prototype %d", info.child));
  if (ins.is(bytecode::op::DUPCLOSURE) && f.shared.contains(ins.d)) return sharedClosure(fn, b, ins, info);

  MORDWYN_ASSIGN_OR_RETURN(const std::unordered_set<int>* writtenSet, function::cachedWrittenUpvalues(fn.emitter(), info.child));
  const std::unordered_set<int>& written = *writtenSet;
  const int captures = static_cast<int>(info.captures.size());
  // Exact mode, registers in a table: a capture of a slot that keeps what
  // it holds from here on reads the slot itself. No snapshot local, so no
  // wrapper function once the locals run out: the function count and the
  // lines stay the source's.
  std::vector<char> direct(info.captures.size(), 0);
  // Starts from the worst case, one local for each capture, and drops by one for each slot that
  // can be read directly.
  int snapshots = captures;
  if (fn.exactMode() && fn.mode() == expr::EmissionMode::table) {
    for (int k = 0; k < captures; ++k) {
      const bytecode::Instruction& cap = info.captures[static_cast<std::size_t>(k)];
      const int u = cap.b;
      const bool boxed = fn.isBoxed(u);
      // By value, the child must not assign the capture and the slot must not change under it; the
      // closure's own register is left to the self case below. By reference, the slot has to hold
      // a box and keep that same box.
      const bool stable =
          (flow::kindOf(cap) == flow::CaptureKind::byValue && u != ins.a && !written.contains(k) && !boxed &&
           !fn.exposed(u, ins.pc) && fn.stableSlot(u, info.nextPC, false)) ||
          (flow::kindOf(cap) == flow::CaptureKind::byReference && boxed && fn.stableSlot(u, info.nextPC, true));
      if (stable) {
        direct[static_cast<std::size_t>(k)] = 1;
        --snapshots;
      }
    }
  }
  // The form is chosen once for all captures. The extra one is for a local that names the closure
  // itself: three snapshots with room for three go into a wrapper, with room for four they become
  // locals.
  SnapshotSink sink{fn, b, fn.snapshotRoom() < snapshots + 1, {}};
  const std::string pcText = std::to_string(ins.pc);
  std::vector<function::UpvalueBinding> bindings;
  bindings.reserve(info.captures.size());
  // Registers the child's body reads by name; the finished value carries them, so it counts as a
  // reader of each.
  flow::RegMask lexicalRegs;
  int self = -1;

  for (int k = 0; k < captures; ++k) {
    const bytecode::Instruction& cap = info.captures[static_cast<std::size_t>(k)];
    const int u = cap.b;
    const bool writes = written.contains(k);
    if (flow::kindOf(cap) == flow::CaptureKind::upvalue) {
      MORDWYN_ASSIGN_OR_RETURN(const function::UpvalueBinding* binding, fn.upvalue(u));
      function::UpvalueBinding h = *binding;
      // The parent's own upvalue is handed on as it is, unless the child assigns one that was
      // bound by value or as a constant: that write must reach a private copy. A DUPCLOSURE also
      // copies what a box or shared binding holds at this point.
      const bool snap = ((h.kind == function::UpvalueKind::value || h.kind == function::UpvalueKind::constant) && writes) ||
                        (ins.is(bytecode::op::DUPCLOSURE) && (h.kind == function::UpvalueKind::box || h.kind == function::UpvalueKind::shared));
      if (!snap) {
        bindings.push_back(std::move(h));
        continue;
      }
      std::string name = fn.prefix() + "_up" + std::to_string(u) + "_" + pcText;
      // A constant binding keeps its literal in the name field, so it is used as text and not read
      // like a variable.
      expr::Value value = h.kind == function::UpvalueKind::constant ? expr::literalValue(h.name) : expr::newValue(h.readText(), expr::kPrecName);
      MORDWYN_TRY(sink.put(name, std::move(value)));
      bindings.push_back({std::move(name), function::UpvalueKind::value, std::nullopt});
      continue;
    }
    // The body will read the slot by name, so a pending value has to be written to it before the
    // closure exists.
    if (direct[static_cast<std::size_t>(k)] != 0) {
      if (flow::kindOf(cap) == flow::CaptureKind::byReference) b.dropSnapshot(u);
      if (b.hasPending(u)) MORDWYN_TRY(b.flush(u));
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(u));
      if (flow::kindOf(cap) == flow::CaptureKind::byReference)
        bindings.push_back({std::move(n), function::UpvalueKind::box, std::nullopt});
      else
        bindings.push_back({std::move(n), function::UpvalueKind::value, flow::closureProtoAtPC(f, u, ins.pc)});
      lexicalRegs.add(u);
      continue;
    }
    // An older snapshot of the local is dropped, because after this capture the local may change
    // through the closure.
    if (flow::kindOf(cap) == flow::CaptureKind::byReference) {
      b.dropSnapshot(u);
      if (b.hasPending(u)) MORDWYN_TRY(b.flush(u));
      // A value read from the local before the capture holds its contents
      // of then; once a closure that assigns the local exists, any later
      // call may change them, so such a value is written out here.
      if (writes) MORDWYN_TRY(b.flushReaders(u, 1));
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(u));
      // The alias names the same box, not a copy of its contents. When closeUpvalues() later gives
      // the parent's local a new box, this closure still holds the old one. Register 3 with a base
      // of 10 at word 42 gives the prefix followed by `13_42`.
      if (fn.isBoxed(u)) {
        std::string alias = fn.prefix() + std::to_string(static_cast<long long>(u) + fn.base()) + "_" + pcText;
        expr::Value value = expr::newValue(n, expr::kPrecName);
        value.regs.add(u);
        MORDWYN_TRY(sink.put(alias, std::move(value)));
        bindings.push_back({std::move(alias), function::UpvalueKind::box, std::nullopt});
      } else {
        // The parent's local itself, covered by the outermost open scope
        // that declares it and does not close and reuse it; an uncovered
        // capture that a close ends is boxed on the next attempt.
        for (const function::ScopeEntry& s : fn.scopes()) {
          if (!s.regs || !s.regs->has(u) || !s.pcs) continue;
          if (function::isClosedAndReusedInScope(fn, *s.pcs, s.start, ins.pc, u)) continue;
          fn.ledger().cover(flow::CoveredKey{ins.pc, u});
          break;
        }
        bindings.push_back({std::move(n), function::UpvalueKind::shared, std::nullopt});
      }
      continue;
    }
    // The closure captures itself. The empty binding holds its place in the list until the name is
    // chosen after the loop.
    if (u == ins.a) {
      self = k;
      bindings.push_back({});
      continue;
    }
    // The local keeps this value for as long as the closure can see it and the child does not
    // assign it, so its own name serves and no copy is made.
    if (!writes && fn.lexical(u, ins.pc, info.nextPC)) {
      if (b.hasPending(u)) MORDWYN_TRY(b.flush(u));
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(u));
      function::UpvalueBinding h{std::move(n), function::UpvalueKind::value, flow::closureProtoAtPC(f, u, ins.pc)};
      bindings.push_back(std::move(h));
      lexicalRegs.add(u);
      continue;
    }
    // When neither the child nor another closure can change the register, a copy made for an
    // earlier closure still holds the same value and is used again.
    const bool quiet = !writes && !fn.isBoxed(u) && !fn.exposed(u, ins.pc);
    if (const expr::ValSnapshot* snap = b.snapshotOf(u); quiet && snap != nullptr && !b.hasPending(u)) {
      bindings.push_back({snap->name, function::UpvalueKind::value, snap->proto});
      continue;
    }
    const expr::Operand ops[] = {expr::makeOperand(u, ins.pc)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<expr::Value> vals, b.take(ops));
    const expr::Value& value = vals[0];
    const std::string& text = value.text.str();
    // A constant goes straight into the child's body when it is a single token or a negative
    // literal. `-5` passes; text with a space in it, such as a sum, does not, as it could regroup
    // inside the expression that reads it.
    if (!writes && expr::isConstantValue(&value) &&
        (value.prec == expr::kPrecAtom || (text.starts_with("-") && text.find(' ') == std::string::npos))) {
      bindings.push_back({text, function::UpvalueKind::constant, std::nullopt});
      continue;
    }
    std::string name = fn.prefix() + std::to_string(static_cast<long long>(u) + fn.base()) + "_" + pcText;
    MORDWYN_TRY(sink.put(name, value));
    function::UpvalueBinding h{name, function::UpvalueKind::value, std::nullopt};
    if (!writes && value.calleeProto >= 0) h.proto = value.calleeProto;
    // The copy is remembered if it was taken from the register's own name, so that it equals what
    // the register holds. A wrapper parameter is out of scope for later closures and is not kept.
    if (!sink.wrapper && quiet && !b.hasPending(u)) {
      auto own = fn.name(u);
      if (own.ok() && *own == text) b.keepSnapshot(u, expr::ValSnapshot{name, h.proto});
    }
    bindings.push_back(std::move(h));
  }

  const bytecode::Proto& child = fn.emitter().proto(info.child);
  bool lexicalSelf = false;
  std::string selfName;
  if (self >= 0) {
    function::UpvalueBinding& h = bindings[static_cast<std::size_t>(self)];
    if (!written.contains(self) && fn.lexical(ins.a, ins.pc, info.nextPC)) {
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(ins.a));
      h = {std::move(n), function::UpvalueKind::value, info.child};
      lexicalSelf = true;
    } else {
      if (unreservedIdentifier(child.debugName)) selfName = fn.names().allocDebugName(child.debugName);
      if (selfName.empty())
        selfName = fn.prefix() + std::to_string(static_cast<long long>(ins.a) + fn.base()) + "_" + pcText;
      // If the child assigns its own name, the name may later hold another function, so the
      // prototype is not recorded.
      h = {selfName, function::UpvalueKind::value,
           written.contains(self) ? std::nullopt : std::optional<int>(info.child)};
    }
  }

  // All bindings, the closure's own included, must be complete here, since the child's numbering
  // and text both depend on them.
  MORDWYN_ASSIGN_OR_RETURN(text::Lines lines,
                           fn.emitter().driver().emitChild(fn, info.child, childBase(fn, bindings, ins.a), bindings));

  expr::Value v;
  // The wrapper is a function called on the spot: `(function(a, b) return function() ... end
  // end)(x, y)`. The arguments are evaluated once at this point, which fixes the copies.
  if (sink.wrapper && !sink.entries.empty()) {
    std::string params, args;
    expr::EffectList effects;
    flow::RegMask regs = lexicalRegs;
    for (std::size_t i = 0; i < sink.entries.size(); ++i) {
      if (i > 0) {
        params += ", ";
        args += ", ";
      }
      params += sink.entries[i].name;
      args += sink.entries[i].value.text.str();
      effects.append(sink.entries[i].value.effects);
      regs |= sink.entries[i].value.regs;
    }
    // Calling the wrapper counts as an effect at this word; the plain literal in the other branch
    // has none.
    effects.push_back(ins.pc);
    text::Lines wrapped;
    wrapped.reserve(lines.size() + 2);
    wrapped.push_back("(function(" + params + ")");
    wrapped.push_back("    return " + (lines.empty() ? std::string() : lines[0]));
    for (std::size_t i = 1; i < lines.size(); ++i) wrapped.push_back(lines[i].empty() ? lines[i] : "    " + lines[i]);
    wrapped.push_back("end)(" + args + ")");
    v = expr::newValue(joinLines(wrapped), expr::kPrecName);
    v.effects = std::move(effects);
    v.regs = regs;
  } else {
    v = expr::newValue(joinLines(lines), expr::kPrecAtom);
    v.regs = lexicalRegs;
  }
  v.native = child.has(bytecode::ProtoFlag::NativeFunction);
  v.closure = true;
  if ((fn.normalMode() || fn.exactMode()) && unreservedIdentifier(child.debugName)) v.setDebugName(child.debugName);

  // A body that refers to the register's own local needs that local to exist, so the literal may
  // not be moved into a later expression.
  if (lexicalSelf) {
    v.canInline = false;
  } else if (self >= 0) {
    MORDWYN_TRY(b.flushBeforeLine(ins.pc));
    fn.addSnapshot();
    // The local is declared before it is assigned because the wrapper's text already refers to it,
    // and a name is not in scope in its own initialiser.
    if (sink.wrapper && !sink.entries.empty()) {
      MORDWYN_TRY(b.statementAt("local " + selfName, {}, ins.pc, ins.pc));
      MORDWYN_TRY(b.statementAt(selfName + " = " + v.text.str(), v.effects, ins.pc, ins.pc));
    } else {
      // `local function` puts the name in scope inside the body, so one statement is enough; the
      // eight letters of `function` are cut from the literal.
      const std::string& text = v.text.str();
      std::string stmt = std::string(v.native ? "@native " : "") + "local function " + selfName +
                         (text.size() > 8 ? text.substr(8) : std::string());
      MORDWYN_TRY(b.statementAt(stmt, v.effects, ins.pc, ins.pc));
    }
    v = expr::newValue(selfName, expr::kPrecName);
  }
  v.calleeProto = info.child;
  MORDWYN_TRY(b.define(ins.a, std::move(v), ins.pc));
  return info.nextPC;
}

// Each boxed local from register A up that is exposed here gets a new box with the same contents,
// `n = {n[1]}`. Closures made earlier keep the old box, so one loop turn does not share its
// variable with the next. Nothing is emitted when the close comes right before a return.
Status closeUpvalues(function::Function& fn, expr::Block& b, const bytecode::Instruction& ins) {
  if (fn.closesBeforeReturn(ins)) return {};
  const flow::Facts& f = fn.flowFacts();
  for (int r = std::max(ins.a, 0); r < fn.proto().stackSize && r < 256; ++r) {
    if (!fn.isBoxed(r) || !f.refs.has(r) || !f.exposedIn.get(ins.pc).has(r)) continue;
    // The pending value has to reach the old box first, and values read from it are written out
    // next; after the statement the name means the new box.
    if (b.hasPending(r)) MORDWYN_TRY(b.flush(r));
    MORDWYN_TRY(b.flushReaders(r, 1));
    MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(r));
    MORDWYN_TRY(b.statementAt(n + " = {" + n + "[1]}", {}, ins.pc, ins.pc));
  }
  return {};
}

}  // namespace mordwyn::decompiler::translate
