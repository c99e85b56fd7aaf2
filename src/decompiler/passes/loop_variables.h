// The variables a `for` header binds, as the renaming passes read them.
#pragma once

#include <string_view>
#include <vector>

#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler {

struct ForHeaderNames {
  std::vector<std::string_view> variables;  // the tokens after "for" up to the first "=" or "in"
  std::vector<std::string_view> after;      // the tokens after that separator
};

// Splits the tokens of a trimmed line starting with "for ". The views live
// as long as the tokenizer's next call.
ForHeaderNames forHeaderNames(Tokenizer& tokenizer, std::string_view trimmed);

// Whether `name` is one of the header's variables, and whether it is also
// read after the separator (its own start, limit or iterated expression).
struct ForBinding {
  bool binds = false;
  bool readsItself = false;
};
ForBinding forLoopBinding(Tokenizer& tokenizer, std::string_view trimmed, std::string_view name);

}  // namespace mordwyn::decompiler
