// Statements of the generated programs: locals, assignments, prints,
// calls, list and record updates, and the blocks that hold statements
// (for, while and repeat loops, if chains, do blocks). The generator picks
// each statement (statement(), declared here), so a block may hold any
// statement or definition.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/program_expressions.h"

namespace mordwyn::testing {

class ProgramStatements : protected ProgramExpressions {
 protected:
  using ProgramExpressions::ProgramExpressions;

  // One statement at this nesting depth.
  virtual void statement(int depth) = 0;

  // Runs `body` one block deeper, with its own scope.
  template <class F>
  void block(F&& body) {
    scopes_.emplace_back();
    ++indent_;
    body();
    --indent_;
    scopes_.pop_back();
  }

  void statements(int depth, int count) {
    for (int i = 0; i < count; ++i) statement(depth);
  }

  // A loop body: sometimes led by a break or continue, then statements.
  void loopBody(int depth, long iterations, bool isRepeat) {
    const Context saved = ctx_;
    ++ctx_.loopDepth;
    ctx_.multiplier *= iterations;
    if (isRepeat && chance(20)) line("if " + boolean(1) + " then break end");
    if (!isRepeat && chance(35)) {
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
    ctx_ = restoreLoop(saved);
  }
  // Leaves the loop but keeps the work counted inside it.
  Context restoreLoop(const Context& saved) const {
    Context back = saved;
    back.work = ctx_.work;
    return back;
  }


  void localValue() {
    const Kind kind = chance(15) ? Kind::List : printableKind();
    const std::string value = kind == Kind::List ? listLiteral(chance(30), below(5)) : valueOf(kind);
    const std::string name = valueName();
    std::string annotation;
    if (chance(20)) annotation = kind == Kind::Num ? ": number" : kind == Kind::Str ? ": string" : kind == Kind::Bool ? ": boolean" : "";
    line("local " + name + annotation + " = " + value);
    declare(name, kind);
  }

  void localPair() {
    const Kind first = printableKind(), second = printableKind();
    std::string a = valueName(), b = valueName();
    if (a == b) b += "2";
    line("local " + a + ", " + b + " = " + valueOf(first) + ", " + valueOf(second));
    declare(a, first);
    declare(b, second);
  }

  void assignment() {
    const Kind kind = printableKind();
    const std::vector<Var> targets = visibleOf(kind, true);
    if (targets.empty()) return localValue();
    const std::string name = pick(targets).name;
    const bool repeated = ctx_.multiplier > 1 || ctx_.functionDepth > 0;
    if (kind == Kind::Num) {
      if (chance(30)) return line(name + " += " + std::to_string(1 + below(5)));
      if (chance(20)) {
        static const std::vector<std::string> ops{"-=", "//=", "%=", "/="};
        static const std::vector<std::string> growing{"*=", "^="};
        if (repeated || chance(60)) return line(name + " " + pick(ops) + " " + std::to_string(2 + below(3)));
        return line(name + " " + pick(growing) + " 2");
      }
      const std::string value = num(0);
      return line(name + " = " + (repeated ? "(" + value + ") % 1000" : value));
    }
    if (kind == Kind::Str) {
      if (chance(30)) return line(name + " ..= " + stringLiteral());
      const std::string value = str(0);
      return line(name + " = " + (repeated ? "string.sub(" + value + ", 1, 12)" : value));
    }
    line(name + " = " + boolean(0));
  }

  void printSomething() {
    std::vector<std::string> parts;
    const int count = 1 + below(3);
    for (int i = 0; i < count; ++i) parts.push_back(valueOf(printableKind()));
    if (!spend(1)) return;
    line("print(" + join(parts) + ")");
  }

  void listUpdate() {
    const std::vector<Var> lists = visibleOf(Kind::List);
    if (lists.empty() || ctx_.multiplier > 1 || ctx_.functionDepth > 0) return printSomething();
    const std::string list = pick(lists).name;
    switch (below(3)) {
      case 0:
        return line("table.insert(" + list + ", " + num(1) + ")");
      case 1:
        return line(list + "[#" + list + " + 1] = " + num(1));
      default:
        return line("print(#" + list + ", " + list + "[1])");
    }
  }

  void callStatement() {
    const std::vector<Var> fns = visibleOf(Kind::Fn);
    if (fns.empty()) return printSomething();
    const Var& fn = pick(fns);
    if (!spend(fn.cost)) return;
    line(fn.name + "(" + num(1) + ")");
  }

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
      declare(var, Kind::Num, false);
      loopBody(depth, iterations, false);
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
      if (key != "_") declare(key, Kind::Num, false);
      declare(value, Kind::Num, false);
      loopBody(depth, iterations, false);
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
        loopBody(depth, limit, false);
      });
    } else {
      line("while true do");
      block([&] {
        line(counter + " += 1");
        line("if " + counter + " > " + std::to_string(limit) + " then break end");
        loopBody(depth, limit, false);
      });
    }
    line("end");
  }

  // A repeat loop whose until reads a local of its body.
  void repeatLoop(int depth) {
    const std::string counter = freshName("r"), inner = freshName("q");
    const int limit = 1 + below(3);
    line("local " + counter + " = 0");
    declare(counter, Kind::Num, false);
    line("repeat");
    std::string until;
    block([&] {
      line(counter + " += 1");
      line("local " + inner + " = " + counter + " * 2");
      declare(inner, Kind::Num, false);
      loopBody(depth, limit, true);
      // The condition sees the body's locals.
      until = inner + " >= " + std::to_string(2 * limit) + (chance(30) ? " or " + boolean(2) : "");
    });
    line("until " + until);
  }

  void ifStatement(int depth) {
    std::string condition;
    switch (below(6)) {
      case 0:
        condition = returningLiteral(insideLiteral([&] { return boolean(1); }));
        break;
      case 1:
        condition = "#" + listLiteral(true, 4) + " > " + num(2);
        break;
      default:
        condition = boolean(0);
        break;
    }
    line("if " + condition + " then");
    block([&] { statements(depth + 1, 1 + below(3)); });
    const int elseifs = chance(30) ? 1 + below(2) : 0;
    for (int i = 0; i < elseifs; ++i) {
      line("elseif " + boolean(0) + " then");
      block([&] { statements(depth + 1, 1 + below(2)); });
    }
    if (chance(40)) {
      line("else");
      block([&] { statements(depth + 1, 1 + below(2)); });
    }
    line("end");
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
    });
    line("end");
  }

  // A swap of two locals of one kind, or an update of a record's fields.
  void swapOrRecordUpdate() {
    const std::vector<Var> recs = visibleOf(Kind::Rec);
    if (!recs.empty() && chance(50)) {
      const std::string rec = pick(recs).name;
      const bool repeated = ctx_.multiplier > 1 || ctx_.functionDepth > 0;
      switch (below(3)) {
        case 0:
          return line(rec + ".n += " + std::to_string(1 + below(3)));
        case 1:
          return line(rec + ".n = " + (repeated ? "(" + num(1) + ") % 1000" : num(1)));
        default:
          return line(rec + ".label = string.sub(" + rec + ".label .. " + str(1) + ", 1, 10)");
      }
    }
    const Kind kind = printableKind();
    const std::vector<Var> targets = visibleOf(kind, true);
    if (targets.size() < 2) return assignment();
    const std::string a = targets[0].name, b = targets[1].name;
    line(a + ", " + b + " = " + b + ", " + a);
  }

  // A call that fails, of which only the status is printed (the message
  // names a line).
  void protectedCall() {
    if (!spend(1)) return;
    if (chance(50)) {
      line("print((pcall(function()");
      line("    error(\"boom\")");
      line("end)))");
    } else {
      line("print(pcall(function(x) return x end, " + num(1) + "))");
    }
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
