// What loop and conditional structuring need of the function being emitted
// beyond what the statement block needs: the walks of nested regions and the
// translation of single instructions (the region walker's entry points), the
// emitter's constant text, and the shared else part being emitted.
//
// The region walker calls structuring, and structuring walks the regions
// inside the statements it builds; that recursion goes through the walker
// interface below, which the function core's record implements by handing
// each call to the driver (function/function_driver.h), so this folder
// depends on neither. A speculative attempt undoes what
// it changed with an attempt object (expr/attempt.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::structure {

// The kind of loop being structured: a while, repeat or for loop.
enum class LoopKind : std::uint8_t { whileLoop, repeatLoop, forLoop };

// The loop being structured.
struct LoopInfo {
  LoopKind kind = LoopKind::whileLoop;
  // The first instruction (the back jump's target) and the back jump that
  // closes the loop: set for while and repeat loops, absent for for loops.
  std::optional<int> head;
  std::optional<int> latch;
  std::vector<int> continues;
  int exit = 0;
  int altExit = 0;
  std::string altFlag;
  bool hasContinue = false;

  bool isExit(int pc) const { return pc == exit || (altExit > 0 && pc == altExit); }
  bool isContinue(int pc) const { return std::find(continues.begin(), continues.end(), pc) != continues.end(); }
};

// What walking a region yields.
struct RegionResult {
  text::Lines lines;
  bool terminated = false;
  // The loop condition taken from the head test of a while body.
  std::optional<std::string> leadingCond;
  // A final break test the body lines end with (while bodies), or the until
  // condition (repeat bodies); trailingPC is the test's position.
  std::optional<std::string> trailingCond;
  int trailingPC = 0;
  bool declaresLocal = false;
};

// What `branch` made of a conditional test: a leading loop condition, a
// trailing break test, a statement after which the walk goes on at next, or
// one that ends the walk at stop.
enum class BranchKind : std::uint8_t { leading, trailing, next, stop };

struct BranchOutcome {
  BranchKind kind = BranchKind::next;
  std::string cond;
  int next = 0;
  int stop = 0;
  bool terminated = false;
};

// An else part that two paths share, expressed with a flag local while the
// then part is walked: a jump to `join` in a region that ends at `end` sets
// the flag to false.
struct SharedElse {
  int join = 0;
  int end = 0;
  std::string flag;
};

// What a for-loop body adds to its scope.
struct BodyScope {
  // Registers the body may declare even where they are live at its start.
  flow::RegMask extra;
  // Names the body declares no local of.
  std::unordered_set<std::string> excluded;
  // Lines the body starts with.
  text::Lines prologue;
};

// The region walker's entry points. Every walk is one level deeper than the
// walk that asks for it; the walker counts the levels and fails with the
// UnstructuredControlFlowError "Control flow is too deeply nested" past its
// bound. Errors of the walk are returned unchanged.
class RegionWalker {
 public:
  virtual ~RegionWalker() = default;
  // A scoped body over [start, end) with `join` (-1: its end): its lines
  // with its locals declared (see the scope rules of the driver).
  virtual Result<RegionResult> walkBody(int start, int end, LoopInfo* loop, int join, const BodyScope& scope) = 0;
  // A walk of [start, end), loops allowed, in the enclosing scope;
  // `untilTest` is the latch of a repeat loop whose condition the walk
  // returns (or null).
  virtual Result<RegionResult> walkRegion(int start, int end, LoopInfo* loop, int join,
                                          const bytecode::Instruction* untilTest) = 0;
  // One non-control instruction into `b`; the position after what it
  // consumed (the CALL of a NAMECALL, the CAPTUREs of a closure).
  virtual Result<int> translate(expr::Block& b, const bytecode::Instruction& ins) = 0;
  // The statement lines of [start, stop) walked on their own (one
  // instruction, or a closure with its CAPTUREs): no loops, no join.
  virtual Result<text::Lines> walkInstruction(int start, int stop) = 0;
};

class StructureContext : public expr::FunctionContext, public RegionWalker {
 public:
  // The Luau text of constant `index` of this prototype, and the method name
  // of one of its NAMECALLs; both fail with the driver's DecompileErrors for
  // an index outside the constants or a constant of the wrong kind.
  virtual Result<std::string> constantLiteral(long long index) const = 0;
  virtual Result<std::string> methodName(const bytecode::Instruction& ins) const = 0;

  // The shared else part being emitted, or null when none is.
  const SharedElse* sharedElseInProgress() const { return shared_ ? &*shared_ : nullptr; }

  // For its life, `part` is the shared else part in progress; the one before
  // it is back afterwards.
  class SharedElseScope {
   public:
    SharedElseScope(StructureContext& fn, SharedElse part) : fn_(fn), before_(std::move(fn.shared_)) {
      fn_.shared_ = std::move(part);
    }
    ~SharedElseScope() { fn_.shared_ = std::move(before_); }
    SharedElseScope(const SharedElseScope&) = delete;
    SharedElseScope& operator=(const SharedElseScope&) = delete;

   private:
    StructureContext& fn_;
    std::optional<SharedElse> before_;
  };

 protected:
  explicit StructureContext(expr::FunctionFrame frame) : expr::FunctionContext(std::move(frame)) {}

 private:
  std::optional<SharedElse> shared_;
};

}  // namespace mordwyn::decompiler::structure
