// The regular expressions of the semantic naming rules, compiled once and
// read-only afterwards. They run over bytes (Latin-1), so any byte matches
// "." and negated classes the same way.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace mordwyn::decompiler::naming::naming_detail {

struct NamingPatterns {
  NamingPatterns();
  // Value rules, in rule order.
  std::unique_ptr<RE2> timeCall, delayCall, spawnCall, lengthOp, lengthPlusOne, halfOf, doubleOf, plusOne, factoryCall,
      difference;
  // An alias store "M.f = f".
  std::unique_ptr<RE2> dottedAlias;
};

const NamingPatterns& namingPatterns();

// A line pattern compiled as the naming and type pass tables want it: over
// bytes, "." matching a newline too. One that does not compile is a bug;
// the message names its `table`.
std::unique_ptr<RE2> compileLinePattern(const char* pattern, const char* table);

inline re2::StringPiece piece(std::string_view text) { return re2::StringPiece(text.data(), text.size()); }

}  // namespace mordwyn::decompiler::naming::naming_detail
