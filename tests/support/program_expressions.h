// Expressions of the generated programs: numbers, strings and booleans
// built from literals, the visible locals, library calls, and/or chains,
// if-expressions and method calls, nested at most kMaxDepth deep; and
// operators whose one operand reads a captured local that a call in the
// other assigns (Luau reads the left operand first).
#pragma once

#include <string>
#include <vector>

#include "support/program_model.h"

namespace mordwyn::testing {

// Builds Luau expressions as source text by random choice; no value is computed here. num, str and
// boolean call one another, passing depth + 1 to their operands, and at kMaxDepth they draw only
// from choices that do not recurse, so the text stays finite. Names come from the model's visible
// locals at the moment of the call, so a local must be declared before an expression can use it.
// Calls to generated functions are written only after spend accepts their cost; when it refuses,
// or no suitable local is visible, a simpler expression of the same type is returned. condition
// and valueOf are the entry points that choose between these three.
class ProgramExpressions : protected ProgramModel {
 protected:
  using ProgramModel::ProgramModel;

  // Four times in five a whole number from 0 to 20. In the odd list, 1 / 3 is parenthesised so
  // that it stays one operand beside * or /, while 2 ^ 53 needs no parentheses because ^ binds
  // tighter than the operators num writes around it.
  std::string numberLiteral() {
    static const std::vector<std::string> odd{"0.5", "1.25", "0.1",         "-3",        "7.75",
                                              "1e3", "0x10", "100",         "1e300",     "123456789012",
                                              "0.30000000000000004", "-0.0", "(1 / 3)", "2 ^ 53", "0b101"};
    return chance(80) ? std::to_string(below(21)) : pick(odd);
  }
  // The long string must keep its parentheses: str may place a literal right after an index
  // bracket, and in `o[[[long]]]` Luau would read the first two brackets as the start of the long
  // string.
  std::string stringLiteral() {
    static const std::vector<std::string> words{"\"a\"",   "\"b\"",      "\"hi\"",        "\"x y\"",     "\"\"",
                                                "\"q\\\"x\"", "\"back\\\\slash\"", "\"line\\nnext\"", "\"tab\\t\"", "'single'",
                                                "\"end\"", "\"local\"", "\"caf\\u{e9}\"", "\"\\255\\0z\"", "([[long]])"};
    return pick(words);
  }

  // A list constructor, written over several lines when `spread`.
  std::string listLiteral(bool spread, int items) {
    std::vector<std::string> parts;
    for (int i = 0; i < items; ++i) parts.push_back(std::to_string(below(50)));
    if (!spread) return "{" + join(parts) + "}";
    std::string s = "{\n";
    for (std::size_t i = 0; i < parts.size(); ++i) s += pad(1) + parts[i] + (i + 1 < parts.size() ? ",\n" : "\n");
    return s + pad() + "}";
  }

  // A function literal that returns `value` (already an expression), over
  // several lines.
  std::string returningLiteral(const std::string& value) {
    // The closing () calls the literal at once, so the text stands for the value, not for a
    // function. The literal declares no varargs, so `value` must not contain `...`.
    return "(function()\n" + pad(1) + "return " + value + "\n" + pad() + "end)()";
  }

  // A call to a visible function that assigns a captured local of this
  // kind, with that local's name; false when there is none or no budget.
  bool writerCall(Kind kind, int depth, std::string& local, std::string& call) {
    const std::vector<Var> writers = visibleWriters();
    if (writers.empty()) return false;
    const Var fn = pick(writers);
    std::vector<std::string> targets;
    // A function may assign locals of several kinds, or ones not visible here under that name and
    // kind; only those that pass this lookup can stand beside the call.
    for (const std::string& name : fn.writes)
      if (visibleNamed(name, kind) != nullptr) targets.push_back(name);
    // The targets are tested first, so a function with no usable target costs no budget. Both
    // outputs are set only after this line, so on false they are left as they were.
    if (targets.empty() || !spend(fn.cost)) return false;
    local = pick(targets);
    // The argument is a number whatever kind the assigned local has. For a number it is sometimes
    // the local itself, as in `f(x)`, so that x is also read while the argument is evaluated.
    const std::string arg = kind == Kind::Num && chance(30) ? local : num(depth + 1);
    call = fn.name + "(" + arg + ")";
    return true;
  }

