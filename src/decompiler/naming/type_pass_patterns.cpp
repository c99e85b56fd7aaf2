#include "decompiler/naming/type_pass_patterns.h"

#include "decompiler/naming/naming_patterns.h"

namespace mordwyn::decompiler::naming_detail {
namespace {

std::unique_ptr<RE2> compile(const char* pattern) { return compileLinePattern(pattern, "type pass"); }

}  // namespace

TypePassPatterns::TypePassPatterns()
    : bareLocal(compile(R"re(^([ \t]*)local ([A-Za-z_][A-Za-z0-9_]*)$)re")),
      valueLocal(compile(R"re(^([ \t]*)local ([A-Za-z_][A-Za-z0-9_]*)(?:\s*:\s*([^=]+?))?\s*=\s*(.+)$)re")),
      bareTypedLocal(compile(R"re(^([ \t]*)local ([A-Za-z_][A-Za-z0-9_]*)(?:\s*:\s*(.+))?$)re")),
      localFunction(compile(R"re(^([ \t]*)(?:@native\s+)?local function ([A-Za-z_][A-Za-z0-9_]*)\s*\()re")),
      assignment(compile(R"re(^([ \t]*)([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(.+)$)re")),
      compoundAssignment(
          compile(R"re(^([ \t]*)([A-Za-z_][A-Za-z0-9_]*)\s*(\+=|-=|\*=|/=|//=|%=|\^=|\.\.=)\s*(.+)$)re")),
      multiAssignment(
          compile(R"re(^([ \t]*)([A-Za-z_][A-Za-z0-9_]*(?:\s*,\s*[A-Za-z_][A-Za-z0-9_]*)+)\s*=\s*(.+)$)re")) {}

const TypePassPatterns& typePassPatterns() {
  static const TypePassPatterns patterns;
  return patterns;
}

}  // namespace mordwyn::decompiler::naming_detail
