// The one reader of a for loop's header line: which names it binds and
// what it reads, from the line's tokens (statement_toolkit.h). Every pass
// that asks what a "for" line declares asks this.
#pragma once

#include <string_view>
#include <vector>

#include "decompiler/text/statement_toolkit.h"

namespace mordwyn::decompiler::text {

struct ForHeaderNames {
  // The tokens after "for" up to the first "=" or "in", commas left out.
  std::vector<std::string_view> variables;
  // The tokens after that separator (the range, or the iterated values).
  std::vector<std::string_view> after;
  bool separated = false;  // an "=" or "in" follows the variables
  bool generic = false;    // ... and it is "in"
};

// The trimmed text of a line starting with "for ". The views live until the
// tokenizer's next call (and while the text lives).
ForHeaderNames forHeaderNames(Tokenizer& tokenizer, std::string_view trimmed);

// Whether `name` is one of the header's variables, and whether it is also
// read after the separator (its own start, limit or iterated expression).
struct ForBinding {
  bool binds = false;
  bool readsItself = false;
};
ForBinding forLoopBinding(Tokenizer& tokenizer, std::string_view trimmed, std::string_view name);

}  // namespace mordwyn::decompiler::text