  // `local OP call` or `call OP local`, where the call assigns the local.
  std::string besideWriter(Kind kind, int depth) {
    std::string local, call;
    if (!writerCall(kind, depth, local, call)) return "";
    const bool localFirst = chance(60);
    const auto pair = [&](const std::string& op, const std::string& other) {
      return "(" + (localFirst ? local + " " + op + " " + other : other + " " + op + " " + local) + ")";
    };
    switch (kind) {
      case Kind::Num: {
        static const std::vector<std::string> ops{"+", "-", "*"};
        return pair(pick(ops), call);
      }
      case Kind::Str:
        return pair("..", call);
      default:
        // The call is turned into a boolean by comparing it with 2, and needs its own parentheses:
        // == and > have equal precedence and group to the left, so `b == f(3) > 2` would compare a
        // boolean with 2.
        return pair(chance(50) ? "==" : "~=", "(" + call + " > 2)");
    }
  }

  // Results are not always parenthesised: a literal such as -3, or a name with a minus sign, comes
  // back bare. A caller that puts an operator directly in front must allow for that.
  std::string num(int depth) {
    const std::vector<Var> nums = visibleOf(Kind::Num);
    const int choice = depth >= kMaxDepth ? below(2) : below(17);
    switch (choice) {
      case 0:
        return numberLiteral();
      case 1:
        return nums.empty() ? numberLiteral() : pick(nums).name;
      case 2: {
        static const std::vector<std::string> ops{"+", "-", "*"};
        return "(" + num(depth + 1) + " " + pick(ops) + " " + num(depth + 1) + ")";
      }
      case 3: {
        static const std::vector<std::string> ops{"//", "%", "/"};
        // Divisors come from a fixed list without zero, so this case never divides by zero.
        static const std::vector<std::string> by{"2", "3", "4", "7", "0.5"};
        return "(" + num(depth + 1) + " " + pick(ops) + " " + pick(by) + ")";
      }
      case 4:
        // Only a name or (1) follows the minus sign. A literal such as -3 would give `--3`, which
        // Luau reads as a comment.
        return "-" + (nums.empty() ? std::string("(1)") : pick(nums).name);
      case 5:
        return "#" + str(depth + 1);
      case 6: {
        const std::vector<Var> lists = visibleOf(Kind::List);
        if (lists.empty()) return "#" + listLiteral(false, 1 + below(4));
        const std::string list = pick(lists).name;
        // The index runs from 1 to 4 and may lie past the end of the list; `or 0` turns the nil
        // read there into a number.
        return chance(50) ? "#" + list : "(" + list + "[" + std::to_string(1 + below(4)) + "] or 0)";
      }
      case 7: {
        static const std::vector<std::string> fns{"math.floor", "math.abs", "math.max", "math.min"};
        const std::string fn = pick(fns);
        if (fn == "math.max" || fn == "math.min") return fn + "(" + num(depth + 1) + ", " + num(depth + 1) + ")";
        return fn + "(" + num(depth + 1) + ")";
      }
      case 8:
      case 9: {
        const std::vector<Var> fns = visibleOf(Kind::Fn);
        if (!fns.empty()) {
          const Var& fn = pick(fns);
          // With no visible function, or when the budget refuses the cost, control falls through
          // to the literal below.
          if (spend(fn.cost)) return fn.name + "(" + num(depth + 1) + ")";
        }
        return numberLiteral();
      }
      case 10:
        // Numbers are true in Luau, even 0, so this picks exactly like the if-expression in case
        // 13: `(false and 0 or 7)` is 7 and `(true and 0 or 7)` is 0.
        return "(" + boolean(depth + 1) + " and " + num(depth + 1) + " or " + num(depth + 1) + ")";
      case 11:
        return "(" + num(depth + 1) + " and " + num(depth + 1) + ")";
      case 12:
        // `...` is legal only inside a vararg function, hence the test. The other form always
        // yields its right operand, since nil is false.
        return ctx_.vararg ? "select(\"#\", ...)" : "(nil or " + num(depth + 1) + ")";
      case 13:
        return "(if " + boolean(depth + 1) + " then " + num(depth + 1) + " else " + num(depth + 1) + ")";
      case 14: {
        const std::vector<Var> recs = visibleOf(Kind::Rec);
        if (recs.empty()) return "(" + str(depth + 1) + "):len()";
        const Var& rec = pick(recs);
        // The twice method is called only on records flagged as having one.
        if (rec.method && chance(40)) return rec.name + ":twice()";
        return chance(50) ? rec.name + ".n" : rec.name + ":get(" + num(depth + 1) + ")";
      }
      case 15: {
        const std::string beside = besideWriter(Kind::Num, depth);
        return beside.empty() ? "tonumber(" + std::to_string(below(9)) + ")" : beside;
      }
      default:
        return "tonumber(" + std::to_string(below(9)) + ")";
    }
  }

