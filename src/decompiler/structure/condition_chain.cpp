#include "decompiler/structure/condition_chain.h"

#include <map>
#include <tuple>
#include <utility>

#include "decompiler/bytecode/opcode_tables.h"
#include "decompiler/expr/attempt.h"
#include "decompiler/flow/facts.h"
#include "decompiler/structure/condition_leaf.h"
#include "decompiler/structure/if_shapes.h"

namespace mordwyn::decompiler {
namespace {

// A chain longer than this is cut: the split search grows with the fourth
// power of its length, and compound conditions in real code are far shorter.
constexpr std::size_t kMaxChainTests = 64;

bool isConditionalTest(const Instruction& ins) { return opcodeTables().testOps.contains(ins); }

bool stopsChain(const Instruction& ins) {
  const OpcodeTables& t = opcodeTables();
  return ins.is(op::JUMP) || ins.is(op::JUMPBACK) || ins.is(op::JUMPX) || t.forPrepOps.contains(ins) ||
         ins.is(op::NEWCLOSURE) || ins.is(op::DUPCLOSURE) || ins.is(op::RETURN) || ins.is(op::CAPTURE) ||
         ins.is(op::CLOSEUPVALS) || (ins.is(op::LOADB) && ins.C != 0);
}


// Puts the items of a group with the same operator in place.
void addFlat(std::vector<condNode>& items, const condNode& n, std::string_view op) {
  if (const condGroup* g = n.group(); g != nullptr && g->op == op) {
    items.insert(items.end(), g->items.begin(), g->items.end());
    return;
  }
  items.push_back(n);
}

condNode group(std::string_view op, const condNode& left, const condNode& right) {
  condGroup g;
  g.op = std::string(op);
  addFlat(g.items, left, op);
  addFlat(g.items, right, op);
  return condNode(std::move(g));
}

class testParser {
 public:
  testParser(const FunctionContext& fn, std::span<const Instruction* const> tests, std::span<const condLeaf> leaves)
      : fn_(fn), tests_(tests), leaves_(leaves) {}

  condNode parse(int i, int j, int fail) {
    const auto key = std::make_tuple(i, j, fail);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    condNode out;
    if (j == i + 1) {
      if (target(i) == fail) out = condNode(leaves_[static_cast<std::size_t>(i)]).negate();
    } else {
      const int after = tests_[static_cast<std::size_t>(j - 1)]->NextPC;
      for (int d = j - 1; d > i && !out; --d) {
        const int t = target(d - 1);
        if (t == fail) {
          condNode left = parse(i, d, fail);
          if (!left) continue;
          condNode right = parse(d, j, fail);
          if (right) out = group("and", left, right);
        } else if (t == after) {
          condNode left = parse(i, d, t);
          if (!left) continue;
          condNode right = parse(d, j, fail);
          if (right) out = group("or", left.negate(), right);
        }
      }
    }
    memo_.emplace(key, out);
    return out;
  }

 private:
  int target(int k) const { return fn_.target(*tests_[static_cast<std::size_t>(k)]); }

  const FunctionContext& fn_;
  std::span<const Instruction* const> tests_;
  std::span<const condLeaf> leaves_;
  std::map<std::tuple<int, int, int>, condNode> memo_;
};

// The chain's tests may only be entered from one another (before operand
// code) or from the operand code just translated.
bool enteredOnlyFrom(const facts& fx, int h, std::span<const Instruction* const> chain, int remembered) {
  for (int p : fx.preds.get(h)) {
    if (remembered >= 0) {
      if (p != remembered) return false;
      continue;
    }
    bool inChain = false;
    for (const Instruction* t : chain) inChain = inChain || t->PC == p;
    if (!inChain) return false;
  }
  return true;
}

Result<std::optional<chainTest>> findNextTest(structureContext& fn, std::span<const Instruction* const> chain,
                                              int end) {
  const facts& fx = fn.flowFacts();
  block scratch = newScratchBlock(fn);
  const std::optional<chainTest> none;
  int h = chain.back()->NextPC;
  int remembered = -1;
  for (;;) {
    if (h >= end) return none;
    const Instruction* ins = fx.instructions.get(h);
    if (ins == nullptr || ins->NextPC > end || fx.backedges.contains(h)) return none;
    if (!enteredOnlyFrom(fx, h, chain, remembered)) return none;
    if (isConditionalTest(*ins)) {
      if (fn.target(*ins) <= ins->PC) return none;
      Result<condLeaf> l = leaf(fn, scratch, *ins);
      if (!l.ok()) {
        if (l.error().isUnstructured()) return none;
        return l.error();
      }
      if (!scratch.empty() || scratch.hasOpenList()) return none;
      return std::optional<chainTest>(chainTest{ins, std::move(l).value()});
    }
    if (stopsChain(*ins)) return none;
    Result<int> after = fn.translate(scratch, *ins);
    if (!after.ok()) {
      if (after.error().isUnstructured()) return none;
      return after.error();
    }
    if (after.value() == ins->NextPC) {
      remembered = ins->PC;
    } else {
      const std::vector<int>& preds = fx.preds.get(ins->NextPC);
      if (preds.size() != 1 || preds[0] != ins->PC) return none;
      remembered = ins->NextPC;
    }
    h = after.value();
  }
}

}  // namespace

Result<std::optional<chainTest>> nextTest(structureContext& fn, std::span<const Instruction* const> chain, int end) {
  if (chain.empty()) return std::optional<chainTest>{};
  const attempt dryRun(fn);  // never committed
  return findNextTest(fn, chain, end);
}

condNode parseTests(const FunctionContext& fn, std::span<const Instruction* const> tests,
                    std::span<const condLeaf> leaves, int fail) {
  if (tests.empty() || tests.size() != leaves.size()) return {};
  testParser parser(fn, tests, leaves);
  return parser.parse(0, static_cast<int>(tests.size()), fail);
}

Result<branchOutcome> branch(structureContext& fn, block& b, int end, int join, loopInfo* loop, bool isWhileHead,
                             bool isWhileLatchEnd, const Instruction& first) {
  std::vector<const Instruction*> tests{&first};
  std::vector<condLeaf> leaves;
  MORDWYN_ASSIGN_OR_RETURN(condLeaf firstLeaf, leaf(fn, b, first));
  leaves.push_back(std::move(firstLeaf));
  while (tests.size() < kMaxChainTests) {
    MORDWYN_ASSIGN_OR_RETURN(std::optional<chainTest> n, nextTest(fn, tests, end));
    if (!n) break;
    tests.push_back(n->test);
    leaves.push_back(std::move(n->leaf));
  }
  for (std::size_t i = tests.size(); i >= 1; --i) {
    const std::span<const Instruction* const> prefix(tests.data(), i);
    const condNode cond = parseTests(fn, prefix, std::span<const condLeaf>(leaves.data(), i), fn.target(*tests[i - 1]));
    if (!cond) continue;
    const shapeInput in{b, cond, prefix, end, join, loop, isWhileHead, isWhileLatchEnd};
    MORDWYN_ASSIGN_OR_RETURN(std::optional<branchOutcome> out, shape(fn, in));
    if (out) return std::move(*out);
  }
  return Error::unstructured(format("Non-forward or crossing branch at word %d", first.PC));
}

}  // namespace mordwyn::decompiler
