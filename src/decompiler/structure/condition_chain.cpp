#include "decompiler/structure/condition_chain.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/attempt.h"
#include "decompiler/flow/facts.h"
#include "decompiler/structure/condition_leaf.h"
#include "decompiler/structure/if_shapes.h"

namespace mordwyn::decompiler::structure {
namespace {

// A chain longer than this is cut: the split search grows with the fourth
// power of its length, and compound conditions in real code are far shorter.
constexpr std::size_t kMaxChainTests = 64;

bool isConditionalTest(const bytecode::Instruction& ins) { return bytecode::opcodeTables().testOps.contains(ins); }

bool stopsChain(const bytecode::Instruction& ins) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  return ins.is(bytecode::op::JUMP) || ins.is(bytecode::op::JUMPBACK) || ins.is(bytecode::op::JUMPX) || t.forPrepOps.contains(ins) ||
         ins.is(bytecode::op::NEWCLOSURE) || ins.is(bytecode::op::DUPCLOSURE) || ins.is(bytecode::op::RETURN) || ins.is(bytecode::op::CAPTURE) ||
         ins.is(bytecode::op::CLOSEUPVALS) || (ins.is(bytecode::op::LOADB) && ins.c != 0);
}


// Puts the items of a group with the same operator in place.
void addFlat(std::vector<expr::CondNode>& items, const expr::CondNode& n, std::string_view op) {
  if (const expr::CondGroup* g = n.group(); g != nullptr && g->op == op) {
    items.insert(items.end(), g->items.begin(), g->items.end());
    return;
  }
  items.push_back(n);
}

expr::CondNode group(std::string_view op, const expr::CondNode& left, const expr::CondNode& right) {
  expr::CondGroup g;
  g.op = std::string(op);
  addFlat(g.items, left, op);
  addFlat(g.items, right, op);
  return expr::CondNode(std::move(g));
}

class TestParser {
 public:
  TestParser(const expr::FunctionContext& fn, std::span<const bytecode::Instruction* const> tests, std::span<const expr::CondLeaf> leaves)
      : fn_(fn), tests_(tests), leaves_(leaves) {}

  expr::CondNode parse(int i, int j, int fail) {
    const auto key = std::make_tuple(i, j, fail);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    expr::CondNode out;
    if (j == i + 1) {
      if (target(i) == fail) out = expr::CondNode(leaves_[static_cast<std::size_t>(i)]).negate();
    } else {
      const int after = tests_[static_cast<std::size_t>(j - 1)]->nextPC;
      for (int d = j - 1; d > i && !out; --d) {
        const int t = target(d - 1);
        if (t == fail) {
          expr::CondNode left = parse(i, d, fail);
          if (!left) continue;
          expr::CondNode right = parse(d, j, fail);
          if (right) out = group("and", left, right);
        } else if (t == after) {
          expr::CondNode left = parse(i, d, t);
          if (!left) continue;
          expr::CondNode right = parse(d, j, fail);
          if (right) out = group("or", left.negate(), right);
        }
      }
    }
    memo_.emplace(key, out);
    return out;
  }

 private:
  int target(int k) const { return fn_.target(*tests_[static_cast<std::size_t>(k)]); }

