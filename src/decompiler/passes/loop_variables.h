// The variables a `for` header binds, as the renaming passes read them.
#pragma once

#include <cstddef>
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

// The header of the for loop at line k (indentation m) may go on over more
// lines (headerLastLine). Those lines are still the loop's range, read
// outside its variables; the body starts after the last of them.
struct ForHeaderSpan {
  std::size_t last = 0;        // the header's last line
  bool restReads = false;      // a header line after the first uses the name
};
ForHeaderSpan forHeaderSpan(const Lines& lines, std::size_t k, std::size_t m, std::string_view name);

}  // namespace mordwyn::decompiler
