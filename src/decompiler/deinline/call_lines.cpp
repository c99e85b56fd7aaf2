/*
 * Fills in `callLine` for the inlined calls of one prototype from the line numbers of the code
 * around each window. The resolver first marks which code words belong to windows, because their
 * lines are the callee's. A first pass in `run` then records for each match an argument line, a
 * consumer line or a link to the later match that takes its result. A second pass settles the
 * matches in list order, following links and falling back to `estimate`, which itself reads the
 * lines of matches already settled, so the order of the list matters.
 */
#include "decompiler/deinline/call_lines.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/flow/register_effects.h"

namespace mordwyn::decompiler::deinline {

namespace {

using namespace bytecode::op;

// Instructions after which control may not simply go on to the next one. LOADB belongs here only
// with a nonzero C, which makes it skip ahead.
bool isBranching(const bytecode::Instruction& ins) {
  switch (ins.op) {
    case JUMP: case JUMPBACK: case JUMPX: case FORNPREP: case FORGPREP: case FORGPREP_NEXT: case FORGPREP_INEXT:
    case FORNLOOP: case FORGLOOP: case RETURN:
      return true;
    case LOADB:
      return ins.c != 0;
    default:
      return bytecode::isTestOp(ins);
  }
}

// Works on one caller and writes into the given match list. The per-match vectors run parallel to
// that list, and 0 in a line vector or -1 in `consumerMatch_` means nothing was found.
class LineResolver {
 public:
  LineResolver(const bytecode::Bytecode& bytecode, const ProtoInfo& info, const flow::Facts& liveness, int caller,
               std::vector<InlineMatch>& matches)
      : proto_(bytecode.protos[static_cast<std::size_t>(caller)]),
        info_(info),
        live_(liveness),
        isMain_(bytecode.main == caller),
        matches_(matches),
        order_(*info.order),
        inWindow_(proto_.code.size(), 0),
        argLine_(matches.size(), 0),
        consumerLine_(matches.size(), 0),
        consumerMatch_(matches.size(), -1),
        resolved_(matches.size(), 0) {
    for (std::size_t i = 0; i < matches.size(); ++i) {
      const InlineMatch& m = matches[i];
      byStart_.emplace(m.startPC, static_cast<int>(i));
      // A window is half open: the instruction at `exitPC` is caller code again.
      for (int p = std::max(m.startPC, 0); p < m.exitPC && static_cast<std::size_t>(p) < inWindow_.size(); ++p)
        inWindow_[static_cast<std::size_t>(p)] = 1;
    }
  }

  void run();

 private:
  bool windowed(int pc) const {
    return pc >= 0 && static_cast<std::size_t>(pc) < inWindow_.size() && inWindow_[static_cast<std::size_t>(pc)];
  }
  std::int64_t line(int pc) const { return proto_.lineInfo[static_cast<std::size_t>(pc)]; }
  bool usableLine(std::int64_t l) const {
    return l > 0 && (isMain_ || proto_.lineDefined <= 0 || l >= proto_.lineDefined);
  }
  bool usable(int pc) const {
    return pc >= 0 && static_cast<std::size_t>(pc) < proto_.lineInfo.size() && !windowed(pc) && usableLine(line(pc));
  }
  bool deadAfter(int reg, int pc) const { return reg > 255 || !live_.liveIn.get(pc).has(reg); }

  std::int64_t argumentLine(const InlineMatch& m) const;
  std::int64_t consumerLineAt(int reg, int from) const;
  std::int64_t resolve(int j, int a);
  std::int64_t estimate(int a, int b) const;