  std::string str(int depth) {
    const std::vector<Var> strs = visibleOf(Kind::Str);
    const int choice = depth >= kMaxDepth ? below(2) : below(15);
    switch (choice) {
      case 0:
        return stringLiteral();
      case 1:
        return strs.empty() ? stringLiteral() : pick(strs).name;
      case 2:
        return "(" + str(depth + 1) + " .. " + str(depth + 1) + ")";
      case 3:
        return "tostring(" + num(depth + 1) + ")";
      case 4:
        return "string.upper(" + str(depth + 1) + ")";
      case 5:
        return "string.sub(" + str(depth + 1) + ", 1, " + std::to_string(1 + below(3)) + ")";
      case 6:
        return "(" + str(depth + 1) + " .. " + num(depth + 1) + ")";
      case 7: {
        const std::vector<Var> objs = visibleOf(Kind::Obj);
        if (objs.empty()) return stringLiteral();
        const std::string obj = pick(objs).name;
        switch (below(4)) {
          case 0:
            // `..` groups to the right, so in `("a" .. "hi" .. o)` the object is joined with "hi"
            // first, and "a" is then joined to that result.
            return "(" + stringLiteral() + " .. " + stringLiteral() + " .. " + obj + ")";
          case 1:
            return "(" + obj + " .. " + str(depth + 1) + ")";
          case 2:
            return obj + ".field";
          default:
            return obj + "[" + str(depth + 1) + "]";
        }
      }
      case 8:
        return "(" + boolean(depth + 1) + " and " + str(depth + 1) + " or " + str(depth + 1) + ")";
      case 9:
        // The count is 0, 1 or 2, so the result may be the empty string.
        return "string.rep(" + stringLiteral() + ", " + std::to_string(below(3)) + ")";
      case 10: {
        const std::vector<Var> recs = visibleOf(Kind::Rec);
        if (!recs.empty() && chance(50)) return pick(recs).name + ".label";
        switch (below(3)) {
          case 0:
            return "(" + str(depth + 1) + "):upper()";
          case 1:
            return "(" + stringLiteral() + "):rep(2)";
          default:
            return (strs.empty() ? std::string("(\"abc\")") : pick(strs).name) + ":sub(1, 2)";
        }
      }
      case 11:
        // Luau rejects `{{` in an interpolated string, so neither expression may begin with a
        // brace. num keeps to this by writing a list constructor only after `#`.
        return "`v={" + num(depth + 1) + "} s={" + str(depth + 1) + "}`";
      case 12:
        return "type(" + (chance(50) ? num(depth + 1) : str(depth + 1)) + ")";
      case 13: {
        const std::string beside = besideWriter(Kind::Str, depth);
        return beside.empty() ? stringLiteral() : beside;
      }
      default:
        return "(nil or " + str(depth + 1) + ")";
    }
  }

