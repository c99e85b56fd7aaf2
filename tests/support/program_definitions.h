// Definitions in the generated programs: local functions (typed, vararg,
// recursive, mutually recursive, returning early), closures that capture
// locals or loop variables and closures that assign them, and tables with
// fields, methods and metatables. Each function's work per call is
// counted, so calls stay within the budget.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/program_control.h"

namespace mordwyn::testing {

class ProgramDefinitions : protected ProgramControl {
 protected:
  using ProgramControl::ProgramControl;

  // Writes a function body in a fresh context; returns its work per call.
  template <class F>
  long functionBody(bool vararg, F&& body, bool returnsNumber = true) {
    const Context saved = ctx_;
    ctx_ = Context{};
    ctx_.functionDepth = saved.functionDepth + 1;
    ctx_.vararg = vararg;
    ctx_.returnsNumber = returnsNumber;
    block(body);
    const long work = std::max<long>(1, ctx_.work);
    ctx_ = saved;
    return work;
  }

  // A number -> number function, sometimes typed, reading and assigning
  // the locals around it; or a procedure.
  void localFunction(int depth) {
    if (ctx_.functionDepth >= 2) return printSomething();
    if (chance(35)) return procedure(depth);
    const std::string name = freshName("f"), param = chance(50) ? valueName() : "p";
    const bool typed = chance(50);
    const bool asValue = chance(30);
    const bool vararg = chance(25);
    const std::string params = param + (typed ? ": number" : "") + (vararg ? ", ..." : "");
    if (asValue)
      line("local " + name + " = function(" + params + ")" + (typed ? ": number" : ""));
    else
      line("local function " + name + "(" + params + ")" + (typed ? ": number" : ""));
    const long cost = functionBody(vararg, [&] {
      declare(param, Kind::Num);
      statements(depth + 1, below(4));
      line("return " + num(0));
    });
    line("end");
    declare(name, Kind::Fn, false, cost);
  }

  // A function called as a statement, of a number and up to two more
  // parameters (flags among them), that returns nothing: its body's last
  // statement ends it, and a return in it is a bare one.
  void procedure(int depth) {
    const std::string name = freshName("proc");
    std::vector<std::string> names{chance(50) ? valueName() : "p"};
    std::vector<Kind> kinds{Kind::Num};
    for (int extra = below(3); extra > 0; --extra) {
      std::string more = valueName();
      while (std::find(names.begin(), names.end(), more) != names.end()) more += "2";
      names.push_back(more);
      kinds.push_back(chance(60) ? Kind::Bool : printableKind());
    }
    const bool vararg = chance(20);
    line("local function " + name + "(" + join(names) + (vararg ? ", ..." : "") + ")");
    const long cost = functionBody(
        vararg,
        [&] {
          for (std::size_t i = 0; i < names.size(); ++i) declare(names[i], kinds[i]);
          statements(depth + 1, 1 + below(3));
        },
        false);
    line("end");
    declare(name, Kind::Proc, false, cost);
    kinds.erase(kinds.begin());  // the first argument is the number every call passes
    scopes_.back().back().params = kinds;
  }

