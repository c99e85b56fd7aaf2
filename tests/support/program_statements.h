// Simple statements of the generated programs: locals (copies of other
// locals among them), assignments, prints of values and of the program's
// state, calls, list and record updates. The generator picks each
// statement (statement(), declared here), so a block may hold any
// statement, block or definition.
#pragma once

#include <algorithm>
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

  void localValue() {
    const Kind kind = chance(15) ? Kind::List : printableKind();
    const std::string value = kind == Kind::List ? listLiteral(chance(30), below(5)) : valueOf(kind);
    const std::string name = valueName();
    std::string annotation;
    if (chance(20)) annotation = kind == Kind::Num ? ": number" : kind == Kind::Str ? ": string" : kind == Kind::Bool ? ": boolean" : "";
    line("local " + name + annotation + " = " + value);
    declare(name, kind);
  }

  // Two or three locals of one statement.
  void localPair() {
    std::vector<std::string> names{valueName(), valueName()};
    if (chance(30)) names.push_back(valueName());
    for (std::size_t i = 1; i < names.size(); ++i)
      while (std::find(names.begin(), names.begin() + static_cast<long>(i), names[i]) != names.begin() + static_cast<long>(i))
        names[i] += "2";
    std::vector<Kind> kinds;
    std::vector<std::string> values;
    for (std::size_t i = 0; i < names.size(); ++i) {
      kinds.push_back(printableKind());
      values.push_back(valueOf(kinds.back()));
    }
    line("local " + join(names) + " = " + join(values));
    for (std::size_t i = 0; i < names.size(); ++i) declare(names[i], kinds[i]);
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

  // A plain copy of a visible local, often one that a visible function
  // assigns, or a loop variable: later writes to the original must not
  // reach the copy.
  void localCopy() {
    std::vector<Var> sources;
    for (const Var& fn : visibleWriters(false))
      for (const std::string& name : fn.writes)
        for (const Kind kind : {Kind::Num, Kind::Str, Kind::Bool})
          if (const Var* var = visibleNamed(name, kind)) sources.push_back(*var);
    if (sources.empty() || chance(40))
      for (const Var& var : visible())
        if (printable(var.kind)) sources.push_back(var);
    if (sources.empty()) return localValue();
    const Var source = pick(sources);
    std::string name = valueName();
    if (name == source.name) name += "0";
    line("local " + name + " = " + source.name);
    declare(name, source.kind);
  }

  void printSomething() {
    std::vector<std::string> parts;
    std::string local, call;
    if (chance(30) && writerCall(printableKind(), 1, local, call)) {
      // Arguments are evaluated in order: the local before and after the call.
      parts = {local, call, local};
    } else {
      const int count = 1 + below(3);
      for (int i = 0; i < count; ++i) parts.push_back(valueOf(printableKind()));
    }
    if (!spend(1)) return;
    line("print(" + join(parts) + ")");
  }

  // A label and the innermost printable locals, so that a wrong path or a
  // wrong value shows where it happens.
  void printState() {
    if (!spend(1)) return;
    std::vector<std::string> parts{"\"@" + std::to_string(++fresh_) + "\""};
    for (const Var& var : visible())
      if (printable(var.kind) && parts.size() < 5) parts.push_back(var.name);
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

  // A call of a function or procedure, its result dropped.
  void callStatement() {
    std::vector<Var> fns = visibleOf(Kind::Fn);
    for (const Var& proc : visibleOf(Kind::Proc)) fns.insert(fns.end(), 2, proc);
    if (fns.empty()) return printSomething();
    const Var fn = pick(fns);
    if (!spend(fn.cost)) return;
    std::vector<std::string> args;
    args.push_back(num(1));
    for (const Kind kind : fn.params) args.push_back(valueOf(kind, 1));
    line(fn.name + "(" + join(args) + ")");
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


};

}  // namespace mordwyn::testing
