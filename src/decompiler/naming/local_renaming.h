// Renaming locals that still bear generated register names: assignments
// that start a new, unrelated value become declarations with a meaningful
// name, and existing declarations are renamed by the best candidate of the
// value, usage and call-site rules.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decompiler/naming/register_usage_index.h"
#include "decompiler/naming/value_name_rules.h"
#include "decompiler/naming/visible_declarations.h"
#include "decompiler/passes/promotion_index.h"
#include "decompiler/text/line_model.h"

namespace mordwyn::decompiler {

// Both steps rename in place and report whether they changed a line.
bool promoteDeadSemanticAssigns(Lines& lines, std::string_view prefix);
bool renameLocalsByUsage(Lines& lines, std::string_view prefix, const FuncSignatures& signatures);

// Whether "r = v" at line i inside a nested block may become a new local
// although r was declared in an enclosing block.
// With the step's indexes (the lines that may hold reg, the declarations
// of the lines) the checks read only what they need.
bool canPromoteInnerDeadRegAssign(const Lines& lines, std::size_t i, std::size_t indent, std::string_view reg,
                                  std::string_view value, const std::vector<std::size_t>* regLines = nullptr,
                                  const VisibleDeclarations* visible = nullptr);

// Whether the nearest earlier "local r = ..." at this level holds a value
// that suggests the same name.
bool hasMatchingSameDepthDecl(const Lines& lines, std::size_t i, std::size_t indent, std::string_view reg,
                              std::string_view name);

struct effectiveScopeEnd {
  std::size_t end = 0;
  // The scope ends at a same-level "local reg ..." whose value still reads
  // the variable being renamed.
  bool redeclaration = false;
};

// The value rule's candidate per value text, remembered: the scope scans of
// one step meet the same assignments again for every earlier assignment of
// the register, and the rule depends on the text alone. Holds at most one
// entry per distinct value the step reads.
class RhsCandidateCache {
 public:
  const nameCandidate& of(std::string_view value);

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, nameCandidate, TextHash, std::equal_to<>> known_;
};

// Where the scope of a register local ends early: at a same-level
// redeclaration, or at a same-level assignment that starts an unrelated
// value and may become a new local. promotions, when given, answers the
// promotion test for the lines (a pass asking it many times builds one);
// candidates, when given, answers the value rule; usage, when given, picks
// the lines that can end the scope (regLines must then be its register's list).
effectiveScopeEnd findEffectiveScopeEnd(const Lines& lines, std::size_t from, std::size_t to, std::size_t indent,
                                        std::string_view reg, std::string_view candidateName,
                                        std::string_view prefix, const std::vector<std::size_t>* regLines = nullptr,
                                        PromotionIndex* promotions = nullptr,
                                        RhsCandidateCache* candidates = nullptr,
                                        RegisterUsageIndex* usage = nullptr);

}  // namespace mordwyn::decompiler