  const expr::FunctionContext& fn_;
  std::span<const bytecode::Instruction* const> tests_;
  std::span<const expr::CondLeaf> leaves_;
  std::map<std::tuple<int, int, int>, expr::CondNode> memo_;
};

// The chain's tests may only be entered from one another (before operand
// code) or from the operand code just translated.
bool enteredOnlyFrom(const flow::Facts& fx, int h, std::span<const bytecode::Instruction* const> chain, int remembered) {
  for (int p : fx.preds.get(h)) {
    if (remembered >= 0) {
      if (p != remembered) return false;
      continue;
    }
    bool inChain = false;
    for (const bytecode::Instruction* t : chain) inChain = inChain || t->pc == p;
    if (!inChain) return false;
  }
  return true;
}

// Operand code that always writes a statement line, which ends the walk: a
// call without results, a store to a global or an upvalue.
bool writesStatement(const bytecode::Instruction& ins) {
  return (bytecode::opcodeTables().callOps.contains(ins) && ins.c == 1) || ins.is(bytecode::op::SETGLOBAL) ||
         ins.is(bytecode::op::SETUPVAL);
}

// How far a pre-scan for the chain's next test looks before it leaves the
// question to the walk itself.
constexpr int kTestScanLength = 64;

// Whether the walk from h could meet a test before it stops: the positions
// it would visit, read in order without translating anything. False only
// when the walk would surely end the chain without a test of its own
// (limit, a stopping instruction, a statement, a loop head, a broken
// instruction), so the dry run of the operand code up to there is skipped.
bool mayMeetTest(const flow::Facts& fx, int h, int limit, int end) {
  const bytecode::OpcodeTables& t = bytecode::opcodeTables();
  for (int scanned = 0; h < limit; ++scanned) {
    if (scanned == kTestScanLength) return true;
    const bytecode::Instruction* ins = fx.instructions.get(h);
    if (ins == nullptr || ins->nextPC > end || fx.backedges.contains(h)) return false;
    if (isConditionalTest(*ins)) return true;
    if (stopsChain(*ins) || writesStatement(*ins)) return false;
    h = ins->nextPC;
    if (t.namecallOps.contains(*ins)) {
      // The walk translates a method call's CALL with its NAMECALL.
      const bytecode::Instruction* paired = fx.instructions.get(h);
      if (paired == nullptr || !t.callOps.contains(*paired)) return true;
      if (writesStatement(*paired)) return false;
      h = paired->nextPC;
    }
  }
  return false;
}

Result<std::optional<ChainTest>> findNextTest(StructureContext& fn, std::span<const bytecode::Instruction* const> chain,
                                              int end) {
  const flow::Facts& fx = fn.flowFacts();
  const std::optional<ChainTest> none;
  int h = chain.back()->nextPC;
  // In an and/or tree every test jumps past the test after it, so a test at
  // or beyond the last one's target can never join the chain: no parse of
  // a prefix holding it succeeds.
  const int limit = std::min(end, fn.target(*chain.back()));
  if (!mayMeetTest(fx, h, limit, end)) return none;
  expr::Block scratch = expr::newScratchBlock(fn);
  int remembered = -1;
  for (;;) {
    if (h >= limit) return none;
    const bytecode::Instruction* ins = fx.instructions.get(h);
    if (ins == nullptr || ins->nextPC > end || fx.backedges.contains(h)) return none;
    if (!enteredOnlyFrom(fx, h, chain, remembered)) return none;
    if (isConditionalTest(*ins)) {
      if (fn.target(*ins) <= ins->pc) return none;
      Result<expr::CondLeaf> l = leaf(fn, scratch, *ins);
      if (!l.ok()) {
        if (l.error().isUnstructured()) return none;
        return l.error();
      }
      if (!scratch.empty() || scratch.hasOpenList()) return none;
      return std::optional<ChainTest>(ChainTest{ins, std::move(l).value()});
    }
    if (stopsChain(*ins)) return none;
    Result<int> after = fn.translate(scratch, *ins);
    if (!after.ok()) {
      if (after.error().isUnstructured()) return none;
      return after.error();
    }
    // A line written on the way stays in the block, so the test that would
    // end the walk finds it non-empty: no chain, and the rest is not tried.
    if (!scratch.lines().empty()) return none;
    if (after.value() == ins->nextPC) {
      remembered = ins->pc;
    } else {
      const auto& preds = fx.preds.get(ins->nextPC);
      if (preds.size() != 1 || preds[0] != ins->pc) return none;
      remembered = ins->nextPC;
    }
    h = after.value();
  }
}

}  // namespace

Result<std::optional<ChainTest>> nextTest(StructureContext& fn, std::span<const bytecode::Instruction* const> chain, int end) {
  if (chain.empty()) return std::optional<ChainTest>{};
  const expr::Attempt dryRun(fn);  // never committed
  return findNextTest(fn, chain, end);
}

expr::CondNode parseTests(const expr::FunctionContext& fn, std::span<const bytecode::Instruction* const> tests,
                    std::span<const expr::CondLeaf> leaves, int fail) {
  if (tests.empty() || tests.size() != leaves.size()) return {};
  TestParser parser(fn, tests, leaves);
  return parser.parse(0, static_cast<int>(tests.size()), fail);
}

Result<BranchOutcome> branch(StructureContext& fn, expr::Block& b, int end, int join, LoopInfo* loop, bool isWhileHead,
                             bool isWhileLatchEnd, const bytecode::Instruction& first) {
  std::vector<const bytecode::Instruction*> tests{&first};
  std::vector<expr::CondLeaf> leaves;
  MORDWYN_ASSIGN_OR_RETURN(expr::CondLeaf firstLeaf, leaf(fn, b, first));
  leaves.push_back(std::move(firstLeaf));
  while (tests.size() < kMaxChainTests) {
    MORDWYN_ASSIGN_OR_RETURN(std::optional<ChainTest> n, nextTest(fn, tests, end));
    if (!n) break;
    tests.push_back(n->test);
    leaves.push_back(std::move(n->leaf));
  }
  for (std::size_t i = tests.size(); i >= 1; --i) {
    const std::span<const bytecode::Instruction* const> prefix(tests.data(), i);
    const expr::CondNode cond = parseTests(fn, prefix, std::span<const expr::CondLeaf>(leaves.data(), i), fn.target(*tests[i - 1]));
    if (!cond) continue;
    const ShapeInput in{b, cond, prefix, end, join, loop, isWhileHead, isWhileLatchEnd};
    MORDWYN_ASSIGN_OR_RETURN(std::optional<BranchOutcome> out, shape(fn, in));
    if (out) return std::move(*out);
  }
  return Error::unstructured(format("Non-forward or crossing branch at word %d", first.pc));
}

}  // namespace mordwyn::decompiler::structure
