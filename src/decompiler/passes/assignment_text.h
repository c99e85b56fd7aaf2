// Reading the plain assignment and `local` declaration lines that the text
// passes collapse and inline.
#pragma once

#include <optional>
#include <string_view>

#include "common/unicode.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler::passes {

// The declared text of a `local` statement that is no local function.
inline std::optional<std::string_view> plainLocalRest(std::string_view t) {
  constexpr std::string_view local = "local ", localFunction = "local function ";
  if (t.substr(0, local.size()) != local || t.substr(0, localFunction.size()) == localFunction) return std::nullopt;
  return t.substr(local.size());
}

struct Assignment {
  std::string_view target;
  std::string_view value;
};
// "target = value" with the first " = " after at least one character.
inline std::optional<Assignment> splitAssignment(std::string_view text) {
  const std::size_t eq = text.find(" = ");
  if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  return Assignment{text::trimLineText(text.substr(0, eq)), text::trimLineText(text.substr(eq + 3))};
}

// "local target = value" that declares no local function.
inline std::optional<Assignment> splitLocalAssignment(std::string_view t) {
  const std::optional<std::string_view> rest = plainLocalRest(t);
  return rest ? splitAssignment(*rest) : std::nullopt;
}

}  // namespace mordwyn::decompiler::passes
