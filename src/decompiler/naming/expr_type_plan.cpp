/*
 * Compiles expression text into a graph of nodes that can be evaluated repeatedly for different
 * lines and local types. Compilation tries the weakest-binding operator first, recurses into the
 * parts, and hands what cannot be split to the operand and call rules. Nodes refer to their
 * children and data by index into shared vectors, and children are built before their parent.
 * Literals, comparisons and calls without a receiver get their type while compiling; locals are
 * looked up at each evaluation, and a global's answer is kept after the first request.
 */
#include "decompiler/naming/expr_type_plan.h"

#include <algorithm>
#include <utility>

#include "common/unicode.h"
#include "decompiler/bytecode/identifier.h"
#include "decompiler/naming/expr_text_scan.h"
#include "decompiler/text/quoted_literal_scan.h"
#include "decompiler/text/line_model.h"
#include "decompiler/types/roblox_tables.h"

namespace mordwyn::decompiler::naming {

namespace {

using expr_types::any;
using expr_types::isVectorLike;
using expr_types::ofKind;
using expr_types::withOptional;

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool isOperandByte(char c) { return isDecimalDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isHexDigit(char c) { return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A run of bytes accepted by `ok` from i; returns the index after it.
template <class Ok>
std::size_t skipRun(std::string_view t, std::size_t i, Ok&& ok) {
  while (i < t.size() && ok(t[i])) ++i;
  return i;
}

// -?(0x[hex_]+ | 0b[01_]+ | digit[digit_]*(.[digit_]*)?([eE][+-]?[digit_]+)?), the whole text.
bool isNumberLiteral(std::string_view t) {
  std::size_t i = 0;
  // The sign is part of the literal, so "-5" is a number and not a negation.
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size()) return false;
  auto digitOrSep = [](char c) { return isDecimalDigit(c) || c == '_'; };
  if (t.compare(i, 2, "0x") == 0) {
    const std::size_t end = skipRun(t, i + 2, [](char c) { return isHexDigit(c) || c == '_'; });
    return end > i + 2 && end == t.size();
  }
  if (t.compare(i, 2, "0b") == 0) {
    const std::size_t end = skipRun(t, i + 2, [](char c) { return c == '0' || c == '1' || c == '_'; });
    // A failed binary form falls through to the decimal rules, which stop at the "b" and reject it
    // too.
    if (end > i + 2 && end == t.size()) return true;
  }
  if (!isDecimalDigit(t[i])) return false;
  i = skipRun(t, i + 1, digitOrSep);
  // "5." is accepted, but ".5" was already refused because a digit must come first.
  if (i < t.size() && t[i] == '.') i = skipRun(t, i + 1, digitOrSep);
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    const std::size_t end = skipRun(t, k, digitOrSep);
    // An exponent needs at least one digit or "_" after its sign, so "1e" and "1e+" are no
    // numbers.
    if (end == k) return false;
    i = end;
  }
  return i == t.size();
}


// Enum.<Name>.<Item>: the enum's type, "Enum.<Name>".
bool enumItemType(std::string_view t, types::InferredType& out) {
  if (t.size() <= 4 || !text::startsWith(t, "Enum.")) return false;
  // The search starts just after "Enum.": "Enum.Material.Wood" has its second dot at 13, which
  // gives the type "Enum.Material".
  const std::size_t second = t.find('.', 5);
  if (second == std::string_view::npos) return false;
  const std::string_view enumName = t.substr(5, second - 5);
  const std::string_view item = t.substr(second + 1);
  // A further dot, as in "Enum.Material.Wood.Name", reads a field of the item, so the text is
  // refused and left to the field rule. out is written only on success.
  if (item.find('.') != std::string_view::npos || !bytecode::isIdentBytes(enumName) || !bytecode::isIdentBytes(item)) return false;
  out = types::InferredType{types::TypeKind::Named, false, "Enum." + std::string(enumName)};
  return true;
}

types::InferredType arithmeticType(const types::InferredType& l, std::string_view op, const types::InferredType& r) {
  if (l.kind == types::TypeKind::Number && r.kind == types::TypeKind::Number) return ofKind(types::TypeKind::Number);
  // Two vectors must have the same kind and name, but any arithmetic operator is accepted between
  // them.
  if (isVectorLike(l) && r.kind == l.kind && r.name == l.name) return withOptional(l, false);
  if (isVectorLike(l) && (op == "*" || op == "/") && r.kind == types::TypeKind::Number) return withOptional(l, false);
  // A number may stand before a vector only in a product: "2 * v" has the vector's type, "2 / v"
  // is any.
  if (l.kind == types::TypeKind::Number && op == "*" && isVectorLike(r)) return withOptional(r, false);
  return any();
}

}  // namespace

ExprTypePlans::Plan ExprTypePlans::plan(std::string_view text) {
  const auto [it, added] = byText_.try_emplace(text, 0);
  // The 0 is a placeholder until compile returns. compile recurses into itself and never into
  // plan, so byText_ does not change meanwhile and the iterator stays valid.
  if (added) it->second = compile(text, 0);
  return it->second;
}

std::uint32_t ExprTypePlans::add(Node node, const std::uint32_t* children, std::size_t count) {
  // The children's ids are appended as one unbroken run, found again by first and count. This
  // works because the children are fully compiled before their parent is added.
  node.first = static_cast<std::uint32_t>(edges_.size());
  node.count = static_cast<std::uint32_t>(count);
  edges_.insert(edges_.end(), children, children + count);
  nodes_.push_back(node);
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t ExprTypePlans::member(std::string_view name) {
  members_.emplace_back(name);
  return static_cast<std::uint32_t>(members_.size() - 1);
}

std::uint32_t ExprTypePlans::constant(types::InferredType type) {
  const auto kind = static_cast<std::size_t>(type.kind);
  // A type that is just its kind, neither optional nor named, shares one node per kind; other
  // types get a node of their own. noNode marks a kind not built yet.
  const bool plain = !type.optional && type.name.empty() && kind < plainConstants_.size();
  if (plain && plainConstants_[kind] != noNode) return plainConstants_[kind];
  Node node;
  node.slot = static_cast<std::uint32_t>(constants_.size());
  constants_.push_back(std::move(type));
  const std::uint32_t id = add(node);
  if (plain) plainConstants_[kind] = id;
  return id;
}

std::uint32_t ExprTypePlans::compile(std::string_view text, int depth) {
  // The limit bounds the recursion here, and with it the depth that eval has to descend.
  if (depth > maxExprTypeDepth) return constant(any());
  // Most operands are a lone name or number: none of the splits below can
  // find anything in letters, digits and "_", so they go to the operand rules.
  if (!text.empty() && std::all_of(text.begin(), text.end(), isOperandByte)) return operand(text, depth + 1);
  text = stripOuterParens(text::trimLineText(text));
  if (text.empty()) return constant(any());
  ++depth;

  // This comes before the operators because the last branch reaches to the end of the text: in "if
  // c then a else b or d" the "or" belongs to the else value.
  if (const auto branches = extractIfExprBranches(text); branches.size() >= 2) {
    std::vector<std::uint32_t> children;
    for (std::string_view b : branches) children.push_back(compile(b, depth));
    return add(Node{.op = Op::choice, .text = {}}, children);
  }
  // "or" binds more weakly than "and", so it is split first: "a and b or c" becomes "a and b" and
  // "c".
  if (const auto operands = splitTopLevelKeyword(text, "or"); operands.size() >= 2) {
    // Left to right: each step falls back from the running type to the
    // next operand, whose text the fallback rule reads.
    Node node{.op = Op::orElse, .text = {}};
    node.slot = static_cast<std::uint32_t>(texts_.size());
    std::vector<std::uint32_t> children{compile(operands[0], depth)};
    for (std::size_t k = 1; k < operands.size(); ++k) {
      const std::string_view right = text::trimLineText(operands[k]);
      texts_.push_back(right);
      children.push_back(compile(right, depth));
    }
    return add(node, children);
  }
  // Only the last operand is compiled. The earlier ones merely decide whether its value is
  // reached, which evaluation expresses by making the type optional.
  if (const auto operands = splitTopLevelKeyword(text, "and"); operands.size() >= 2)
    return add(Node{.op = Op::andAlso, .text = {}}, {compile(operands.back(), depth)});
  // Comparison binds more weakly than concatenation, and that more weakly than arithmetic, so the
  // tests run in this order: "a .. b == c" is a boolean and "a .. b + 1" a string.
  if (hasTopLevelComparison(text)) return constant(ofKind(types::TypeKind::Boolean));
  if (hasTopLevelConcat(text)) return constant(ofKind(types::TypeKind::String));
  if (const ArithSplit split = splitTopLevelArith(text); split.found) {
    // An operator chain nests on its left side, one level for each operator, and so counts towards
    // the depth limit.
    const std::uint32_t left = compile(split.left, depth);
    const std::uint32_t right = compile(split.right, depth);
    return add(Node{.op = Op::arithmetic, .text = split.op}, {left, right});
  }
  return operand(text, depth);
}

// The text must not be empty, because its first and last bytes are read; compile checks this
// before both of its calls.
std::uint32_t ExprTypePlans::operand(std::string_view text, int depth) {
  if (text::startsWith(text, "not ") || text::startsWith(text, "not(")) return constant(ofKind(types::TypeKind::Boolean));
  if (text.size() > 1 && text.front() == '#') return constant(ofKind(types::TypeKind::Number));
  const bool number = isNumberLiteral(text);
  // A "-" that does not begin a number literal negates the rest, so "-x" takes its type from x at
  // evaluation.
  if (text.size() > 1 && text.front() == '-' && !number)
    return add(Node{.op = Op::negate, .text = {}}, {compile(text::trimLineText(text.substr(1)), depth)});
  if (text == "nil") return constant(ofKind(types::TypeKind::Nil));
  if (text == "true" || text == "false") return constant(ofKind(types::TypeKind::Boolean));
  // The size test keeps a lone quote from serving as both ends of a string.
  if (text.size() >= 2 && text::isQuoteChar(text.front()) && text.back() == text.front())
    return constant(ofKind(types::TypeKind::String));
  if (number) return constant(ofKind(types::TypeKind::Number));
  if (text == "{" || (text.front() == '{' && text.back() == '}')) return constant(ofKind(types::TypeKind::Table));
  if (text.size() > 8 && text::startsWith(text, "function(")) return constant(ofKind(types::TypeKind::Function));
  // Tried ahead of the field rule, which would otherwise take "Enum.Material.Wood" apart at its
  // last dot.
  if (types::InferredType item; detector_ != nullptr && enumItemType(text, item)) return constant(std::move(item));
  if (bytecode::isIdentBytes(text)) {
    Node node{.op = Op::name, .text = text};
    // Each name node gets its own slot for a global's type, filled only if evaluation finds no
    // local of that name.
    node.slot = static_cast<std::uint32_t>(globals_.size());
    globals_.emplace_back();
    return add(node);
  }
  if (text.back() == ')') {
    const std::size_t open = matchingOpenParen(text);
    // With the "(" at index 0 there would be no callee in front of it.
    if (open != std::string_view::npos && open != 0) return call(text, open, depth);
  }
  const std::ptrdiff_t dot = lastTopLevelByte(text, '.');
  // The last dot is used, so "a.b.c" reads field c of "a.b", which is compiled in turn. The
  // detector's function is tested here, and evaluation calls it without testing again.
  if (dot > 0 && detector_ != nullptr && detector_->inferFieldType) {
    const std::string_view field = text::trimLineText(text.substr(static_cast<std::size_t>(dot) + 1));
    if (bytecode::isIdentBytes(field)) {
      Node node{.op = Op::field, .text = {}};
      node.member = member(field);
      return add(node, {compile(text.substr(0, static_cast<std::size_t>(dot)), depth)});
    }
  }
  return constant(any());
}

std::uint32_t ExprTypePlans::call(std::string_view text, std::size_t open, int depth) {
  const std::string_view callee = text::trimLineText(text.substr(0, open));
  // The length leaves out both parentheses: for "f(a)" open is 1, and one byte is taken from index
  // 2.
  std::vector<std::string> args = extractConstStringArgs(text.substr(open + 1, text.size() - open - 2));
  // The last colon separates the final method from all before it: "a:b(x):c" has receiver "a:b(x)"
  // and method "c".
  const std::ptrdiff_t colon = lastTopLevelByte(callee, ':');
  if (colon < 1) {
    // The builtin library is asked before the detector. Neither answer depends on the line, so it
    // is stored as a constant.
    if (const types::InferredType* t = types::coreStdlibReturnType(callee)) return constant(*t);
    if (detector_ != nullptr && detector_->inferCallReturn) {
      if (types::TypeAnswer t = detector_->inferCallReturn(std::string(callee), args); t)
        return constant(std::move(*t));
    }
    return constant(any());
  }
  const std::string_view receiver = text::trimLineText(callee.substr(0, static_cast<std::size_t>(colon)));
  const std::string_view method = text::trimLineText(callee.substr(static_cast<std::size_t>(colon) + 1));
  if (!bytecode::isIdentBytes(method) || detector_ == nullptr || !detector_->inferMethodReturn) return constant(any());
  Node node{.op = Op::method, .text = {}};
  // The slot is taken and the list pushed before the receiver is compiled, since a receiver that
  // is itself a method call adds a list of its own.
  node.slot = static_cast<std::uint32_t>(argLists_.size());
  node.member = member(method);
  argLists_.push_back(std::move(args));
  return add(node, {compile(receiver, depth)});
}

types::InferredType ExprTypePlans::evaluate(Plan plan, std::size_t line, const LocalTypeLookup& lookup) const {
  types::TypeAnswer answer;
  auto read = [&](std::string_view name, std::size_t at) -> const types::InferredType* {
    // An empty std::function would throw when called; returning null instead sends the name on to
    // the global lookup.
    if (!lookup) return nullptr;
    // answer owns the type that the returned pointer refers to, and the next read overwrites it.
    // eval copies the type at once, so one variable is enough.
    answer = lookup(name, at);
    return answer ? &*answer : nullptr;
  };
  return eval(plan, line, NameTypes(read));
}

types::InferredType ExprTypePlans::evaluate(Plan plan, std::size_t line, NameTypes lookup) const {
  return eval(plan, line, lookup);
}

types::InferredType ExprTypePlans::eval(std::uint32_t id, std::size_t line, NameTypes lookup) const {
  const Node& node = nodes_[id];
  const std::uint32_t* children = edges_.data() + node.first;
  switch (node.op) {
    case Op::constant:
      return constants_[node.slot];
    case Op::choice: {
      types::InferredType folded;
      for (std::uint32_t k = 0; k < node.count; ++k)
        folded = joinWithExternalSubtype(folded, eval(children[k], line, lookup), detector_);
      return folded;
    }
    case Op::orElse: {
      types::InferredType running = eval(children[0], line, lookup);
      for (std::uint32_t k = 1; k < node.count; ++k)
        running = inferOrFallbackType(running, eval(children[k], line, lookup), detector_, texts_[node.slot + k - 1]);
      return running;
    }
    case Op::andAlso: {
      types::InferredType last = eval(children[0], line, lookup);
      // These kinds are passed on unmarked. Otherwise an earlier operand may yield nil or false
      // instead, so "a and 5" is an optional number.
      if (last.kind == types::TypeKind::None || last.kind == types::TypeKind::Nil || last.kind == types::TypeKind::Any) return last;
      return withOptional(std::move(last), true);
    }
    case Op::arithmetic: {
      const types::InferredType left = eval(children[0], line, lookup);
      return arithmeticType(left, node.text, eval(children[1], line, lookup));
    }
    case Op::negate: {
      types::InferredType negated = eval(children[0], line, lookup);
      if (negated.kind == types::TypeKind::Number || isVectorLike(negated)) return withOptional(std::move(negated), false);
      return any();
    }
    case Op::name: {
      // A local hides a global of the same name, so it is asked for first and for this very line.
      if (const types::InferredType* local = lookup(node.text, line)) return *local;
      GlobalSlot& global = globals_[node.slot];
      // The detector is asked once per name node, and a missing answer is remembered too. This
      // writes to globals_ inside a const method, so threads must not evaluate the same object at
      // once.
      if (!global.asked) {
        global.asked = true;
        if (detector_ != nullptr && detector_->inferGlobalType) {
          types::TypeAnswer answer = detector_->inferGlobalType(std::string(node.text));
          global.known = answer.has_value();
          if (global.known) global.type = std::move(*answer);
        }
      }
      return global.known ? global.type : any();
    }
    case Op::method: {
      const types::InferredType receiver = eval(children[0], line, lookup);
      // detector_ needs no null test here: call() builds a method node only when the detector and
      // this function exist.
      if (types::TypeAnswer t = detector_->inferMethodReturn(receiver, members_[node.member], argLists_[node.slot]); t)
        return std::move(*t);
      return any();
    }
    case Op::field: {
      const types::InferredType object = eval(children[0], line, lookup);
      // The detector is asked only about objects with a named type; a field of anything else is
      // any.
      if (object.kind == types::TypeKind::Named && !object.name.empty()) {
        if (types::TypeAnswer t = detector_->inferFieldType(object, members_[node.member]); t)
          return std::move(*t);
      }
      return any();
    }
  }
  return any();
}

}  // namespace mordwyn::decompiler::naming
