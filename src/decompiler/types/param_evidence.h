// How one function uses one of its parameters: what a type system's
// parameter-type detector judges from.
#pragma once

#include <set>
#include <string>

namespace mordwyn::decompiler {

struct ParamEvidence {
  int ParamIndex = 0;       // also the register that holds it on entry
  bool IsUserdata = false;  // declared raw type tag is userdata
  bool Optional = false;    // declared raw type tag is marked optional
  std::set<std::string> FieldsRead;
  std::set<std::string> FieldsWritten;
  std::set<std::string> MethodsCalled;
  std::set<std::string> TypeofGuards;
  std::set<std::string> IsAGuards;
};

}  // namespace mordwyn::decompiler
