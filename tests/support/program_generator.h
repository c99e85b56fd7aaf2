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

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mordwyn::testing {

class ProgramGenerator {
 public:
  // Seeds are mixed into the starting state: splitmix64 steps its state by
  // a constant, so neighbouring seeds taken as states would walk the same
  // stream one step apart and write near-copies of one program.
  explicit ProgramGenerator(std::uint64_t seed) : state_(mix(seed ^ 0x6A09E667F3BCC909ull)) {}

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
  // Other: a local the expressions never read (it shadows what it hides).
  enum class Kind { Num, Str, Bool, List, Fn, Obj, Rec, Other };
  struct Var {
    std::string name;
    Kind kind;
    bool assignable = true;
    long cost = 1;        // for functions: the work of one call
    bool method = false;  // for records: a method `twice` was defined
  };
  using Scope = std::vector<Var>;

  // What the code being written sits in.
  struct Context {
    int loopDepth = 0;        // loops inside the current function
    bool vararg = false;      // the current function takes ...
    int functionDepth = 0;
    long multiplier = 1;      // how often the current statement may run per call
    long work = 0;            // estimated work of the current function so far
  };

  static constexpr long kWorkBudget = 400;
  static constexpr int kMaxDepth = 3;

  std::uint64_t state_;
  std::string out_;
  std::vector<Scope> scopes_;
  Context ctx_;
  int indent_ = 0;
  int fresh_ = 0;

  // splitmix64: fully specified, so a seed gives the same program everywhere.
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t next() { return mix(state_ += 0x9E3779B97F4A7C15ull); }
  int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
  }

  static bool printable(Kind k) { return k == Kind::Num || k == Kind::Str || k == Kind::Bool; }

  static std::string join(const std::vector<std::string>& parts, const char* sep = ", ") {
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? sep : "") + parts[i];
    return s;
  }

  std::string pad(int extra = 0) const { return std::string(static_cast<std::size_t>(indent_ + extra) * 4, ' '); }
  void line(const std::string& text) { out_ += pad() + text + "\n"; }
  std::string freshName(const char* stem) { return stem + std::to_string(++fresh_); }

  // Value names are reused on purpose, so that locals shadow each other.
  std::string valueName() {
    static const std::vector<std::string> names{"a",     "b",     "c",      "x",     "y",    "n",
                                                "s",     "t",     "v",      "w",     "count", "total",
                                                "value", "name",  "item",   "result", "index", "text"};
    return pick(names);
  }
  std::string loopName() {
    static const std::vector<std::string> names{"i", "j", "k", "v", "n", "index"};
    return pick(names);
  }

  // The innermost binding of each visible name.
  std::vector<Var> visible() const {
    std::vector<Var> seen;
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope)
      for (auto var = scope->rbegin(); var != scope->rend(); ++var)
        if (std::none_of(seen.begin(), seen.end(), [&](const Var& v) { return v.name == var->name; }))
          seen.push_back(*var);
    return seen;
  }
  std::vector<Var> visibleOf(Kind kind, bool mustAssign = false) const {
    std::vector<Var> out;
    for (const Var& var : visible())
      if (var.kind == kind && (!mustAssign || var.assignable)) out.push_back(var);
    return out;
  }
  void declare(const std::string& name, Kind kind, bool assignable = true, long cost = 1) {
    scopes_.back().push_back({name, kind, assignable, cost});
  }

  // Whether a call costing `cost` still fits the budget here; counts it if so.
  bool spend(long cost) {
    const long total = ctx_.work + ctx_.multiplier * cost;
    if (total > kWorkBudget) return false;
    ctx_.work = total;
    return true;
  }

  // An expression written inside a function literal: `...` of the
  // enclosing function is not visible there.
  template <class F>
  std::string insideLiteral(F&& make) {
    const bool vararg = ctx_.vararg;
    ctx_.vararg = false;
    std::string text = make();
    ctx_.vararg = vararg;
    return text;
  }

  // ---- expressions -------------------------------------------------------

  std::string numberLiteral() {
    static const std::vector<std::string> odd{"0.5", "1.25", "0.1",         "-3",        "7.75",
                                              "1e3", "0x10", "100",         "1e300",     "123456789012",
                                              "0.30000000000000004", "-0.0", "(1 / 3)", "2 ^ 53", "0b101"};
    return chance(80) ? std::to_string(below(21)) : pick(odd);
  }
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
    return "(function()\n" + pad(1) + "return " + value + "\n" + pad() + "end)()";
  }

  std::string num(int depth) {
    const std::vector<Var> nums = visibleOf(Kind::Num);
    const int choice = depth >= kMaxDepth ? below(2) : below(16);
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
        static const std::vector<std::string> by{"2", "3", "4", "7", "0.5"};
        return "(" + num(depth + 1) + " " + pick(ops) + " " + pick(by) + ")";
      }
      case 4:
        return "-" + (nums.empty() ? std::string("(1)") : pick(nums).name);
      case 5:
        return "#" + str(depth + 1);
      case 6: {
        const std::vector<Var> lists = visibleOf(Kind::List);
        if (lists.empty()) return "#" + listLiteral(false, 1 + below(4));
        const std::string list = pick(lists).name;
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
          if (spend(fn.cost)) return fn.name + "(" + num(depth + 1) + ")";
        }
        return numberLiteral();
      }
      case 10:
        return "(" + boolean(depth + 1) + " and " + num(depth + 1) + " or " + num(depth + 1) + ")";
      case 11:
        return "(" + num(depth + 1) + " and " + num(depth + 1) + ")";
      case 12:
        return ctx_.vararg ? "select(\"#\", ...)" : "(nil or " + num(depth + 1) + ")";
      case 13:
        return "(if " + boolean(depth + 1) + " then " + num(depth + 1) + " else " + num(depth + 1) + ")";
      case 14: {
        const std::vector<Var> recs = visibleOf(Kind::Rec);
        if (recs.empty()) return "(" + str(depth + 1) + "):len()";
        const Var& rec = pick(recs);
        if (rec.method && chance(40)) return rec.name + ":twice()";
        return chance(50) ? rec.name + ".n" : rec.name + ":get(" + num(depth + 1) + ")";
      }
      default:
        return "tonumber(" + std::to_string(below(9)) + ")";
    }
  }

  std::string str(int depth) {
    const std::vector<Var> strs = visibleOf(Kind::Str);
    const int choice = depth >= kMaxDepth ? below(2) : below(14);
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
        return "`v={" + num(depth + 1) + "} s={" + str(depth + 1) + "}`";
      case 12:
        return "type(" + (chance(50) ? num(depth + 1) : str(depth + 1)) + ")";
      default:
        return "(nil or " + str(depth + 1) + ")";
    }
  }

  std::string boolean(int depth) {
    const std::vector<Var> flags = visibleOf(Kind::Bool);
    const int choice = depth >= kMaxDepth ? below(2) : below(9);
    switch (choice) {
      case 0:
        return chance(50) ? "true" : "false";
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
        return "not " + (flags.empty() ? std::string("true") : pick(flags).name);
      case 6:
        return "(" + boolean(depth + 1) + " and " + boolean(depth + 1) + ")";
      case 7:
        return "(" + boolean(depth + 1) + " or " + boolean(depth + 1) + ")";
      default:
        return "(" + boolean(depth + 1) + " and " + boolean(depth + 1) + " or " + boolean(depth + 1) + ")";
    }
  }

  std::string valueOf(Kind kind) {
    switch (kind) {
      case Kind::Num:
        return num(0);
      case Kind::Str:
        return str(0);
      case Kind::Bool:
        return boolean(0);
      default:
        return "nil";
    }
  }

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

  // ---- statements --------------------------------------------------------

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

  void statement(int depth) {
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

  // Writes a function body in a fresh context; returns its work per call.
  template <class F>
  long functionBody(bool vararg, F&& body) {
    const Context saved = ctx_;
    ctx_ = Context{};
    ctx_.functionDepth = saved.functionDepth + 1;
    ctx_.vararg = vararg;
    block(body);
    const long work = std::max<long>(1, ctx_.work);
    ctx_ = saved;
    return work;
  }

  // A number -> number function, sometimes typed, reading and assigning
  // the locals around it.
  void localFunction(int depth) {
    if (ctx_.functionDepth >= 2) return printSomething();
    const std::string name = freshName("f"), param = chance(50) ? valueName() : "p";
    const bool typed = chance(50);
    const bool asValue = chance(30);
    const std::string params = param + (typed ? ": number" : "");
    if (asValue)
      line("local " + name + " = function(" + params + ")" + (typed ? ": number" : ""));
    else
      line("local function " + name + "(" + params + ")" + (typed ? ": number" : ""));
    const long cost = functionBody(false, [&] {
      declare(param, Kind::Num);
      statements(depth + 1, below(4));
      line("return " + num(0));
    });
    line("end");
    declare(name, Kind::Fn, false, cost);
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
