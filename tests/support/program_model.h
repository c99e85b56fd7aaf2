// The state every part of the program generator reads: the seeded random
// stream, the text written so far with its indentation, and the model of
// what the code being written may use (the visible locals with their
// kinds, the loop and function it sits in, the work it has left).
//
// One generator per program; nothing is shared between instances, and
// the state lives as long as the generator. Not thread-safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace mordwyn::testing {

class ProgramModel {
 protected:
  // Seeds are mixed into the starting state: splitmix64 steps its state by
  // a constant, so neighbouring seeds taken as states would walk the same
  // stream one step apart and write near-copies of one program.
  explicit ProgramModel(std::uint64_t seed) : state_(mix(seed ^ 0x6A09E667F3BCC909ull)) {}

  // Fn: a number -> number function; Proc: a function called only as a
  // statement, of the parameters in Var::params, that returns nothing;
  // Probe: a number -> boolean function that prints its argument, so a
  // condition tested once too often shows.
  // Other: a local the expressions never read (it shadows what it hides).
  enum class Kind { Num, Str, Bool, List, Fn, Proc, Probe, Obj, Rec, Other };
  struct Var {
    std::string name;
    Kind kind;
    bool assignable = true;
    long cost = 1;        // for functions: the work of one call
    bool method = false;  // for records: a method `twice` was defined
    std::vector<std::string> writes;  // for functions: the captured locals a call assigns
    std::vector<Kind> params;         // for procedures: what each argument is
  };
  using Scope = std::vector<Var>;

  // The innermost loop of the current function, which break and continue leave.
  enum class Loop { None, Counted, Repeat };

  // What the code being written sits in.
  struct Context {
    int loopDepth = 0;        // loops inside the current function
    Loop innerLoop = Loop::None;
    int repeatBody = -1;      // for a repeat loop: its entry in repeats_
    bool vararg = false;      // the current function takes ...
    int functionDepth = 0;
    bool returnsNumber = false;  // a return here gives a number (else nothing)
    long multiplier = 1;      // how often the current statement may run per call
    long work = 0;            // estimated work of the current function so far
  };

  // A repeat body being written: its until may read only the body's locals
  // declared before the first continue (Luau refuses the others).
  struct RepeatBody {
    std::size_t scope = 0;                // its index in scopes_
    std::size_t readable = static_cast<std::size_t>(-1);  // locals of that scope the until may read
  };

  static constexpr long kWorkBudget = 400;
  static constexpr int kMaxDepth = 3;       // of expressions
  static constexpr int kMaxBlockDepth = 4;  // of blocks within blocks

  std::uint64_t state_;
  std::string out_;
  std::vector<Scope> scopes_;
  Context ctx_;
  int indent_ = 0;
  int fresh_ = 0;
  std::vector<RepeatBody> repeats_;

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
    scopes_.back().push_back({name, kind, assignable, cost, false, {}, {}});
  }
  // The visible functions whose calls assign a captured local (only those
  // that give a value, for use in expressions).
  std::vector<Var> visibleWriters(bool valuesOnly = true) const {
    std::vector<Var> out;
    for (const Var& var : visible())
      if ((var.kind == Kind::Fn || (!valuesOnly && var.kind == Kind::Proc)) && !var.writes.empty()) out.push_back(var);
    return out;
  }
  // The visible local of this name and kind, if the name still means it.
  const Var* visibleNamed(const std::string& name, Kind kind) const {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope)
      for (auto var = scope->rbegin(); var != scope->rend(); ++var)
        if (var->name == name) return var->kind == kind ? &*var : nullptr;
    return nullptr;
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
};

}  // namespace mordwyn::testing