  // A closure that assigns one or two captured locals (loop variables and
  // locals of enclosing functions among them), sometimes after a copy of
  // one is taken and sometimes called at once; statements and expressions
  // written later call it too.
  void mutator(int depth) {
    if (ctx_.functionDepth >= 2) return printSomething();
    std::vector<Var> candidates;
    for (const Var& var : visible())
      if (printable(var.kind) && var.assignable) candidates.push_back(var);
    if (candidates.empty()) return localFunction(depth);
    std::vector<Var> targets{chance(50) ? candidates.front() : pick(candidates)};  // front: the innermost
    if (chance(35)) {
      const Var& second = pick(candidates);
      if (second.name != targets[0].name) targets.push_back(second);
    }
    if (chance(30)) {
      std::string copy = valueName();
      // It must not hide a target.
      while (std::any_of(targets.begin(), targets.end(), [&](const Var& t) { return t.name == copy; })) copy += "0";
      line("local " + copy + " = " + targets[0].name);
      declare(copy, targets[0].kind);
    }
    const std::string name = freshName("set"), param = chance(70) ? "d" : valueName();
    const bool vararg = chance(25);
    const std::string params = param + (chance(30) ? ": number" : "") + (vararg ? ", ..." : "");
    line(chance(30) ? "local " + name + " = function(" + params + ")" : "local function " + name + "(" + params + ")");
    std::vector<std::string> writes;
    const bool gives = chance(60);  // else a procedure
    const long cost = functionBody(
        vararg,
        [&] {
          declare(param, Kind::Num);
          for (const Var& target : targets) {
            // A parameter of the same name hides the local.
            if (target.name == param) continue;
            writes.push_back(target.name);
            line(writeOf(target, param));
          }
          statements(depth + 1, below(2));
          if (!gives) return;
          const Var* result = visibleNamed(targets[0].name, Kind::Num);
          line("return " + (result != nullptr && chance(60) ? result->name : num(0)));
        },
        gives);
    line("end");
    declare(name, gives ? Kind::Fn : Kind::Proc, false, cost);
    scopes_.back().back().writes = writes;
    const Var fn = scopes_.back().back();
    if (chance(35) && spend(cost)) return line(name + "(" + num(1) + ")");
    if (gives && !writes.empty() && chance(45) && spend(cost + 1)) {
      // Read beside a call that assigns it, and after it.
      const std::string& t = pick(writes);
      const std::string call = name + "(" + num(1) + ")";
      const Var* target = visibleNamed(t, Kind::Num);
      if (target != nullptr) {
        static const std::vector<std::string> ops{"<", "+", "==", "-"};
        line("print(" + t + " " + pick(ops) + " " + call + ", " + t + ")");
      } else {
        line("print(" + t + ", " + call + ", " + t + ")");
      }
    }
  }
  std::string writeOf(const Var& target, const std::string& param) {
    const std::string& t = target.name;
    switch (target.kind) {
      case Kind::Num:
        switch (below(4)) {
          case 0:
            return t + " = " + t + " + " + param;
          case 1:
            return t + " += " + std::to_string(1 + below(3));
          case 2:
            return t + " = " + param + " * 2";
          default:
            return t + " = (" + num(1) + ") % 1000";
        }
      case Kind::Str:
        return chance(50) ? t + " = string.sub(" + t + " .. " + param + ", 1, 12)" : t + " = tostring(" + param + ")";
      default:
        return chance(50) ? t + " = not " + t : t + " = " + param + " > 2";
    }
  }

  // A probe: prints its argument and answers a test of it.
  void probeFunction() {
    const std::string name = freshName("check");
    static const std::vector<std::string> tests{"v > 2", "v % 2 == 0", "v == 1", "v < 3"};
    line("local function " + name + "(v)");
    line("    print(\"" + name + "\", v)");
    line("    return " + pick(tests));
    line("end");
    declare(name, Kind::Probe, false, 1);
  }

  // A function that returns a counter closure over its own local.
  void closureFactory() {
    const std::string make = freshName("make"), step = freshName("step"), state = valueName();
    line("local function " + make + "(start)");
    ++indent_;
    line("local " + state + " = start");
    line("return function(by)");
    line("    " + state + " = " + state + " + by");
    line("    return " + state);
    line("end");
    --indent_;
    line("end");
    line("local " + step + " = " + make + "(" + std::to_string(below(10)) + ")");
    declare(step, Kind::Fn, false, 1);
    if (spend(2)) line("print(" + step + "(1), " + step + "(2))");
  }

