// Register names from the prototype's local-variable records, the
// allocation of unique source names, and the names registers are written
// with.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/bytecode/emitter_globals.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/function/function_names.h"
#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler {

namespace {

// The half-open ranges of a register's records, merged and sorted, so that a
// definition's coverage is one binary search however many records there are.
struct rangeSet {
  bool everything = false;  // some record is open to the end
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;

  void finish() {
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& r : ranges) {
      if (r.first >= r.second) continue;
      if (!merged.empty() && r.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, r.second);
      else
        merged.push_back(r);
    }
    ranges = std::move(merged);
  }
  bool contains(std::int64_t pc) const {
    if (everything) return true;
    auto it = std::upper_bound(ranges.begin(), ranges.end(), std::pair<std::int64_t, std::int64_t>{pc, INT64_MAX});
    if (it == ranges.begin()) return false;
    --it;
    return it->first <= pc && pc < it->second;
  }
};

}  // namespace

functionNames::functionNames(const FunctionContext& fn) : fn_(fn) {
  const Proto& p = fn_.proto();
  namingRecords_.resize(static_cast<std::size_t>(std::max(p.StackSize, 0)));
  for (const LocVar& v : p.LocVars)
    if (v.Reg >= 0 && v.Reg < p.StackSize && v.Name != "_" && isIdentifier(v.Name))
      namingRecords_[static_cast<std::size_t>(v.Reg)].push_back(&v);
}

Result<std::string> functionNames::registerName(int r) const {
  MORDWYN_TRY(fn_.checkRegister(r));
  if (!fn_.normalMode()) return fn_.prefix() + "_registers[" + std::to_string(r) + "]";
  if (auto it = regNames_.find(r); it != regNames_.end()) return it->second;
  return fn_.prefix() + std::to_string(static_cast<long long>(r) + fn_.base());
}

std::string functionNames::parameterName(int j) const {
  if (auto it = regNames_.find(j); it != regNames_.end()) return it->second;
  return fn_.prefix() + std::to_string(static_cast<long long>(j) + fn_.base());
}

std::string functionNames::freshDeadRegName() {
  // Each call moves the sequence on, so a name once skipped is never tried again.
  for (;;) {
    std::string n = fn_.prefix() + std::to_string(static_cast<long long>(fn_.base()) + fn_.proto().StackSize +
                                                  deadRegSeq_);
    ++deadRegSeq_;
    if (!forbidden_.contains(n) && !usedNames_.contains(n)) {
      usedNames_.insert(n);
      return n;
    }
  }
}

bool functionNames::nameLoopVariable(int r, int pc) {
  if (regNames_.contains(r)) return false;
  const std::string debug = locVarNameAt(r, pc);
  if (debug.empty()) return false;
  std::string source = allocDebugName(debug);
  if (source.empty()) return false;
  regNames_[r] = std::move(source);
  return true;
}

void functionNames::forgetLoopVariable(int r) { regNames_.erase(r); }

std::string functionNames::allocDebugName(std::string_view source) {
  // An incoming name of a generated form would meet the emitter's own locals
  // (r_list, r5_12, r_up0_3 ...), so it is refused; the suffixed candidates
  // below only have to stay clear of plain register names.
  const std::string& prefix = fn_.prefix();
  if (source.empty() || !isIdentifier(source) || hasGeneratedForm(source, prefix)) return {};
  auto taken = [&](const std::string& c) {
    return forbidden_.contains(c) || usedNames_.contains(c) || isGeneratedRegName(c, prefix);
  };
  std::string result(source);
  if (taken(result)) {
    const std::string sep = isGeneratedRegName(result + "2", prefix) ? "_" : "";
    for (long long n = 2;; ++n) {
      std::string candidate = std::string(source) + sep + std::to_string(n);
      if (!taken(candidate)) {
        result = std::move(candidate);
        break;
      }
    }
  }
  usedNames_.insert(result);
  return result;
}

