// Blocks of the generated programs and the ways out of them: for, while and
// repeat loops, if/elseif/else chains (empty arms included), guards, do
// blocks, and the break, continue and return that end a block early.
//
// Every block may end by leaving (break or continue of the innermost loop,
// a return of the function), and a block's statements may be blocks that
// leave, so an arm may leave at once, go on after an inner guard, or hold a
// loop of any kind around its own exits. A repeat loop's until reads the
// locals of its body, declared anywhere in it, which may leave by several
// breaks.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/program_statements.h"

namespace mordwyn::testing {

class ProgramControl : protected ProgramStatements {
 protected:
  using ProgramStatements::ProgramStatements;

  // Whether a block here may end by leaving. A return from the main chunk
  // ends the program, so it is rare.
  bool mayLeave(int percent) {
    if (ctx_.loopDepth == 0 && ctx_.functionDepth == 0) percent /= 10;
    return chance(percent);
  }

  // A break, continue or return that is valid here.
  std::string leaving() {
    std::vector<std::string> ways;
    if (ctx_.loopDepth > 0) ways = {"break", "break", "continue"};
    if (ctx_.functionDepth > 0 || ways.empty() || chance(10)) ways.push_back("return");
    const std::string way = pick(ways);
    if (way == "continue" && ctx_.innerLoop == Loop::Repeat) {
      // The until may not read a local this continue jumps over.
      RepeatBody& body = repeats_[static_cast<std::size_t>(ctx_.repeatBody)];
      body.readable = std::min(body.readable, scopes_[body.scope].size());
    }
    if (way == "return" && ctx_.returnsNumber) return "return " + num(1);
    return way;
  }

  // Ends the block being written by leaving, now and then.
  void maybeLeave(int percent) {
    if (mayLeave(percent)) line(leaving());
  }

  // `if c then <leave> end`, on one line or with a statement before leaving.
  void guard(int depth) {
    if (ctx_.loopDepth == 0 && ctx_.functionDepth == 0) return printState();
    const std::string test = condition();
    if (chance(50)) return line("if " + test + " then " + leaving() + " end");
    line("if " + test + " then");
    block([&] {
      statements(std::max(depth + 1, kMaxBlockDepth), below(2));
      line(leaving());
    });
    line("end");
  }

  // A loop body: sometimes led by a break or continue, then statements,
  // and sometimes leaving at its end.
  void loopBody(int depth, long iterations) {
    const Context saved = enterLoop(iterations, Loop::Counted);
    if (chance(35)) {
      switch (below(6)) {
        case 0:
          line("continue");
          ctx_ = restoreLoop(saved);
          return;
        case 1:
          line("break");
          ctx_ = restoreLoop(saved);
          return;
        case 2:
          line("do continue end");
          break;
        case 3:
          line("if " + boolean(1) + " then continue end");
          break;
        case 4:
          line("if " + boolean(1) + " then break end");
          break;
        default:
          line("do break end");
          break;
      }
    }
    statements(depth + 1, 1 + below(3));
    maybeLeave(15);
    ctx_ = restoreLoop(saved);
  }
  Context enterLoop(long iterations, Loop loop) {
    const Context saved = ctx_;
    ++ctx_.loopDepth;
    ctx_.innerLoop = loop;
    ctx_.repeatBody = -1;
    ctx_.multiplier *= iterations;
    return saved;
  }
  // Leaves the loop but keeps the work counted inside it.
  Context restoreLoop(const Context& saved) const {
    Context back = saved;
    back.work = ctx_.work;
    return back;
  }

  // Loop variables are assignable: a closure may assign one, and a copy
  // taken before must keep the old value.
  void numericFor(int depth) {
    const std::string var = loopName();
    std::string from = std::to_string(below(3)), to;
    long iterations = 4;
    switch (below(5)) {
      case 0:
        to = "#" + listLiteral(true, 4);
        break;
      case 1:
        to = returningLiteral(std::to_string(1 + below(3)));
        break;
      case 2:
        to = "#" + listLiteral(false, 1 + below(4));
        break;
      default:
        to = std::to_string(below(5));
        break;
    }
    std::string step;
    if (chance(15)) {
      std::swap(from, to);
      step = ", -1";
    } else if (chance(10)) {
      to = "1";
      from = "0";
      step = ", 0.25";
      iterations = 5;
    }
    line("for " + var + " = " + from + ", " + to + step + " do");
    block([&] {
      declare(var, Kind::Num);
      loopBody(depth, iterations);
    });
    line("end");
  }

  void genericFor(int depth) {
    std::string key = loopName(), value = loopName();
    if (key == value) value = "v2";
    const std::vector<Var> lists = visibleOf(Kind::List);
    std::string source;
    long iterations = 5;
    switch (below(4)) {
      case 0:
        source = "ipairs(" + listLiteral(true, 4) + ")";
        break;
      case 1:
        source = "pairs(" + listLiteral(chance(50), 1 + below(4)) + ")";
        break;
      case 2:
        if (!lists.empty()) {
          source = "ipairs(" + pick(lists).name + ")";
          iterations = 16;
          break;
        }
        [[fallthrough]];
      default:
        source = listLiteral(chance(30), 1 + below(4));
        break;
    }
    if (chance(30)) key = "_";
    line("for " + key + ", " + value + " in " + source + " do");
    block([&] {
      if (key != "_") declare(key, Kind::Num);
      declare(value, Kind::Num);
      loopBody(depth, iterations);
    });
    line("end");
  }