  // Comparisons come back without parentheses. That is enough beside and/or, which bind more
  // loosely, but not after `not` or beside another comparison.
  std::string boolean(int depth) {
    const std::vector<Var> flags = visibleOf(Kind::Bool);
    const int choice = depth >= kMaxDepth ? below(2) : below(11);
    switch (choice) {
      case 0:
        return chance(50) ? "true" : "false";
      case 9: {
        // A comparison of a captured local with a call that assigns it.
        std::string local, call;
        // Asking for kMaxDepth limits the fallback to choices 0 and 1, a constant or a flag, so it
        // cannot come back to this case.
        if (!writerCall(Kind::Num, depth, local, call)) return boolean(kMaxDepth);
        static const std::vector<std::string> ops{"<", "<=", ">", "==", "~="};
        return chance(60) ? local + " " + pick(ops) + " " + call : call + " " + pick(ops) + " " + local;
      }
      case 10: {
        const std::string beside = besideWriter(Kind::Bool, depth);
        return beside.empty() ? boolean(kMaxDepth) : beside;
      }
      case 1:
        return flags.empty() ? "false" : pick(flags).name;
      case 2:
      case 3: {
        static const std::vector<std::string> ops{"<", "<=", ">", ">=", "==", "~="};
        return num(depth + 1) + " " + pick(ops) + " " + num(depth + 1);
      }
      case 4:
        return str(depth + 1) + (chance(50) ? " == " : " < ") + str(depth + 1);
      case 5:
        // Only a name or true is negated, because `not a < b` would mean `(not a) < b`.
        return "not " + (flags.empty() ? std::string("true") : pick(flags).name);
      case 6:
        return "(" + boolean(depth + 1) + " and " + boolean(depth + 1) + ")";
      case 7:
        return "(" + boolean(depth + 1) + " or " + boolean(depth + 1) + ")";
      // Unlike in num, the middle operand may be false, and the last then decides: `(true and
      // false or true)` is true.
      default:
        return "(" + boolean(depth + 1) + " and " + boolean(depth + 1) + " or " + boolean(depth + 1) + ")";
    }
  }

  // The condition of an if, elseif or guard: often a test of the
  // innermost number (a loop variable, say), so that arms are taken in
  // turn, a local's truth (a flag parameter, say), or a probe's call, so
  // that a test made once too often prints.
  std::string condition() {
    const std::vector<Var> nums = visibleOf(Kind::Num);
    const std::vector<Var> flags = visibleOf(Kind::Bool);
    const std::vector<Var> probes = visibleOf(Kind::Probe);
    // Of eight draws, three test a local's truth, two compare a number and one calls a probe. A
    // draw whose locals or budget are lacking breaks out of the switch and, like the remaining
    // two, ends in boolean(0).
    switch (below(8)) {
      case 3:
      case 4:
      case 5: {
        // A local tested for truth: a flag most often, else any value (never nil).
        std::vector<Var> tested = flags;
        if (tested.empty())
          for (const Var& var : visible())
            if (printable(var.kind)) tested.push_back(var);
        if (!tested.empty()) return (chance(25) ? "not " : "") + (chance(50) ? tested.front().name : pick(tested).name);
        break;
      }
      case 0:
      case 1:
        if (!nums.empty()) {
          static const std::vector<std::string> ops{"==", "~=", ">", "<", ">="};
          const std::string& var = chance(60) ? nums.front().name : pick(nums).name;
          // The bound is 0 to 3, small enough that a loop variable counting up from 1 can meet it
          // and change the outcome between passes.
          return var + " " + pick(ops) + " " + std::to_string(below(4));
        }
        break;
      case 2:
        if (!probes.empty() && spend(1)) return pick(probes).name + "(" + num(1) + ")";
        break;
      default:
        break;
    }
    return boolean(0);
  }

  // Kinds other than number, string and boolean have no expression builder here and give `nil`.
  std::string valueOf(Kind kind, int depth = 0) {
    switch (kind) {
      case Kind::Num:
        return num(depth);
      case Kind::Str:
        return str(depth);
      case Kind::Bool:
        return boolean(depth);
      default:
        return "nil";
    }
  }

  // Draws evenly among the three kinds that valueOf can build, so the two can be combined without
  // getting `nil`.
  Kind printableKind() {
    switch (below(3)) {
      case 0:
        return Kind::Num;
      case 1:
        return Kind::Str;
      default:
        return Kind::Bool;
    }
  }
};

}  // namespace mordwyn::testing
