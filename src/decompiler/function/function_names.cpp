// Register names from the prototype's local-variable records, the
// allocation of unique source names, and the names registers are written
// with.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/bytecode/emitter_globals.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/function/function_names.h"
#include "decompiler/text/generated_names.h"

namespace mordwyn::decompiler::function {

namespace {

// The half-open ranges of a register's records, merged and sorted, so that a
// definition's coverage is one binary search however many records there are.
struct RangeSet {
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

FunctionNames::FunctionNames(const expr::FunctionContext& fn) : fn_(fn) {
  const bytecode::Proto& p = fn_.proto();
  namingRecords_.resize(static_cast<std::size_t>(std::max(p.stackSize, 0)));
  regTexts_.resize(namingRecords_.size());
  for (const bytecode::LocVar& v : p.locVars)
    if (v.reg >= 0 && v.reg < p.stackSize && v.name != "_" && bytecode::isIdentifier(v.name))
      namingRecords_[static_cast<std::size_t>(v.reg)].add(&v);
  for (RegisterRecords& records : namingRecords_) records.seal();
}

Result<std::string> FunctionNames::registerName(int r) const {
  MORDWYN_ASSIGN_OR_RETURN(expr::SharedText text, registerText(r));
  return text.str();
}

Result<expr::SharedText> FunctionNames::registerText(int r) const {
  MORDWYN_TRY(fn_.checkRegister(r));
  const auto i = static_cast<std::size_t>(r);
  if (i >= regTexts_.size()) return expr::SharedText(makeRegisterName(r));
  expr::SharedText& kept = regTexts_[i];
  if (kept.empty()) kept = expr::SharedText(makeRegisterName(r));
  return kept;
}

void FunctionNames::forgetText(int r) {
  if (r >= 0 && static_cast<std::size_t>(r) < regTexts_.size()) regTexts_[static_cast<std::size_t>(r)] = {};
}

std::string FunctionNames::makeRegisterName(int r) const {
  if (!fn_.normalMode()) return fn_.registersTable() + "[" + std::to_string(r) + "]";
  if (auto it = regNames_.find(r); it != regNames_.end()) return it->second;
  // Read for every operand: built in one buffer.
  const std::string& prefix = fn_.prefix();
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(r) + fn_.base()).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  std::string name;
  name.reserve(prefix.size() + length);
  name.append(prefix).append(digits, length);
  return name;
}

std::string FunctionNames::parameterName(int j) const {
  if (auto it = regNames_.find(j); it != regNames_.end()) return it->second;
  return fn_.prefix() + std::to_string(static_cast<long long>(j) + fn_.base());
}

std::string FunctionNames::freshDeadRegName() {
  // Each call moves the sequence on, so a name once skipped is never tried again.
  for (;;) {
    std::string n = fn_.prefix() + std::to_string(static_cast<long long>(fn_.base()) + fn_.proto().stackSize +
                                                  deadRegSeq_);
    ++deadRegSeq_;
    if (!isForbidden(n) && !usedNames_.contains(n)) {
      usedNames_.insert(n);
      return n;
    }
  }
}

bool FunctionNames::nameLoopVariable(int r, int pc) {
  if (regNames_.contains(r)) return false;
  const std::string debug = locVarNameAt(r, pc);
  if (debug.empty()) return false;
  std::string source = allocDebugName(debug);
  if (source.empty()) return false;
  regNames_[r] = std::move(source);
  forgetText(r);
  return true;
}

void FunctionNames::forgetLoopVariable(int r) {
  regNames_.erase(r);
  forgetText(r);
}

std::string FunctionNames::allocDebugName(std::string_view source) {
  // An incoming name of a generated form would meet the emitter's own locals
  // (r_list, r5_12, r_up0_3 ...), so it is refused; the suffixed candidates
  // below only have to stay clear of plain register names.
  const std::string& prefix = fn_.prefix();
  if (source.empty() || !bytecode::isIdentifier(source) || text::hasGeneratedForm(source, prefix)) return {};
  auto taken = [&](const std::string& c) {
    return isForbidden(c) || usedNames_.contains(c) || text::isGeneratedRegName(c, prefix);
  };
  std::string result(source);
  if (taken(result)) {
    const std::string sep = text::isGeneratedRegName(result + "2", prefix) ? "_" : "";
    // A name once taken stays taken, so the search resumes past the suffix
    // the last one of this source got: a loop variable named alike in
    // thousands of loops costs one try, not one per earlier loop.
    const auto next = nextSuffix_.try_emplace(result, 2).first;
    for (long long n = next->second;; ++n) {
      std::string candidate = std::string(source) + sep + std::to_string(n);
      if (!taken(candidate)) {
        result = std::move(candidate);
        next->second = n + 1;
        break;
      }
    }
  }
  usedNames_.insert(result);
  return result;
}

bool FunctionNames::isForbidden(const std::string& name) const {
  if (bytecode::opcodeTables().luauKeywords.contains(name)) return true;
  for (std::string_view g : bytecode::emitterGlobals)
    if (g == name) return true;
  return bindingNames_.contains(name) || (globals_ != nullptr && globals_->contains(name));
}

text::TextSet FunctionNames::forbidden() const {
  // Filled in the order the names are reserved, which fixes how it iterates.
  text::TextSet out;
  for (std::string_view k : bytecode::opcodeTables().luauKeywords.names()) out.emplace(k);
  for (std::string_view g : bytecode::emitterGlobals) out.emplace(g);
  for (const std::string& b : bindingOrder_) out.insert(b);
  if (globals_ != nullptr)
    for (const std::string& g : *globals_) out.insert(g);
  return out;
}

void FunctionNames::initDebugNames(const std::vector<UpvalueBinding>& bindings,
                                   const std::set<std::string>& globals) {
  // Names are only read once they are set; nothing read before stays kept.
  std::fill(regTexts_.begin(), regTexts_.end(), expr::SharedText{});
  for (const UpvalueBinding& b : bindings)
    if (!b.name.empty() && bindingNames_.insert(b.name).second) bindingOrder_.push_back(b.name);
  globals_ = &globals;
  nextSuffix_.clear();  // the forbidden names changed

  const bytecode::Proto& proto = fn_.proto();
  if (!fn_.normalMode() || proto.locVars.empty()) return;
  const int stack = proto.stackSize;
  std::vector<std::vector<const bytecode::LocVar*>> byReg(static_cast<std::size_t>(std::max(stack, 0)));
  for (const bytecode::LocVar& v : proto.locVars)
    if (v.reg >= 0 && v.reg < stack && bytecode::isIdentifier(v.name)) byReg[static_cast<std::size_t>(v.reg)].push_back(&v);

  const flow::Facts& f = fn_.flowFacts();
  flow::RegMask touched;
  for (int pc : f.pcOrder) touched |= f.touches.get(pc);

  const int params = std::min(proto.parameters, stack);
  for (int j = 0; j < params; ++j) {
    const auto& records = byReg[static_cast<std::size_t>(j)];
    if (records.empty()) continue;
    const bytecode::LocVar* first = records.front();
    for (const bytecode::LocVar* v : records)
      if (v->startPC < first->startPC) first = v;
    if (first->name == "_") {
      if (touched.has(j) || fn_.isBoxed(j)) continue;
      regNames_[j] = "_";
      paramHasDebug_.add(j);
      continue;
    }
    std::string n = allocDebugName(first->name);
    if (n.empty()) continue;
    regNames_[j] = std::move(n);
    paramHasDebug_.add(j);
  }

  // Candidates: one agreed name per register, and the registers whose every
  // definition lies inside one of their records.
  std::vector<const std::string*> agreed(static_cast<std::size_t>(std::max(stack, 0)), nullptr);
  std::vector<RangeSet> cover(static_cast<std::size_t>(std::max(stack, 0)));
  flow::RegMask candidates;
  for (int k = params; k < stack; ++k) {
    const auto& records = byReg[static_cast<std::size_t>(k)];
    const std::string* nameOf = nullptr;
    bool agree = true;
    for (const bytecode::LocVar* v : records) {
      if (v->name == "_") continue;
      if (nameOf == nullptr) nameOf = &v->name;
      else if (*nameOf != v->name) agree = false;
    }
    if (nameOf == nullptr || !agree) continue;
    agreed[static_cast<std::size_t>(k)] = nameOf;
    candidates.add(k);
    RangeSet& rs = cover[static_cast<std::size_t>(k)];
    for (const bytecode::LocVar* v : records) {
      if (v->endPC == 0) rs.everything = true;
      else rs.ranges.emplace_back(v->startPC, v->endPC);
    }
    rs.finish();
  }
  flow::RegMask uncoveredDefs;
  for (int pc : f.pcOrder) {
    const flow::RegMask d = f.defs.get(pc) & candidates;
    if (d.isZero()) continue;
    const bytecode::Instruction* ins = f.instructions.get(pc);
    const std::int64_t next = ins != nullptr ? ins->nextPC : pc + 1;
    d.forEach([&](int k) {
      if (fn_.isBoxed(k)) return;
      const RangeSet& rs = cover[static_cast<std::size_t>(k)];
      if (!rs.contains(pc) && !rs.contains(next)) uncoveredDefs.add(k);
    });
  }
  for (int k = params; k < stack; ++k) {
    if (!candidates.has(k) || uncoveredDefs.has(k)) continue;
    std::string n = allocDebugName(*agreed[static_cast<std::size_t>(k)]);
    if (!n.empty()) regNames_[k] = std::move(n);
  }
  std::fill(regTexts_.begin(), regTexts_.end(), expr::SharedText{});
}

const std::string* FunctionNames::nameAt(int r, int pc) const {
  // An open record (endPC 0) runs to the end of the code: it ranks by that
  // span, so a narrower closed record inside it wins.
  const std::int64_t codeEnd = std::max<std::int64_t>(static_cast<std::int64_t>(fn_.proto().code.size()), pc + 1LL);
  if (r < 0 || static_cast<std::size_t>(r) >= namingRecords_.size()) return nullptr;
  const bytecode::LocVar* best = namingRecords_[static_cast<std::size_t>(r)].at(pc, codeEnd);
  return best == nullptr || best->name.empty() ? nullptr : &best->name;
}

const std::string* FunctionNames::nameAtDef(int r, int last, int origin, std::span<const int> effects) const {
  int n = std::max(last, origin);
  for (int e : effects) n = std::max(n, e);
  const flow::Facts& f = fn_.flowFacts();
  if (const bytecode::Instruction* ins = f.instructions.get(n)) {
    if (const std::string* s = nameAt(r, ins->nextPC)) return s;
  }
  if (const std::string* s = nameAt(r, n)) return s;
  if (origin == n) return nullptr;
  if (const bytecode::Instruction* ins = f.instructions.get(origin)) {
    if (const std::string* s = nameAt(r, ins->nextPC)) return s;
  }
  return nameAt(r, origin);
}

std::string FunctionNames::locVarNameAt(int r, int pc) const {
  const std::string* s = nameAt(r, pc);
  return s == nullptr ? std::string() : *s;
}

std::string FunctionNames::locVarNameAtDef(int r, int last, int origin, std::span<const int> effects) const {
  const std::string* s = nameAtDef(r, last, origin, effects);
  return s == nullptr ? std::string() : *s;
}

bool FunctionNames::hasLocVarNameAt(int r, int pc) const { return nameAt(r, pc) != nullptr; }

bool FunctionNames::hasLocVarNameAtDef(int r, int last, int origin, std::span<const int> effects) const {
  return nameAtDef(r, last, origin, effects) != nullptr;
}

}  // namespace mordwyn::decompiler::function
