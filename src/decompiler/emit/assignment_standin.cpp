#include "decompiler/emit/assignment_standin.h"

namespace mordwyn::decompiler {

std::string assignment(std::string_view target, const Value& value, bool) {
  std::string text(target);
  text += " = ";
  text += std::string_view(value.Text);
  return text;
}

std::optional<Value> compoundFieldBase(Function&, block&, const Instruction&) { return std::nullopt; }

}  // namespace mordwyn::decompiler