  void whileLoop(int depth) {
    const std::string counter = freshName("w");
    const int limit = 1 + below(3);
    line("local " + counter + " = 0");
    declare(counter, Kind::Num, false);
    if (chance(50)) {
      line("while " + counter + " < " + std::to_string(limit) + (chance(30) ? " and " + boolean(2) : "") + " do");
      block([&] {
        line(counter + " += 1");
        loopBody(depth, limit);
      });
    } else {
      line("while true do");
      block([&] {
        line(counter + " += 1");
        line("if " + counter + " > " + std::to_string(limit) + " then break end");
        loopBody(depth, limit);
      });
    }
    line("end");
  }

  // A repeat loop whose body declares locals anywhere (the one that bounds
  // it among them) and may leave by several breaks, and whose until reads
  // them.
  void repeatLoop(int depth) {
    const std::string counter = freshName("r"), inner = freshName("q");
    const int limit = 1 + below(3);
    line("local " + counter + " = 0");
    declare(counter, Kind::Num, false);
    line("repeat");
    std::string until;
    block([&] {
      repeats_.push_back({scopes_.size() - 1, static_cast<std::size_t>(-1)});
      const Context saved = enterLoop(limit, Loop::Repeat);
      ctx_.repeatBody = static_cast<int>(repeats_.size() - 1);
      line(counter + " += 1");
      if (chance(20)) line("if " + boolean(1) + " then break end");
      if (chance(50)) localValue();  // a body local a closure may capture and the until may read
      statements(depth + 1, below(3));
      const std::size_t innerAt = scopes_.back().size();
      line("local " + inner + " = " + counter + " * 2");
      declare(inner, Kind::Num, false);
      statements(depth + 1, below(3));
      maybeLeave(15);
      until = untilCondition(counter, inner, innerAt, limit);
      ctx_ = restoreLoop(saved);
      repeats_.pop_back();
    });
    line("until " + until);
  }

  // The until of a repeat body: bounded by the counter (or the body's
  // copy of it), sometimes also reading another local of the body. Locals
  // declared after a continue stay in scope but are never read.
  std::string untilCondition(const std::string& counter, const std::string& inner, std::size_t innerAt,
                             int limit) {
    Scope& body = scopes_.back();
    const Scope whole = body;
    const std::size_t readable = std::min(repeats_.back().readable, body.size());
    for (std::size_t k = readable; k < body.size(); ++k) body[k].kind = Kind::Other;
    std::string bound = innerAt < readable ? inner + " >= " + std::to_string(2 * limit)
                                           : counter + " >= " + std::to_string(limit);
    if (chance(40)) {
      std::vector<std::string> own;
      for (std::size_t k = 0; k < readable; ++k)
        if (body[k].kind == Kind::Num && visibleNamed(body[k].name, Kind::Num) == &body[k])
          own.push_back(body[k].name);
      const std::string other = own.empty() ? boolean(2) : pick(own) + " > " + std::to_string(below(6));
      bound = chance(50) ? bound + " or " + other : other + " or " + bound;
    }
    body = whole;
    return bound;
  }

  // An if chain: any number of elseif arms, maybe an else, any arm empty,
  // and any arm may leave at its end.
  void ifChain(int depth) {
    std::string test;
    switch (below(6)) {
      case 0:
        test = returningLiteral(insideLiteral([&] { return boolean(1); }));
        break;
      case 1:
        test = "#" + listLiteral(true, 4) + " > " + num(2);
        break;
      default:
        test = condition();
        break;
    }
    line("if " + test + " then");
    arm(depth);
    const int elseifs = chance(45) ? 1 + below(3) : 0;
    for (int i = 0; i < elseifs; ++i) {
      line("elseif " + condition() + " then");
      arm(depth);
    }
    if (chance(45)) {
      line("else");
      arm(depth);
    }
    line("end");
  }
  // An arm: maybe led by a guard, then statements (maybe none), maybe leaving.
  void arm(int depth) {
    block([&] {
      if (chance(15)) guard(depth);
      statements(depth + 1, chance(20) ? 0 : 1 + below(depth >= 2 ? 2 : 3));
      maybeLeave(30);
    });
  }

  // A do block whose local shadows (or is shadowed by) one outside it.
  void doBlock(int depth) {
    line("do");
    block([&] {
      localValue();
      statements(depth + 1, 1 + below(3));
      const std::vector<Var> names = visible();
      for (const Var& var : names)
        if (printable(var.kind) && spend(1)) {
          line("print(" + var.name + ")");
          break;
        }
      maybeLeave(10);
    });
    line("end");
  }

  // A local declared without a value and assigned in the branches.
  void branchAssigned(int depth) {
    const Kind kind = printableKind();
    const std::string name = valueName();
    line("local " + name);
    declare(name, Kind::Other);
    line("if " + boolean(0) + " then");
    // Assigned before the branch's own statements, which may declare a
    // local of the same name.
    block([&] {
      line(name + " = " + valueOf(kind));
      statements(depth + 1, below(2));
    });
    if (chance(70)) {
      line("else");
      block([&] { line(name + " = " + valueOf(kind)); });
      line("end");
      declare(name, kind);
    } else {
      line("end");
      // Without an else the value may be nil: only printing reads it.
      if (spend(1)) line("print(" + name + ")");
    }
  }
};

}  // namespace mordwyn::testing
