// Random, well-formed, deterministic Luau programs for the decompiler's
// round trip: one seed in, one program out, nothing read from outside.
//
// Every program terminates quickly, raises no error and prints only
// numbers, strings and booleans, so what it prints is the same whichever
// level compiled it, but for one thing: -O2 inlining may read an operand
// after the inlined body of a call beside it that assigns the operand's
// local, where lower levels read it first (the test takes what the program
// prints at its own level). The generator keeps a model of the visible locals
// (innermost binding of each name wins, as in Luau) and of how often each
// function may run, so that loops, closures and recursion stay bounded.
//
// It is a grammar: every block holds statements picked from one table, so
// each statement may be a loop, an if chain or a definition holding more of
// them (to a bounded depth), and every block may end by leaving. It aims at
// the shapes the decompiler gets wrong most easily: if/elseif/else chains
// with empty arms whose arms leave (break, continue, return) or go on after
// an inner guard, inside loops of every kind; repeat loops whose until
// reads body locals and whose body leaves by several breaks; nested
// functions and closures that capture and assign locals and loop variables
// (with copies taken before, and operands read beside a call that assigns
// them); names reused at several depths, and main-chunk locals declared
// after the functions; recursive local functions, for and if headers
// spread over several lines, loops whose bodies begin with break or
// continue, shadowing across do blocks, and/or chains as values, string
// and number operations, metatables, typed parameters (function types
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
    repeats_.clear();
    ctx_ = Context{};
    if (chance(40)) {
      const std::string global = "G" + std::to_string(below(3));
      line(global + " = " + num(1));
      declare(global, Kind::Num);
    }
    if (chance(50)) probeFunction();
    const int statements = 6 + below(9);
    // Locals of the main chunk declared after its functions take register
    // numbers their locals had; more so when the statements before them
    // sit in a do block, whose locals free their registers at its end.
    const bool scoped = chance(30);
    if (scoped) {
      line("do");
      block([&] {
        for (int i = 0; i < statements; ++i) statement(0);
        printVisible();
      });
      line("end");
    } else {
      for (int i = 0; i < statements; ++i) statement(0);
    }
    if (scoped || chance(50)) {
      const int late = 1 + below(3);
      for (int i = 0; i < late; ++i) {
        if (chance(30)) {
          line("local " + freshName("x") + " = function() end");
        } else {
          localValue();
        }
      }
    }
    printVisible();
    return out_;
  }

 private:
  // Print what is still visible at the end, so that a wrong final value
  // shows even when nothing printed it before.
  void printVisible() {
    std::vector<std::string> shown;
    for (const Var& var : visible())
      if (printable(var.kind) && shown.size() < 8) shown.push_back(var.name);
    if (!shown.empty()) line("print(" + join(shown) + ")");
  }

  using Production = void (ProgramGenerator::*)(int depth);
  struct Weighted {
    int weight;
    Production make;
  };

  // Statements that hold no block of statements, written at every depth.
  void simple(int depth) {
    static const Weighted table[] = {
        {4, &ProgramGenerator::localValueAt},   {2, &ProgramGenerator::localPairAt},
        {2, &ProgramGenerator::localCopyAt},    {4, &ProgramGenerator::assignmentAt},
        {2, &ProgramGenerator::printAt},        {3, &ProgramGenerator::printStateAt},
        {1, &ProgramGenerator::listUpdateAt},   {2, &ProgramGenerator::callAt},
        {1, &ProgramGenerator::swapAt},         {1, &ProgramGenerator::protectedCallAt},
        {3, &ProgramGenerator::guard},
    };
    choose(table, depth);
  }

  void statement(int depth) override {
    // Deeper blocks hold more simple statements, so programs stay small.
    if (depth >= kMaxBlockDepth || chance(20 * depth)) return simple(depth);
    static const Weighted table[] = {
        {12, &ProgramGenerator::simple},
        {3, &ProgramGenerator::numericFor},        {2, &ProgramGenerator::genericFor},
        {2, &ProgramGenerator::whileLoop},         {3, &ProgramGenerator::repeatLoop},
        {6, &ProgramGenerator::ifChain},           {1, &ProgramGenerator::doBlock},
        {3, &ProgramGenerator::localFunction},     {3, &ProgramGenerator::mutator},
        {1, &ProgramGenerator::closureFactoryAt},  {1, &ProgramGenerator::recursiveFunctionAt},
        {1, &ProgramGenerator::multipleResultsAt}, {1, &ProgramGenerator::metatableObjectAt},
        {1, &ProgramGenerator::builtinLocalAt},    {1, &ProgramGenerator::recordTableAt},
        {1, &ProgramGenerator::closureList},       {1, &ProgramGenerator::earlyReturnAt},
        {1, &ProgramGenerator::branchAssigned},    {1, &ProgramGenerator::mutualRecursionAt},
        {1, &ProgramGenerator::mixedTableAt},      {1, &ProgramGenerator::typedCallbacksAt},
        {1, &ProgramGenerator::probeFunctionAt},
    };
    choose(table, depth);
  }

  template <std::size_t N>
  void choose(const Weighted (&table)[N], int depth) {
    int total = 0;
    for (const Weighted& w : table) total += w.weight;
    int at = below(total);
    for (const Weighted& w : table) {
      if (at < w.weight) return (this->*w.make)(depth);
      at -= w.weight;
    }
  }

  // The productions that take no depth, in the table's shape.
  void localValueAt(int) { localValue(); }
  void localPairAt(int) { localPair(); }
  void localCopyAt(int) { localCopy(); }
  void assignmentAt(int) { assignment(); }
  void printAt(int) { printSomething(); }
  void printStateAt(int) { printState(); }
  void listUpdateAt(int) { listUpdate(); }
  void callAt(int) { callStatement(); }
  void swapAt(int) { swapOrRecordUpdate(); }
  void protectedCallAt(int) { protectedCall(); }
  void closureFactoryAt(int) { closureFactory(); }
  void recursiveFunctionAt(int) { recursiveFunction(); }
  void multipleResultsAt(int) { multipleResults(); }
  void metatableObjectAt(int) { metatableObject(); }
  void builtinLocalAt(int) { builtinLocal(); }
  void recordTableAt(int) { recordTable(); }
  void earlyReturnAt(int) { earlyReturn(); }
  void mutualRecursionAt(int) { mutualRecursion(); }
  void mixedTableAt(int) { mixedTable(); }
  void typedCallbacksAt(int) { typedCallbacks(); }
  void probeFunctionAt(int) { probeFunction(); }
};

}  // namespace mordwyn::testing
