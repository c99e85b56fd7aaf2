// Expressions' type rules read once from their texts: the operators,
// operands, calls and fields inferSourceExprType finds in a text, as a
// small tree that can be evaluated again and again with other local types.
// The passes that type bindings round after round read each value's text
// once instead of once per round.
//
// plan reads a text with the same bounds as inferSourceExprType (nesting
// past maxExprTypeDepth is any) and gives the same plan for the same text;
// evaluate asks lookup for the names in the order inferSourceExprType
// would and the detector for calls, methods and fields. All plans share a
// few arrays: one node per operator and operand, and copies of the string
// arguments. Plans do not depend on the line a text was written on. The
// texts and the detector must outlive this object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "decompiler/naming/expr_text_types.h"

namespace mordwyn::decompiler::naming {

class ExprTypePlans {
 public:
  explicit ExprTypePlans(const types::ExternalTypeDetector* detector) : detector_(detector) {}

  // The plan of a text (names, operators and fallback texts are read from
  // it in place).
  using Plan = std::uint32_t;
  Plan plan(std::string_view text);

  types::InferredType evaluate(Plan plan, std::size_t line, const LocalTypeLookup& lookup) const;

  // A local's type for (name, line), or null when no local of the name
  // answers; the type is read before the next call. A plain reference to
  // the caller's function: evaluating asks once per name read, and a
  // pointer spares the copies an optional would make.
  class NameTypes {
   public:
    template <class F>
      requires(!std::is_same_v<std::remove_cvref_t<F>, NameTypes>)
    explicit NameTypes(F& f)
        : object_(&f), call_([](void* o, std::string_view name, std::size_t line) -> const types::InferredType* {
            return (*static_cast<F*>(o))(name, line);
          }) {}
    const types::InferredType* operator()(std::string_view name, std::size_t line) const {
      return call_(object_, name, line);
    }

   private:
    void* object_;
    const types::InferredType* (*call_)(void*, std::string_view, std::size_t);
  };
  types::InferredType evaluate(Plan plan, std::size_t line, NameTypes lookup) const;

  // Calls f(name) for every name the plan reads, in the order evaluate
  // asks lookup for them (each evaluation asks for all of them).
  template <class F>
  void forEachName(Plan plan, F&& f) const {
    const Node& node = nodes_[plan];
    if (node.op == Op::name) {
      f(node.text);
      return;
    }
    for (std::uint32_t k = 0; k < node.count; ++k) forEachName(edges_[node.first + k], f);
  }

 private:
  enum class Op : std::uint8_t { constant, choice, orElse, andAlso, arithmetic, negate, name, method, field };
  struct Node {
    Op op = Op::constant;
    std::uint32_t first = 0, count = 0;  // children: edges_[first, first + count)
    // constant: its type in constants_; name: its slot in globals_;
    // method: its arguments in argLists_; orElse: its first right operand
    // text in texts_. method, field: member is the member's name in members_.
    std::uint32_t slot = 0, member = 0;
    std::string_view text;  // name: the name; arithmetic: the operator
  };
  // A global's type, asked of the detector once no local of the name answers.
  struct GlobalSlot {
    bool asked = false;
    bool known = false;
    types::InferredType type;
  };
  std::uint32_t compile(std::string_view text, int depth);
  std::uint32_t operand(std::string_view text, int depth);
  std::uint32_t call(std::string_view text, std::size_t open, int depth);
  std::uint32_t add(Node node, std::initializer_list<std::uint32_t> children = {}) {
    return add(node, children.begin(), children.size());
  }
  std::uint32_t add(Node node, const std::vector<std::uint32_t>& children) {
    return add(node, children.data(), children.size());
  }
  std::uint32_t add(Node node, const std::uint32_t* children, std::size_t count);
  std::uint32_t member(std::string_view name);
  std::uint32_t constant(types::InferredType type);
  types::InferredType eval(std::uint32_t id, std::size_t line, NameTypes lookup) const;

  const types::ExternalTypeDetector* detector_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> edges_;
  std::vector<types::InferredType> constants_;
  // Kept as the detector takes them, so evaluating passes them as they are.
  std::vector<std::vector<std::string>> argLists_;
  std::vector<std::string> members_;
  std::vector<std::string_view> texts_;
  mutable std::vector<GlobalSlot> globals_;
  // The node of each plain constant (a kind without name or "?"), shared
  // by every plan that holds one: nodes never change once added.
  static constexpr std::uint32_t noNode = static_cast<std::uint32_t>(-1);
  std::array<std::uint32_t, 16> plainConstants_ = [] {
    std::array<std::uint32_t, 16> none{};
    none.fill(noNode);
    return none;
  }();
  std::unordered_map<std::string_view, Plan> byText_;
};

}  // namespace mordwyn::decompiler::naming