void functionNames::initDebugNames(const std::vector<upvalueBinding>& bindings,
                                   const std::set<std::string>& globals) {
  for (std::string_view k : opcodeTables().luauKeywords.names()) forbidden_.emplace(k);
  for (std::string_view g : emitterGlobals) forbidden_.emplace(g);
  for (const upvalueBinding& b : bindings)
    if (!b.name.empty()) forbidden_.insert(b.name);
  for (const std::string& g : globals) forbidden_.insert(g);

  const Proto& proto = fn_.proto();
  if (!fn_.normalMode() || proto.LocVars.empty()) return;
  const int stack = proto.StackSize;
  std::vector<std::vector<const LocVar*>> byReg(static_cast<std::size_t>(std::max(stack, 0)));
  for (const LocVar& v : proto.LocVars)
    if (v.Reg >= 0 && v.Reg < stack && isIdentifier(v.Name)) byReg[static_cast<std::size_t>(v.Reg)].push_back(&v);

  const facts& f = fn_.flowFacts();
  regMask touched;
  for (int pc : f.pcOrder) touched |= f.touches.get(pc);

  const int params = std::min(proto.Parameters, stack);
  for (int j = 0; j < params; ++j) {
    const auto& records = byReg[static_cast<std::size_t>(j)];
    if (records.empty()) continue;
    const LocVar* first = records.front();
    for (const LocVar* v : records)
      if (v->StartPC < first->StartPC) first = v;
    if (first->Name == "_") {
      if (touched.has(j) || fn_.isBoxed(j)) continue;
      regNames_[j] = "_";
      paramHasDebug_.add(j);
      continue;
    }
    std::string n = allocDebugName(first->Name);
    if (n.empty()) continue;
    regNames_[j] = std::move(n);
    paramHasDebug_.add(j);
  }

  // Candidates: one agreed name per register, and the registers whose every
  // definition lies inside one of their records.
  std::vector<const std::string*> agreed(static_cast<std::size_t>(std::max(stack, 0)), nullptr);
  std::vector<rangeSet> cover(static_cast<std::size_t>(std::max(stack, 0)));
  regMask candidates;
  for (int k = params; k < stack; ++k) {
    const auto& records = byReg[static_cast<std::size_t>(k)];
    const std::string* nameOf = nullptr;
    bool agree = true;
    for (const LocVar* v : records) {
      if (v->Name == "_") continue;
      if (nameOf == nullptr) nameOf = &v->Name;
      else if (*nameOf != v->Name) agree = false;
    }
    if (nameOf == nullptr || !agree) continue;
    agreed[static_cast<std::size_t>(k)] = nameOf;
    candidates.add(k);
    rangeSet& rs = cover[static_cast<std::size_t>(k)];
    for (const LocVar* v : records) {
      if (v->EndPC == 0) rs.everything = true;
      else rs.ranges.emplace_back(v->StartPC, v->EndPC);
    }
    rs.finish();
  }
  regMask uncoveredDefs;
  for (int pc : f.pcOrder) {
    const regMask d = f.defs.get(pc) & candidates;
    if (d.isZero()) continue;
    const Instruction* ins = f.instructions.get(pc);
    const std::int64_t next = ins != nullptr ? ins->NextPC : pc + 1;
    d.forEach([&](int k) {
      if (fn_.isBoxed(k)) return;
      const rangeSet& rs = cover[static_cast<std::size_t>(k)];
      if (!rs.contains(pc) && !rs.contains(next)) uncoveredDefs.add(k);
    });
  }
  for (int k = params; k < stack; ++k) {
    if (!candidates.has(k) || uncoveredDefs.has(k)) continue;
    std::string n = allocDebugName(*agreed[static_cast<std::size_t>(k)]);
    if (!n.empty()) regNames_[k] = std::move(n);
  }
}

std::string functionNames::locVarNameAt(int r, int pc) const {
  // An open record (EndPC 0) runs to the end of the code: it ranks by that
  // span, so a narrower closed record inside it wins.
  const std::int64_t codeEnd = std::max<std::int64_t>(static_cast<std::int64_t>(fn_.proto().Code.size()), pc + 1LL);
  if (r < 0 || static_cast<std::size_t>(r) >= namingRecords_.size()) return {};
  const LocVar* best = nullptr;
  std::int64_t bestSpan = 0;
  for (const LocVar* v : namingRecords_[static_cast<std::size_t>(r)]) {
    if (v->StartPC > pc || (v->EndPC != 0 && pc >= v->EndPC)) continue;
    const std::int64_t span = (v->EndPC == 0 ? codeEnd : v->EndPC) - v->StartPC;
    if (best == nullptr || span < bestSpan) {
      best = v;
      bestSpan = span;
    }
  }
  return best == nullptr ? std::string() : best->Name;
}

std::string functionNames::locVarNameAtDef(int r, int last, int origin, std::span<const int> effects) const {
  int n = std::max(last, origin);
  for (int e : effects) n = std::max(n, e);
  const facts& f = fn_.flowFacts();
  if (const Instruction* ins = f.instructions.get(n)) {
    if (std::string s = locVarNameAt(r, ins->NextPC); !s.empty()) return s;
  }
  if (std::string s = locVarNameAt(r, n); !s.empty()) return s;
  if (origin == n) return {};
  if (const Instruction* ins = f.instructions.get(origin)) {
    if (std::string s = locVarNameAt(r, ins->NextPC); !s.empty()) return s;
  }
  return locVarNameAt(r, origin);
}

}  // namespace mordwyn::decompiler