  // A recursive local function, sometimes captured by a closure that calls it.
  void recursiveFunction() {
    const std::string name = freshName("rec"), param = chance(50) ? "n" : valueName();
    line("local function " + name + "(" + param + (chance(40) ? ": number" : "") + ")");
    ++indent_;
    line("if " + param + " > 4 then " + param + " = 4 end");
    if (chance(50)) {
      line("if " + param + " > 0 then");
      line("    print(" + param + ")");
      line("    " + name + "(" + param + " - 1)");
      line("end");
      line("return " + param);
    } else {
      line("if " + param + " <= 1 then return 1 end");
      line("return " + param + " * " + name + "(" + param + " - 1)");
    }
    --indent_;
    line("end");
    declare(name, Kind::Fn, false, 6);
    if (chance(50)) {
      const std::string wrapper = freshName("g");
      line("local " + wrapper + " = function() return " + name + "(" + std::to_string(below(4)) + ") end");
      if (spend(6)) line("print(" + wrapper + "())");
    } else if (spend(6)) {
      line("print(" + name + "(" + std::to_string(below(5)) + "))");
    }
  }

  // Varargs and multiple results.
  void multipleResults() {
    const std::string name = freshName("m");
    line("local function " + name + "(x" + (chance(40) ? ": number" : "") + ", ...)");
    functionBody(true, [&] {
      declare("x", Kind::Num);
      if (chance(50)) line("local packed = {...}"), declare("packed", Kind::List);
      if (chance(50)) printSomething();
      line("return x, x + 1, ...");
    });
    line("end");
    const std::string args = num(1) + (chance(50) ? ", " + num(1) : "") + (chance(50) ? ", " + num(1) : "");
    switch (below(5)) {
      case 0:
        line("print(" + name + "(" + args + "))");
        break;
      case 1:
        line("print(" + name + "(" + args + "), \"tail\")");
        break;
      case 2: {
        std::string a = valueName(), b = valueName();
        if (a == b) b += "2";
        line("local " + a + ", " + b + " = " + name + "(" + args + ")");
        declare(a, Kind::Num);
        declare(b, Kind::Num);
        break;
      }
      case 3: {
        const std::string list = valueName();
        line("local " + list + " = {" + name + "(" + args + ")}");
        declare(list, Kind::List);
        break;
      }
      default:
        line("print(select(\"#\", " + name + "(" + args + ")), (" + name + "(" + args + ")))");
        break;
    }
  }

  // A table with __concat and __index metamethods.
  void metatableObject() {
    const std::string name = valueName();
    const bool spread = chance(50);
    const std::string concat =
        "__concat = function(l, r) return (type(l) == \"string\" and l or \"<o>\") .. \"+\" .. (type(r) == \"string\" "
        "and r or \"<o>\") end";
    const std::string index = "__index = function(_, key) return \"?\" .. tostring(key) end";
    if (spread) {
      line("local " + name + " = setmetatable({}, {");
      line("    " + concat + ",");
      line("    " + index + ",");
      line("})");
    } else {
      line("local " + name + " = setmetatable({}, {" + concat + ", " + index + "})");
    }
    declare(name, Kind::Obj, false);
    line("print(\"a\" .. \"b\" .. " + name + ", " + name + ".missing)");
  }


  // A local holding a library function, called like any other.
  void builtinLocal() {
    static const std::vector<std::string> fns{"math.abs", "math.floor", "math.ceil", "math.sqrt"};
    const std::string name = chance(50) ? valueName() : std::string("abs");
    line("local " + name + " = " + pick(fns));
    declare(name, Kind::Fn, false, 1);
  }

  // A record with fields and a method, sometimes over several lines, and
  // sometimes a method defined after it.
  void recordTable() {
    const std::string name = valueName();
    const std::string n = num(1), label = str(1);
    const std::string get = "get = function(self, k) return self.n + k end";
    if (chance(50)) {
      line("local " + name + " = {");
      line("    n = " + n + ",");
      line("    label = " + label + ",");
      line("    " + get + ",");
      line("}");
    } else {
      line("local " + name + " = {n = " + n + ", label = " + label + ", " + get + "}");
    }
    const bool method = chance(50);
    if (method) {
      line("function " + name + ":twice()");
      line("    return self.n * 2");
      line("end");
    }
    declare(name, Kind::Rec, false);
    scopes_.back().back().method = method;
  }