  const bytecode::Proto& proto_;
  const ProtoInfo& info_;
  const flow::Facts& live_;
  bool isMain_;
  std::vector<InlineMatch>& matches_;
  const std::vector<int>& order_;
  std::vector<char> inWindow_;
  std::unordered_map<int, int> byStart_;
  std::vector<std::int64_t> argLine_;
  std::vector<std::int64_t> consumerLine_;
  std::vector<int> consumerMatch_;
  std::vector<char> resolved_;
};

// Takes the line of the instruction that runs straight into the window, provided it writes an
// argument register. That register must be dead at the exit and must not hold a named local,
// because a local's value may have been set by a statement on an earlier line. Gives 0 when
// nothing fits.
std::int64_t LineResolver::argumentLine(const InlineMatch& m) const {
  const int k = info_.indexOf(m.startPC);
  if (k <= 0) return 0;
  const bytecode::Instruction& y = info_.insts->at(order_[static_cast<std::size_t>(k) - 1]);
  if (y.nextPC != m.startPC || !usable(y.pc)) return 0;
  for (const ParamArg& a : m.paramArgs) {
    if (a.isConst || !flow::insWritesReg(y, a.reg)) continue;
    if (!deadAfter(a.reg, m.exitPC) || isNamedCallerLocVarAt(matches_, a.reg, y.pc, proto_)) continue;
    return line(y.pc);
  }
  return 0;
}

// Follows the caller code from `from` until something reads `r`, and gives the line only if the
// whole stretch lies on it. Another line, a window, an overwrite or a branch before the read gives
// 0, since the reader then can't be tied to the call's line.
std::int64_t LineResolver::consumerLineAt(int r, int from) const {
  if (r < 0 || from < 0 || static_cast<std::size_t>(from) >= proto_.lineInfo.size() || !usable(from) ||
      isNamedCallerLocVarAt(matches_, r, from, proto_))
    return 0;
  const std::int64_t l0 = line(from);
  const int start = info_.indexOf(from);
  if (l0 <= 0 || start < 0) return 0;
  for (std::size_t j = static_cast<std::size_t>(start); j < order_.size(); ++j) {
    const int q = order_[j];
    if (windowed(q) || !usable(q) || line(q) != l0) return 0;
    const bytecode::Instruction& ins = info_.insts->at(q);
    if (r < 256 && live_.uses.get(q).has(r)) {
      // The value is read again later, so this isn't its single use, unless the same instruction
      // also redefines the register.
      if (live_.liveOut.get(q).has(r) && !live_.defs.get(q).has(r)) return 0;
      if (bytecode::isTestOp(ins)) {
        // Jumps count from the following word: a test at 10 with offset 4 lands on 15, and the
        // writes of 11 to 14 are collected.
        const int t = q + ins.d + 1;
        if (t > q) {
          flow::RegMask w;
          for (std::size_t x = j + 1; x < order_.size() && order_[x] < t; ++x) w |= live_.writes.get(order_[x]);
          if (w.isZero()) return l0;
          int lowest = -1;
          w.forEach([&](int reg) {
            if (lowest < 0) lowest = reg;
          });
          // The lowest register the skipped code writes decides: for r = 3, writes to 3 and 4
          // accept the line, while a write to 5 alone rejects it. Taking the first register
          // visited relies on `forEach` going upwards.
          return lowest <= r ? l0 : 0;
        }
      }
      return l0;
    }
    if (r < 256 && live_.writes.get(q).has(r)) return 0;
    if (isBranching(ins)) return 0;
  }
  return 0;
}

// Places a call between the last caller line before `a` (kept in `e`, found at position `d`) and
// the first usable line from `b` on (kept in `r`). `n` adds a line for each block found to close
// between `d` and the call.
std::int64_t LineResolver::estimate(int a, int b) const {
  const int c = info_.indexOf(a);
  std::int64_t e = std::max<std::int64_t>(proto_.lineDefined, 0);
  int d = -1;
  for (int i = 0; i < c; ++i) {
    const int q = order_[static_cast<std::size_t>(i)];
    if (!usable(q)) continue;
    // Ties move `d` forward, so it marks the last place where the highest line occurs.
    if (line(q) >= e) {
      e = line(q);
      d = q;
    }
  }
  for (std::size_t i = 0; i < matches_.size(); ++i) {
    const InlineMatch& m = matches_[i];
    // Earlier calls that already have a line count like caller code, placed at the last word of
    // their window.
    if (!resolved_[i] || m.exitPC > a) continue;
    if (m.callLine >= e && d < m.exitPC - 1) {
      e = m.callLine;
      d = m.exitPC - 1;
    }
  }
  std::int64_t n = 0;
  if (d >= 0) {
    std::set<int> counted;
    bool same = false;
    std::int64_t f = 0;
    for (int i = 0; i < c; ++i) {
      const int q = order_[static_cast<std::size_t>(i)];
      if (windowed(q)) {
        same = false;
        continue;
      }
      const bytecode::Instruction& ins = info_.insts->at(q);
      const auto target = encodedJumpTarget(proto_, ins);
      if (q > d) {
        // A loop instruction after `d` that jumps back to `d` or before closes a loop around the
        // last known line.
        if ((ins.op == FORGLOOP || ins.op == FORNLOOP || ins.op == JUMPBACK) && target && *target <= d) ++n;
        continue;
      }
      if (bytecode::isTestOp(ins)) {
        if (target && *target > d && *target <= a) {
          // Tests in a row count once, as parts of one condition; the run lasts while the
          // instructions between them keep the last test's line.
          if (!same) {
            counted.insert(*target);
            ++n;
          }
          same = true;
          f = line(q);
        } else {
          same = false;
        }
      } else if ((ins.op == JUMP || ins.op == JUMPX) && q < d) {
        if (target && *target > d && *target <= a && counted.insert(*target).second) ++n;
        same = false;
      } else if (same) {
        same = line(q) == f;
      }
    }
  }
  // Windows that follow one another directly have no caller code between them, so the search for
  // the next line starts after the last. The check on `next` stops an empty window from looping
  // forever.
  for (auto it = byStart_.find(b); it != byStart_.end(); it = byStart_.find(b)) {
    const int next = matches_[static_cast<std::size_t>(it->second)].exitPC;
    if (next <= b) break;
    b = next;
  }
  std::int64_t r = 0;
  const int bi = info_.indexOf(b);
  if (bi >= 0) {
    for (std::size_t i = static_cast<std::size_t>(bi); i < order_.size(); ++i) {
      if (usable(order_[i])) {
        r = line(order_[i]);
        break;
      }
    }
  }
  // With e = 10 and n = 0, a next line of 15 gives 11, a next line of 11 gives 10, and a next line
  // of 10 gives 10, so the call is never put after the code that follows it.
  const std::int64_t est = e < 1 ? 1 : e + n + 1;
  if (r < 1 || est < r) return est;
  if (e + n > 0 && r > e + n) return r - 1;
  return r;
}

// Settles match `j`, preferring an argument line, then a consumer line, then the line of the match
// that consumes the result. In a chain 0, 1, 2 that ends in an estimate, the estimate spans from
// the start of 0 to the exit of 2, and all three share the line, as nested calls in one expression
// do.
std::int64_t LineResolver::resolve(int j, int a) {
  // Consumers lie later in the list, so the chain is bounded by the list.
  std::vector<int> chain;
  int cur = j;
  std::int64_t result = 0;
  while (true) {
    const auto u = static_cast<std::size_t>(cur);
    if (resolved_[u]) {
      result = matches_[u].callLine;
      break;
    }
    if (argLine_[u] >= 1) {
      result = argLine_[u];
    } else if (consumerLine_[u] >= 1) {
      result = consumerLine_[u];
    } else if (consumerMatch_[u] > cur) {
      chain.push_back(cur);
      cur = consumerMatch_[u];
      continue;
    } else {
      result = estimate(a, matches_[u].exitPC);
    }
    matches_[u].callLine = result;
    resolved_[u] = 1;
    break;
  }
  for (const int x : chain) {
    matches_[static_cast<std::size_t>(x)].callLine = result;
    resolved_[static_cast<std::size_t>(x)] = 1;
  }
  return result;
}

// The first loop must finish before any match is resolved, because `resolve` follows links to
// later matches and reads their lines.
void LineResolver::run() {
  for (std::size_t i = 0; i < matches_.size(); ++i) {
    const InlineMatch& m = matches_[i];
    argLine_[i] = argumentLine(m);
    if (argLine_[i] != 0 || m.nrets <= 0 || m.destReg < 0) continue;
    // Steps over the windows that start right where the last one ended, looking for the one that
    // takes the result as an argument.
    int p = m.exitPC;
    bool stopped = false;
    while (true) {
      const auto it = byStart_.find(p);
      if (it == byStart_.end() || it->second <= static_cast<int>(i)) break;
      const InlineMatch& later = matches_[static_cast<std::size_t>(it->second)];
      const ParamArg* arg = nullptr;
      for (const ParamArg& a : later.paramArgs)
        if (!a.isConst && a.reg == m.destReg) {
          arg = &a;
          break;
        }
      // A result that outlives the later window or sits in a named local isn't a temporary of one
      // expression, so the two calls may be on different lines.
      if (arg != nullptr && deadAfter(m.destReg, later.exitPC) &&
          !isNamedCallerLocVarAt(matches_, m.destReg, m.exitPC, proto_)) {
        consumerMatch_[i] = it->second;
        stopped = true;
        break;
      }
      bool overwrites = false;
      const int from = info_.indexOf(later.startPC);
      for (std::size_t x = from < 0 ? order_.size() : static_cast<std::size_t>(from);
           x < order_.size() && order_[x] < later.exitPC; ++x)
        overwrites = overwrites || live_.writes.get(order_[x]).has(m.destReg);
      // Once the register is overwritten, a later read sees another value; a window that doesn't
      // advance would repeat forever.
      if (overwrites || later.exitPC <= p) {
        stopped = true;
        break;
      }
      p = later.exitPC;
    }
    if (!stopped) consumerLine_[i] = consumerLineAt(m.destReg, p);
  }
  for (std::size_t i = 0; i < matches_.size(); ++i)
    if (!resolved_[i]) resolve(static_cast<int>(i), matches_[i].startPC);
}

}  // namespace

bool isNamedCallerLocVarAt(const std::vector<InlineMatch>& matches, int reg, int pc, const bytecode::Proto& caller) {
  for (const bytecode::LocVar& v : caller.locVars) {
    if (v.reg != reg || v.name.empty() || v.name[0] == '(' || v.startPC > pc || pc >= v.endPC) continue;
    const bool copied = std::any_of(matches.begin(), matches.end(), [&](const InlineMatch& m) {
      // Only a local wholly inside a window is a copied one: for window 10 to 20, a range of 12 to
      // 18 is copied, while 12 to 25 belongs to the caller.
      return m.startPC <= v.startPC && v.endPC <= m.exitPC;
    });
    if (!copied) return true;
  }
  return false;
}

void resolveInlinedCallLines(const bytecode::Bytecode& bytecode, const std::vector<ProtoInfo>& infos, const flow::Facts& liveness,
                             int caller, std::vector<InlineMatch>& matches) {
  if (caller < 0 || static_cast<std::size_t>(caller) >= bytecode.protos.size() ||
      static_cast<std::size_t>(caller) >= infos.size() || matches.empty())
    return;
  const bytecode::Proto& proto = bytecode.protos[static_cast<std::size_t>(caller)];
  const ProtoInfo& info = infos[static_cast<std::size_t>(caller)];
  // The resolver dereferences `order` and `insts` unchecked and treats a pc as an index into both
  // code and lines. On a mismatch the matches keep the `callLine` they came with.
  if (proto.lineInfo.size() != proto.code.size() || info.order == nullptr || info.insts == nullptr) return;
  LineResolver(bytecode, info, liveness, caller, matches).run();
}

}  // namespace mordwyn::decompiler::deinline
