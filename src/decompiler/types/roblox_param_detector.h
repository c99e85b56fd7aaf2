// Which Roblox class or datatype a function parameter most likely holds,
// judged from how the function uses it: explicit IsA and typeof guards
// first, then the members typical of specific classes (Model and BasePart
// last among them), then datatypes, then the API description's general
// member match, and the generic Instance last.
#pragma once

#include <string>

#include "decompiler/types/param_evidence.h"

namespace mordwyn::decompiler {

struct RobloxAPIDump;

// Against the process-wide API description (absent when it did not load).
std::string DetectRobloxParamType(const ParamEvidence& evidence);
// Against the given description (null: the fixed knowledge only). "" when
// the evidence does not decide.
std::string detectRobloxParamTypeWithDump(const ParamEvidence& evidence, const RobloxAPIDump* dump);

// The class tests. Each reads only the member sets and the userdata flag.
bool DetectRobloxPlayer(const ParamEvidence& e);
bool DetectRobloxHumanoid(const ParamEvidence& e);
bool DetectRobloxBasePart(const ParamEvidence& e);
bool DetectRobloxModel(const ParamEvidence& e);
bool DetectRobloxSound(const ParamEvidence& e);
bool DetectRobloxInstance(const ParamEvidence& e);
bool DetectRobloxCFrame(const ParamEvidence& e);

}  // namespace mordwyn::decompiler
