// A type system: a name and six type-detection operations. Any operation may
// be absent; a caller then proceeds as if it had no answer. The operations
// run concurrently on many threads, so they may only read shared data, and
// they never fail: no answer, "" or false is how they say they know nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "decompiler/types/inferred_type.h"
#include "decompiler/types/param_evidence.h"

namespace mordwyn::decompiler::types {

// A type, or none for "no answer".
using TypeAnswer = std::optional<InferredType>;

struct ExternalTypeDetector {
  std::string name;
  // The class or datatype name a parameter holds, or "".
  std::function<std::string(const ParamEvidence&)> detectParamType;
  std::function<TypeAnswer(const std::string& globalName)> inferGlobalType;
  std::function<TypeAnswer(const std::string& calleePath, const std::vector<std::string>& stringArgs)>
      inferCallReturn;
  std::function<TypeAnswer(const InferredType& receiver, const std::string& method,
                           const std::vector<std::string>& stringArgs)>
      inferMethodReturn;
  std::function<TypeAnswer(const InferredType& object, const std::string& field)> inferFieldType;
  std::function<bool(const std::string& sub, const std::string& super)> isSubtype;
};

}  // namespace mordwyn::decompiler::types
