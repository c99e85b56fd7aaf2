// What loop and conditional structuring need of the function being emitted
// beyond what the statement block needs: the walks of nested regions, the
// translation of operand code, and the bookkeeping a structuring attempt must
// be able to undo.
//
// The region walker calls structuring, and structuring walks the regions
// inside the statements it builds; that recursion goes through this
// interface, which the driver's function record implements, so this folder
// does not depend on the driver's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/instruction.h"
#include "decompiler/expr/block.h"
#include "decompiler/expr/function_context.h"
#include "decompiler/flow/reg_mask.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

// The kind of loop being structured: a while, repeat or for loop.
enum class loopKind : std::uint8_t { whileLoop, repeatLoop, forLoop };

// The loop being structured.
struct loopInfo {
  loopKind kind = loopKind::whileLoop;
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
struct regionResult {
  Lines lines;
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
enum class branchKind : std::uint8_t { leading, trailing, next, stop };

struct branchOutcome {
  branchKind kind = branchKind::next;
  std::string cond;
  int next = 0;
  int stop = 0;
  bool terminated = false;
};

// An else part that two paths share, expressed with a flag local while the
// then part is walked (join 0: none in progress).
struct sharedElse {
  int join = 0;
  int end = 0;
  std::string flag;
};

// What the function state looked like before a speculative attempt, as far
// as the attempt may change it; rollBack puts it back.
class attemptMark {
 public:
  virtual ~attemptMark() = default;
  std::size_t closureHints = 0;
  int snapshots = 0;
};

class structureContext : public FunctionContext {
 public:
  // The state an attempt may grow: the closure hints and the extra-local
  // count here; the driver's function adds its helper locals, hoisted
  // closures and covered captures.
  virtual std::unique_ptr<attemptMark> markAttempt() const;
  virtual void rollBack(const attemptMark& mark);
  // The walks of nested regions. Each is one level deeper than the walk
  // that asks for it; the walker counts the levels and fails with the
  // UnstructuredControlFlowError "Control flow is too deeply nested" past
  // its bound.
  // A scoped body over [start, end) with `join` (-1: its end).
  virtual Result<regionResult> walkBody(int start, int end, loopInfo* loop, int join) = 0;
  // A scoped body that may declare the `extra` registers even where they are
  // live at its start, declares no local named in `excluded`, and starts
  // with the `prologue` lines.
  virtual Result<regionResult> walkScopedBody(int start, int end, loopInfo* loop, int join, const regMask& extra,
                                              const std::unordered_set<std::string>& excluded,
                                              const Lines& prologue) = 0;
  // A walk of [start, end), loops allowed, in the enclosing scope;
  // `untilTest` is the latch of a repeat loop whose condition the walk
  // returns (or null).
  virtual Result<regionResult> walkRegion(int start, int end, loopInfo* loop, int join,
                                          const Instruction* untilTest) = 0;
  // The name a register is written with; fails as checkRegister does.
  virtual Result<std::string> registerName(int r) const = 0;
  // A unique source name for a debug name, "" when it is unusable.
  virtual std::string allocDebugName(std::string_view name) = 0;
  // The debug name a register is written with in normal mode, when it has one;
  // a loop body names its variables here for the length of its walk.
  virtual const std::string* debugName(int r) const = 0;
  virtual void setDebugName(int r, std::string name) = 0;
  virtual void clearDebugName(int r) = 0;
  // One non-control instruction into `b`; the position after what it consumed.
  virtual Result<int> translateInto(block& b, const Instruction& ins) = 0;
  // The closure hints recorded so far; a failed attempt cuts them back.
  virtual std::size_t closureHintCount() const = 0;
  virtual void cutClosureHints(std::size_t n) = 0;
  // The count of extra locals handed out (see snapshotRoom).
  virtual int snapshotCount() const = 0;
  virtual void setSnapshotCount(int n) = 0;
  virtual sharedElse& shared() = 0;
};

}  // namespace mordwyn::decompiler
