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

namespace mordwyn::decompiler {
namespace {

bool unreservedIdentifier(std::string_view name) {
  return !name.empty() && isIdentBytes(name) && !opcodeTables().luauKeywords.contains(name);
}

std::string joinLines(const Lines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

struct snapshotEntry {
  std::string name;
  Value value;
};

// Where snapshots go: parameters of the wrapper, or "local" statements.
struct snapshotSink {
  Function& fn;
  block& b;
  bool wrapper = false;
  std::vector<snapshotEntry> entries;

  Status put(std::string name, Value value) {
    if (wrapper) {
      entries.push_back({std::move(name), std::move(value)});
      return {};
    }
    fn.addSnapshot();
    return b.statementAtBounds("local " + name + " = " + value.Text.str(), value.Effects, 0, 0, false, value.StartLine,
                               value.EndLine);
  }
};

// The child's base: past the largest generated register number the
// bindings name.
int childBase(const Function& fn, const std::vector<upvalueBinding>& bindings, int a) {
  const std::string& prefix = fn.prefix();
  long long best = -1;
  for (const upvalueBinding& h : bindings) {
    if (h.name.size() <= prefix.size() || !h.name.starts_with(prefix)) continue;
    std::size_t i = prefix.size();
    long long n = 0;
    bool digits = false;
    while (i < h.name.size() && std::isdigit(static_cast<unsigned char>(h.name[i])) && n < (1LL << 40)) {
      n = n * 10 + (h.name[i] - '0');
      digits = true;
      ++i;
    }
    if (digits) best = std::max(best, n);
  }
  if (best < 0) return 0;
  long long base = best + 1;
  if (fn.normalMode() && base <= a + fn.base()) base = a + fn.base() + 1;
  return static_cast<int>(std::min<long long>(base, 1 << 24));
}

Result<int> sharedClosure(Function& fn, block& b, const Instruction& ins, const closureCaptureInfo& info) {
  std::string name;
  if (const std::string* hoisted = fn.hoistedName(ins.D)) name = *hoisted;
  const Proto& child = fn.emitter().proto(info.child);
  if (name.empty() && unreservedIdentifier(child.DebugName)) name = fn.names().allocDebugName(child.DebugName);
  if (name.empty()) name = fn.prefix() + "_shared" + std::to_string(ins.D);
  fn.nameHoisted(ins.D, name);
  if (!fn.ledger().isHoisted(name)) {
    const std::vector<upvalueBinding> none;
    MORDWYN_ASSIGN_OR_RETURN(Lines lines, fn.emitter().driver().emitChild(fn, info.child, 0, none));
    if (!lines.empty() && lines[0].starts_with("function")) {
      lines[0] = std::string(child.has(ProtoFlag::NativeFunction) ? "@native " : "") + "local function " + name +
                 lines[0].substr(8);
    }
    fn.ledger().hoist(name, std::move(lines));
  }
  Value v = newValue(name, kPrecName);
  v.CalleeProto = info.child;
  MORDWYN_TRY(b.define(ins.A, v, ins.PC));
  return info.nextPC;
}

}  // namespace

Result<int> closure(Function& fn, block& b, const Instruction& ins) {
  const facts& f = fn.fx();
  auto infoIt = f.closures.find(ins.PC);
  if (infoIt == f.closures.end()) return Error::decompile(format("Invalid closure at word %d", ins.PC));
  const closureCaptureInfo& info = infoIt->second;
  if (fn.protoAt(info.child) == nullptr) return Error::decompile(format("Invalid closure prototype %d", info.child));
  if (ins.is(op::DUPCLOSURE) && f.shared.contains(ins.D)) return sharedClosure(fn, b, ins, info);

  MORDWYN_ASSIGN_OR_RETURN(const std::unordered_set<int> written, writtenUpvalues(fn.emitter(), info.child));
  const int captures = static_cast<int>(info.captures.size());
  snapshotSink sink{fn, b, fn.snapshotRoom() < captures + 1, {}};
  const std::string pcText = std::to_string(ins.PC);
  std::vector<upvalueBinding> bindings;
  bindings.reserve(info.captures.size());
  regMask lexicalRegs;
  int self = -1;

  for (int k = 0; k < captures; ++k) {
    const Instruction& cap = info.captures[static_cast<std::size_t>(k)];
    const int u = cap.B;
    const bool writes = written.contains(k);
    if (kindOf(cap) == captureKind::upvalue) {
      MORDWYN_ASSIGN_OR_RETURN(upvalueBinding h, fn.upvalue(u));
      const bool snap = ((h.kind == upvalueKind::value || h.kind == upvalueKind::constant) && writes) ||
                        (ins.is(op::DUPCLOSURE) && (h.kind == upvalueKind::box || h.kind == upvalueKind::shared));
      if (!snap) {
        bindings.push_back(std::move(h));
        continue;
      }
      std::string name = fn.prefix() + "_up" + std::to_string(u) + "_" + pcText;
      Value value = h.kind == upvalueKind::constant ? literalValue(h.name) : newValue(h.readText(), kPrecName);
      MORDWYN_TRY(sink.put(name, std::move(value)));
      bindings.push_back({std::move(name), upvalueKind::value, std::nullopt});
      continue;
    }
    if (kindOf(cap) == captureKind::byReference) {
      b.dropSnapshot(u);
      if (b.hasPending(u)) MORDWYN_TRY(b.flush(u));
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(u));
      if (fn.isBoxed(u)) {
        std::string alias = fn.prefix() + std::to_string(static_cast<long long>(u) + fn.base()) + "_" + pcText;
        Value value = newValue(n, kPrecName);
        value.Regs.add(u);
        MORDWYN_TRY(sink.put(alias, std::move(value)));
        bindings.push_back({std::move(alias), upvalueKind::box, std::nullopt});
      } else {
        // The parent's local itself, covered by the outermost open scope
        // that declares it and does not close and reuse it; an uncovered
        // capture that a close ends is boxed on the next attempt.
        for (const scopeEntry& s : fn.scopes()) {
          if (!s.regs || !s.regs->has(u) || !s.pcs) continue;
          if (isClosedAndReusedInScope(fn, *s.pcs, s.start, ins.PC, u)) continue;
          fn.ledger().cover(coveredKey{ins.PC, u});
          break;
        }
        bindings.push_back({std::move(n), upvalueKind::shared, std::nullopt});
      }
      continue;
    }
    if (u == ins.A) {
      self = k;
      bindings.push_back({});
      continue;
    }
    if (!writes && fn.lexical(u, ins.PC, info.nextPC)) {
      if (b.hasPending(u)) MORDWYN_TRY(b.flush(u));
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(u));
      upvalueBinding h{std::move(n), upvalueKind::value, closureProtoAtPC(f, u, ins.PC)};
      bindings.push_back(std::move(h));
      lexicalRegs.add(u);
      continue;
    }
    const bool quiet = !writes && !fn.isBoxed(u) && !fn.exposed(u, ins.PC);
    if (const valSnapshot* snap = b.snapshotOf(u); quiet && snap != nullptr && !b.hasPending(u)) {
      bindings.push_back({snap->name, upvalueKind::value, snap->proto});
      continue;
    }
    const operand ops[] = {makeOperand(u, ins.PC)};
    MORDWYN_ASSIGN_OR_RETURN(std::vector<Value> vals, b.take(ops));
    const Value& value = vals[0];
    const std::string& text = value.Text.str();
    if (!writes && isConstantValue(&value) &&
        (value.Prec == kPrecAtom || (text.starts_with("-") && text.find(' ') == std::string::npos))) {
      bindings.push_back({text, upvalueKind::constant, std::nullopt});
      continue;
    }
    std::string name = fn.prefix() + std::to_string(static_cast<long long>(u) + fn.base()) + "_" + pcText;
    MORDWYN_TRY(sink.put(name, value));
    upvalueBinding h{name, upvalueKind::value, std::nullopt};
    if (!writes && value.CalleeProto >= 0) h.proto = value.CalleeProto;
    if (!sink.wrapper && quiet && !b.hasPending(u)) {
      auto own = fn.name(u);
      if (own.ok() && *own == text) b.keepSnapshot(u, valSnapshot{name, h.proto});
    }
    bindings.push_back(std::move(h));
  }

