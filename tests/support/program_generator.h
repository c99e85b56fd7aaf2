// Random, well-formed, deterministic Luau programs for the decompiler's
// round trip: one seed in, one program out, nothing read from outside.
//
// Every program terminates quickly, raises no error and prints only
// numbers, strings and booleans, so what it prints is the same whichever
// level compiled it. The generator keeps a model of the visible locals
// (innermost binding of each name wins, as in Luau) and of how often each
// function may run, so that loops, closures and recursion stay bounded.
//
// It aims at the shapes the decompiler gets wrong most easily: nested
// functions and closures that capture (and assign) locals, recursive local
// functions, for and if headers spread over several lines (table and
// function literals in them), loops whose bodies begin with break or
// continue, repeat loops whose until reads a body local, shadowing across
// do blocks, and/or chains as values, string and number operations,
// metatables with __concat and __index, typed parameters (function types
// included), varargs and multiple results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/program_definitions.h"

namespace mordwyn::testing {

class ProgramGenerator final : private ProgramDefinitions {
 public:
  explicit ProgramGenerator(std::uint64_t seed) : ProgramDefinitions(seed) {}

  // The program of this seed.
  std::string program() {
    out_.clear();
    scopes_.assign(1, {});
    ctx_ = Context{};
    if (chance(40)) {
      const std::string global = "G" + std::to_string(below(3));
      line(global + " = " + num(1));
      declare(global, Kind::Num);
    }
    const int statements = 6 + below(9);
    for (int i = 0; i < statements; ++i) statement(0);
    // Print what is still visible at the end, so that a wrong final value
    // shows even when nothing printed it before.
    std::vector<std::string> shown;
    for (const Var& var : visible())
      if (printable(var.kind) && shown.size() < 6) shown.push_back(var.name);
    if (!shown.empty()) line("print(" + join(shown) + ")");
    return out_;
  }

 private:
  void statement(int depth) override {
    const bool nest = depth < kMaxDepth;
    const int choice = below(nest ? 34 : 11);
    switch (choice) {
      case 0:
      case 1:
        return localValue();
      case 2:
        return localPair();
      case 3:
      case 4:
        return assignment();
      case 5:
      case 6:
        return printSomething();
      case 7:
        return listUpdate();
      case 8:
        return callStatement();
      case 9:
        return swapOrRecordUpdate();
      case 10:
        return protectedCall();
      case 11:
      case 12:
        return numericFor(depth);
      case 13:
        return genericFor(depth);
      case 14:
        return whileLoop(depth);
      case 15:
        return repeatLoop(depth);
      case 16:
      case 17:
        return ifStatement(depth);
      case 18:
        return doBlock(depth);
      case 19:
      case 20:
        return localFunction(depth);
      case 21:
        return closureFactory();
      case 22:
        return recursiveFunction();
      case 23:
        return multipleResults();
      case 24:
        return metatableObject();
      case 25:
        return builtinLocal();
      case 26:
        return recordTable();
      case 27:
        return closureList(depth);
      case 28:
        return earlyReturn();
      case 29:
        return branchAssigned(depth);
      case 30:
        return mutualRecursion();
      case 31:
        return mixedTable();
      default:
        return typedCallbacks();
    }
  }
};

}  // namespace mordwyn::testing
