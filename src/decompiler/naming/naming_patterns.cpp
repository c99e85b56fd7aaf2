/*
 * Compiles the naming expressions once and hands out one shared read-only table. A reference at
 * namespace scope asks for the table at load, so a pattern that does not compile shows up there
 * and not at first use.
 */
#include "decompiler/naming/naming_patterns.h"

#include "common/error.h"

namespace mordwyn::decompiler::naming::naming_detail {

std::unique_ptr<RE2> compileLinePattern(const char* pattern, const char* table) {
  RE2::Options options;
  // RE2's own logging is off because the check below names the pattern and its table.
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_dot_nl(true);
  auto re = std::make_unique<RE2>(pattern, options);
  MORDWYN_CHECK(re->ok(), std::string("bad ") + table + " pattern: " + pattern);
  return re;
}

namespace {

std::unique_ptr<RE2> compileNamingPattern(const char* pattern) { return compileLinePattern(pattern, "naming"); }

}  // namespace

// Patterns ending in "$" must reach the end of the text, while delayCall, spawnCall and
// factoryCall stop at the opening parenthesis and leave the arguments open. factoryCall captures
// what follows the verb: "GetPlayer(" gives "Player", but "GetUI(" fails because a small letter
// must follow the capital.
NamingPatterns::NamingPatterns()
    : timeCall(compileNamingPattern(R"re(^(?:os\.clock|os\.time|clock|tick|time|TimeNow|[A-Za-z_][A-Za-z0-9_]*TimeNow)\(\)$)re")),
      delayCall(compileNamingPattern(R"re(^(?:task\.)?delay\()re")),
      spawnCall(compileNamingPattern(R"re(^(?:task\.)?spawn\()re")),
      lengthOp(compileNamingPattern(R"re(^#([A-Za-z_][A-Za-z0-9_]*)$)re")),
      lengthPlusOne(compileNamingPattern(R"re(^#([A-Za-z_][A-Za-z0-9_]*)\s*\+\s*1$)re")),
      halfOf(compileNamingPattern(R"re(^([A-Za-z_][A-Za-z0-9_]*)\s*//\s*2$)re")),
      doubleOf(compileNamingPattern(R"re(^([A-Za-z_][A-Za-z0-9_]*)\s*\*\s*2$)re")),
      plusOne(compileNamingPattern(R"re(^([A-Za-z_][A-Za-z0-9_]*)\s*\+\s*1$)re")),
      factoryCall(compileNamingPattern(R"re(^(?:Make|Create|Build|New|Get|Find|Load)([A-Z][a-z][A-Za-z0-9_]*)\()re")),
      difference(compileNamingPattern(R"re(^([A-Za-z_][A-Za-z0-9_]*)\s*-\s*([A-Za-z_][A-Za-z0-9_]*)$)re")),
      dottedAlias(compileNamingPattern(R"re(^([A-Za-z_][A-Za-z0-9_.]*\.[A-Za-z_][A-Za-z0-9_]*)\s*=\s*([A-Za-z_][A-Za-z0-9_]*)$)re")) {}

const NamingPatterns& namingPatterns() {
  static const NamingPatterns patterns;
  return patterns;
}

namespace {
// Built with the other tables when the library loads.
[[maybe_unused]] const NamingPatterns& loadTimePatterns = namingPatterns();
}  // namespace

}  // namespace mordwyn::decompiler::naming::naming_detail