  const Proto& child = fn.emitter().proto(info.child);
  bool lexicalSelf = false;
  std::string selfName;
  if (self >= 0) {
    upvalueBinding& h = bindings[static_cast<std::size_t>(self)];
    if (!written.contains(self) && fn.lexical(ins.A, ins.PC, info.nextPC)) {
      MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(ins.A));
      h = {std::move(n), upvalueKind::value, info.child};
      lexicalSelf = true;
    } else {
      if (unreservedIdentifier(child.DebugName)) selfName = fn.names().allocDebugName(child.DebugName);
      if (selfName.empty())
        selfName = fn.prefix() + std::to_string(static_cast<long long>(ins.A) + fn.base()) + "_" + pcText;
      h = {selfName, upvalueKind::value,
           written.contains(self) ? std::nullopt : std::optional<int>(info.child)};
    }
  }

  MORDWYN_ASSIGN_OR_RETURN(Lines lines,
                           fn.emitter().driver().emitChild(fn, info.child, childBase(fn, bindings, ins.A), bindings));

  Value v;
  if (sink.wrapper && !sink.entries.empty()) {
    std::string params, args;
    EffectList effects;
    regMask regs = lexicalRegs;
    for (std::size_t i = 0; i < sink.entries.size(); ++i) {
      if (i > 0) {
        params += ", ";
        args += ", ";
      }
      params += sink.entries[i].name;
      args += sink.entries[i].value.Text.str();
      effects.append(sink.entries[i].value.Effects);
      regs |= sink.entries[i].value.Regs;
    }
    effects.push_back(ins.PC);
    Lines wrapped;
    wrapped.reserve(lines.size() + 2);
    wrapped.push_back("(function(" + params + ")");
    wrapped.push_back("    return " + (lines.empty() ? std::string() : lines[0]));
    for (std::size_t i = 1; i < lines.size(); ++i) wrapped.push_back(lines[i].empty() ? lines[i] : "    " + lines[i]);
    wrapped.push_back("end)(" + args + ")");
    v = newValue(joinLines(wrapped), kPrecName);
    v.Effects = std::move(effects);
    v.Regs = regs;
  } else {
    v = newValue(joinLines(lines), kPrecAtom);
    v.Regs = lexicalRegs;
  }
  v.Native = child.has(ProtoFlag::NativeFunction);
  v.Closure = true;
  if (fn.normalMode() && unreservedIdentifier(child.DebugName)) v.setDebugName(child.DebugName);

  if (lexicalSelf) {
    v.Inline = false;
  } else if (self >= 0) {
    MORDWYN_TRY(b.flushBeforeLine(ins.PC));
    fn.addSnapshot();
    if (sink.wrapper && !sink.entries.empty()) {
      MORDWYN_TRY(b.statementAt("local " + selfName, {}, ins.PC, ins.PC));
      MORDWYN_TRY(b.statementAt(selfName + " = " + v.Text.str(), v.Effects, ins.PC, ins.PC));
    } else {
      const std::string& text = v.Text.str();
      std::string stmt = std::string(v.Native ? "@native " : "") + "local function " + selfName +
                         (text.size() > 8 ? text.substr(8) : std::string());
      MORDWYN_TRY(b.statementAt(stmt, v.Effects, ins.PC, ins.PC));
    }
    v = newValue(selfName, kPrecName);
  }
  v.CalleeProto = info.child;
  MORDWYN_TRY(b.define(ins.A, v, ins.PC));
  return info.nextPC;
}

Status closeUpvalues(Function& fn, block& b, const Instruction& ins) {
  const facts& f = fn.fx();
  for (int r = std::max(ins.A, 0); r < fn.proto().StackSize && r < 256; ++r) {
    if (!fn.isBoxed(r) || !f.refs.has(r) || !f.exposedIn.get(ins.PC).has(r)) continue;
    if (b.hasPending(r)) MORDWYN_TRY(b.flush(r));
    MORDWYN_TRY(b.flushReaders(r, 1));
    MORDWYN_ASSIGN_OR_RETURN(std::string n, fn.name(r));
    MORDWYN_TRY(b.statementAt(n + " = {" + n + "[1]}", {}, ins.PC, ins.PC));
  }
  return {};
}

}  // namespace mordwyn::decompiler
