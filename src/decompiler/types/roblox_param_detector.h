// Which Roblox class or datatype a function parameter most likely holds,
// judged from how the function uses it: explicit IsA and typeof guards
// first, then the members typical of specific classes (Model and BasePart
// last among them), then datatypes, then the API description's general
// member match, and the generic Instance last.
#pragma once

#include <string>

#include "decompiler/types/param_evidence.h"

namespace mordwyn::decompiler::types {

struct RobloxAPIDump;

// Against the process-wide API description (absent when it did not load).
std::string detectRobloxParamType(const ParamEvidence& evidence);
// Against the given description (null: the fixed knowledge only). "" when
// the evidence does not decide.
std::string detectRobloxParamTypeWithDump(const ParamEvidence& evidence, const RobloxAPIDump* dump);

// The class tests. Each reads only the member sets and the userdata flag.
bool detectRobloxPlayer(const ParamEvidence& e);
bool detectRobloxHumanoid(const ParamEvidence& e);
bool detectRobloxBasePart(const ParamEvidence& e);
bool detectRobloxModel(const ParamEvidence& e);
bool detectRobloxSound(const ParamEvidence& e);
bool detectRobloxInstance(const ParamEvidence& e);
bool detectRobloxCFrame(const ParamEvidence& e);

}  // namespace mordwyn::decompiler::types
