// Register names from the prototype's local-variable records, and the
// allocation of unique source names.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/bytecode/emitter_globals.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/emit/emitter_facts.h"
#include "decompiler/emit/function_state.h"

namespace mordwyn::decompiler {

namespace {

// The half-open ranges of a register's records, merged and sorted, so that a
// definition's coverage is one binary search however many records there are.
struct rangeSet {
  bool everything = false;  // some record is open to the end
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;

  // Must run after the last range is added and before contains, whose search needs sorted ranges
  // that do not overlap. Empty and inverted ranges are dropped, and touching ones join because the
  // end is exclusive: [8,12), [2,5), [5,7) become [2,7), [8,12).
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
    // INT64_MAX as the second half sorts the probe after a range that starts exactly at pc, so
    // stepping back once lands on the last range starting at or before pc. With [2,7), [8,12) and
    // pc 8 that is [8,12); with pc 7 it is [2,7), which the end test then refuses.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), std::pair<std::int64_t, std::int64_t>{pc, INT64_MAX});
    if (it == ranges.begin()) return false;
    --it;
    return it->first <= pc && pc < it->second;
  }
};

}  // namespace

std::string Function::allocDebugName(std::string_view source) {
  // An incoming name of a generated form would meet the emitter's own locals
  // (r_list, r5_12, r_up0_3 ...), so it is refused; the suffixed candidates
  // below only have to stay clear of plain register names.
  if (source.empty() || !isIdentifier(source) || hasGeneratedForm(source, prefix_)) return {};
  auto taken = [&](const std::string& c) {
    return forbidden.contains(c) || usedNames.contains(c) || isGeneratedRegName(c, prefix_);
  };
  std::string result(source);
  if (taken(result)) {
    // Digits put straight after some names would spell a register name, so those get an underscore
    // first. Otherwise a taken "count" becomes "count2", then "count3", until one is free.
    const std::string sep = isGeneratedRegName(result + "2", prefix_) ? "_" : "";
    for (long long n = 2;; ++n) {
      std::string candidate = std::string(source) + sep + std::to_string(n);
      if (!taken(candidate)) {
        result = std::move(candidate);
        break;
      }
    }
  }
  // Recording the name is what keeps a later call from handing it out again, so the order of calls
  // decides who gets the plain spelling.
  usedNames.insert(result);
  return result;
}

// Fills forbidden before the first allocDebugName call, since that reads it, and does so even when
// the early return below leaves the registers without debug names. Parameters are named before the
// other registers and so have first claim on a name.
void Function::initDebugNames() {
  for (std::string_view k : opcodeTables().luauKeywords.names()) forbidden.emplace(k);
  for (std::string_view g : emitterGlobals) forbidden.emplace(g);
  for (const upvalueBinding& b : bindings)
    if (!b.name.empty()) forbidden.insert(b.name);
  for (const std::string& g : protoGlobals(emitter, index)) forbidden.insert(g);

  if (!normal() || proto_.LocVars.empty()) return;
  const int stack = proto_.StackSize;
  std::vector<std::vector<const LocVar*>> byReg(static_cast<std::size_t>(std::max(stack, 0)));
  for (const LocVar& v : proto_.LocVars)
    if (v.Reg >= 0 && v.Reg < stack && isIdentifier(v.Name)) byReg[static_cast<std::size_t>(v.Reg)].push_back(&v);

  const decompiler::facts& f = *facts;
  regMask touched;
  for (int pc : f.pcOrder) touched |= f.touches.get(pc);

  const int params = std::min(proto_.Parameters, stack);
  for (int j = 0; j < params; ++j) {
    const auto& records = byReg[static_cast<std::size_t>(j)];
    if (records.empty()) continue;
    const LocVar* first = records.front();
    for (const LocVar* v : records)
      if (v->StartPC < first->StartPC) first = v;
    // "_" bypasses allocDebugName, so several parameters may share it. That works only for a
    // parameter no instruction touches and that is not boxed, because a shared name could not tell
    // two used registers apart.
    if (first->Name == "_") {
      if (touched.has(j) || boxed.has(j)) continue;
      regNames[j] = "_";
      paramHasDebug.add(j);
      continue;
    }
    std::string n = allocDebugName(first->Name);
    if (n.empty()) continue;
    regNames[j] = std::move(n);
    paramHasDebug.add(j);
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
      // "_" records neither supply a name nor break the agreement, but their ranges still count
      // towards the coverage built below.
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
    // A local's record may begin only after the instruction that sets it, so the following
    // position is tested as well: a definition at 4 with NextPC 5 is covered by the record [5,9).
    // One definition outside on both counts costs the register its name.
    const std::int64_t next = ins != nullptr ? ins->NextPC : pc + 1;
    d.forEach([&](int k) {
      if (boxed.has(k)) return;
      const rangeSet& rs = cover[static_cast<std::size_t>(k)];
      if (!rs.contains(pc) && !rs.contains(next)) uncoveredDefs.add(k);
    });
  }
  for (int k = params; k < stack; ++k) {
    if (!candidates.has(k) || uncoveredDefs.has(k)) continue;
    // Registers are visited in ascending order, so if 3 and 5 both agree on a free "item",
    // register 3 gets "item" and 5 gets "item2".
    std::string n = allocDebugName(*agreed[static_cast<std::size_t>(k)]);
    if (!n.empty()) regNames[k] = std::move(n);
  }
}

// Picks the narrowest record of the register that holds pc, which favours an inner local over an
// outer one. In code of 40 words, an open record from 0 has span 40 and loses at pc 12 to [10,20)
// with span 10. Equal spans keep the earlier record, and no match gives an empty string.
std::string Function::locVarNameAt(int r, int pc) const {
  // An open record (EndPC 0) runs to the end of the code: it ranks by that
  // span, so a narrower closed record inside it wins.
  const std::int64_t codeEnd = std::max<std::int64_t>(static_cast<std::int64_t>(proto_.Code.size()), pc + 1LL);
  if (r < 0 || static_cast<std::size_t>(r) >= namingRecords.size()) return {};
  const LocVar* best = nullptr;
  std::int64_t bestSpan = 0;
  for (const LocVar* v : namingRecords[static_cast<std::size_t>(r)]) {
    if (v->StartPC > pc || (v->EndPC != 0 && pc >= v->EndPC)) continue;
    const std::int64_t span = (v->EndPC == 0 ? codeEnd : v->EndPC) - v->StartPC;
    if (best == nullptr || span < bestSpan) {
      best = v;
      bestSpan = span;
    }
  }
  return best == nullptr ? std::string() : best->Name;
}

// Starts from the latest position involved, because the record may open only once the whole group
// of instructions is done. With last 12, origin 10 and an effect at 14 it asks after 14, at 14,
// after 10 and at 10, and the first name found wins.
std::string Function::locVarNameAtDef(int r, int last, int origin, std::span<const int> effects) const {
  int n = std::max(last, origin);
  for (int e : effects) n = std::max(n, e);
  if (const Instruction* ins = facts->instructions.get(n)) {
    if (std::string s = locVarNameAt(r, ins->NextPC); !s.empty()) return s;
  }
  if (std::string s = locVarNameAt(r, n); !s.empty()) return s;
  // When the origin is itself the latest position, the lookups below would repeat the two that
  // just came back empty.
  if (origin == n) return {};
  if (const Instruction* ins = facts->instructions.get(origin)) {
    if (std::string s = locVarNameAt(r, ins->NextPC); !s.empty()) return s;
  }
  return locVarNameAt(r, origin);
}

}  // namespace mordwyn::decompiler