  // Closures made in a loop, each capturing that iteration's variable.
  void closureList(int depth) {
    (void)depth;
    const std::string list = freshName("fns"), var = loopName();
    line("local " + list + " = {}");
    line("for " + var + " = 1, " + std::to_string(2 + below(3)) + " do");
    ++indent_;
    line(list + "[" + var + "] = function() return " + var + " * 2 end");
    --indent_;
    line("end");
    if (spend(2)) line("print(" + list + "[1](), " + list + "[2](), #" + list + ")");
  }

  // A function that returns early from a loop or a branch.
  void earlyReturn() {
    const std::string name = freshName("find");
    line("local function " + name + "(limit)");
    const long cost = functionBody(false, [&] {
      declare("limit", Kind::Num);
      if (chance(50)) {
        line("for i = 1, 4 do");
        line("    if i >= limit then");
        line("        return i");
        line("    end");
        line("end");
      } else {
        line("if limit > 2 then return limit * 2 end");
      }
      line("return -1");
    });
    line("end");
    declare(name, Kind::Fn, false, cost + 4);
  }


  // Two forward-declared locals calling each other.
  void mutualRecursion() {
    const std::string even = freshName("isEven"), odd = freshName("isOdd");
    line("local " + even + ", " + odd);
    line("function " + even + "(n)");
    line("    if n <= 0 then return true end");
    line("    return " + odd + "(n - 1)");
    line("end");
    line("function " + odd + "(n)");
    line("    if n <= 0 then return false end");
    line("    return " + even + "(n - 1)");
    line("end");
    if (spend(6)) line("print(" + even + "(" + std::to_string(below(7)) + "), " + odd + "(" + std::to_string(below(7)) + "))");
  }

  // A constructor of list items, named fields and bracketed keys.
  void mixedTable() {
    const std::string name = valueName();
    std::vector<std::string> items{num(1), "x = " + str(1), "[10] = " + num(1), num(1), "[\"y z\"] = " + boolean(1)};
    if (chance(50)) std::swap(items[1], items[3]);
    if (chance(50)) {
      line("local " + name + " = {");
      for (const std::string& item : items) line("    " + item + ",");
      line("}");
    } else {
      line("local " + name + " = {" + join(items) + "}");
    }
    declare(name, Kind::Other);
    if (spend(1)) line("print(" + name + "[1], " + name + ".x, " + name + "[10], " + name + "[\"y z\"], #" + name + ")");
  }

  // Parameters of function types, called through or-chains and literals.
  void typedCallbacks() {
    const std::string apply = freshName("apply"), run = freshName("run");
    switch (below(3)) {
      case 0: {
        line("local function " + apply + "(g: (number) -> number, x: number): number");
        line("    return g(x) + 1");
        line("end");
        const std::vector<Var> fns = visibleOf(Kind::Fn);
        if (!fns.empty() && chance(50)) {
          const Var& fn = pick(fns);
          if (spend(fn.cost + 1)) line("print(" + apply + "(" + fn.name + ", " + num(1) + "))");
        } else if (spend(2)) {
          line("print(" + apply + "(function(z)");
          line("    return z * 2");
          line("end, " + num(1) + "))");
        }
        break;
      }
      case 1:
        line("local function " + run + "(cb: () -> ())");
        line("    cb()");
        line("end");
        if (spend(2)) {
          line(run + "(function()");
          line("    print(" + insideLiteral([&] { return str(1); }) + ")");
          line("end)");
        }
        break;
      default:
        line("local function " + run + "(g: ((string) -> ())?)");
        line("    (g or print)(\"x\")");
        line("end");
        if (spend(2)) line(run + "(" + (chance(50) ? "nil" : "print") + ")");
        break;
    }
  }
};

}  // namespace mordwyn::testing
