// An expression's type rule read once from its text: the operators,
// operands, calls and fields inferSourceExprType finds in it, as a small
// tree that can be evaluated again and again with other local types. The
// passes that type bindings round after round read each value's text once
// instead of once per round.
//
// compile reads the text with the same bounds as inferSourceExprType
// (nesting past maxExprTypeDepth is any); evaluate asks lookup for the
// names in the order inferSourceExprType would and the detector for calls,
// methods and fields. A plan holds one node per operator and operand and
// copies of the names and string arguments it needs, and is independent
// of the line it was written on. The detector must outlive the plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/naming/expr_text_types.h"

namespace mordwyn::decompiler {

class ExprTypePlan {
 public:
  // The text and the detector must outlive the plan: names, operators and
  // fallback texts are read from the text in place.
  ExprTypePlan(std::string_view text, const ExternalTypeDetector* detector);

  InferredType evaluate(std::size_t line, const localTypeLookup& lookup) const;

 private:
  enum class Op : std::uint8_t { constant, choice, orElse, andAlso, arithmetic, negate, name, method, field };
  struct Node {
    Op op = Op::constant;
    std::uint32_t first = 0, count = 0;  // children: edges_[first, first + count)
    // constant: its type in constants_; name: its slot in globals_;
    // method: its first argument in args_ (count args: argCount);
    // orElse: its first right operand text in texts_.
    std::uint32_t slot = 0, argCount = 0;
    std::string_view text;  // name: the name; arithmetic: the operator; method, field: the member
  };
  // A global's type, asked of the detector once no local of the name answers.
  struct GlobalSlot {
    bool asked = false;
    bool known = false;
    InferredType type;
  };
  std::uint32_t compile(std::string_view text, int depth);
  std::uint32_t operand(std::string_view text, int depth);
  std::uint32_t call(std::string_view text, std::size_t open, int depth);
  std::uint32_t add(Node node, const std::vector<std::uint32_t>& children = {});
  std::uint32_t constant(InferredType type);
  InferredType eval(std::uint32_t id, std::size_t line, const localTypeLookup& lookup) const;

  const ExternalTypeDetector* detector_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> edges_;
  std::vector<InferredType> constants_;
  std::vector<std::string> args_;
  std::vector<std::string_view> texts_;
  mutable std::vector<GlobalSlot> globals_;
  std::uint32_t root_ = 0;
};

}  // namespace mordwyn::decompiler
