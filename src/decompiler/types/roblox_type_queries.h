// The Roblox type system's answers for the type inference over emitted
// source: the types of globals, of global calls and constructors, of method
// results and of fields, and the subclass relation. Where both know
// something the API description answers first and the fixed tables follow;
// a few method names, several of them decided by a constant argument, are
// answered before the description.
//
// Each public operation uses the process-wide description; its ...WithDump
// twin takes the description (null: the fixed tables only). `stringArgs`
// holds one text per call argument, the literal's text for a string literal
// and "" otherwise; only its first element is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "decompiler/types/inferred_type.h"
#include "decompiler/types/type_detector.h"

namespace mordwyn::decompiler::types {

struct RobloxAPIDump;

// "game" and "workspace" only, compared exactly.
TypeAnswer inferRobloxGlobalType(const std::string& globalName);

TypeAnswer inferRobloxCallReturn(const std::string& calleePath, const std::vector<std::string>& stringArgs);
TypeAnswer inferRobloxCallReturnWithDump(std::string_view calleePath, const std::vector<std::string>& stringArgs,
                                         const RobloxAPIDump* dump);

TypeAnswer inferRobloxMethodReturn(const InferredType& receiver, const std::string& method,
                                   const std::vector<std::string>& stringArgs);
TypeAnswer inferRobloxMethodReturnWithDump(const InferredType& receiver, std::string_view method,
                                           const std::vector<std::string>& stringArgs, const RobloxAPIDump* dump);

// Only a named type has fields; its optional flag does not matter.
TypeAnswer inferRobloxFieldType(const InferredType& object, const std::string& field);
TypeAnswer inferRobloxFieldTypeWithDump(const InferredType& object, std::string_view field,
                                        const RobloxAPIDump* dump);

// A proper subclass: false for equal or empty names.
bool isRobloxSubtype(const std::string& sub, const std::string& super);
bool isRobloxSubtypeWithDump(std::string_view sub, std::string_view super, const RobloxAPIDump* dump);

}  // namespace mordwyn::decompiler::types
