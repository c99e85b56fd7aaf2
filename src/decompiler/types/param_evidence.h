// How one function uses one of its parameters: what a type system's
// parameter-type detector judges from.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

namespace mordwyn::decompiler {

// Ordered, and searchable by string_view.
using EvidenceNames = std::set<std::string, std::less<>>;

struct ParamEvidence {
  int ParamIndex = 0;       // also the register that holds it on entry
  bool IsUserdata = false;  // declared raw type tag is userdata
  bool Optional = false;    // declared raw type tag is marked optional
  EvidenceNames FieldsRead;
  EvidenceNames FieldsWritten;
  EvidenceNames MethodsCalled;
  EvidenceNames TypeofGuards;
  EvidenceNames IsAGuards;

  // Read or written on the parameter.
  bool HasField(std::string_view name) const { return FieldsRead.contains(name) || FieldsWritten.contains(name); }
  bool HasMethod(std::string_view name) const { return MethodsCalled.contains(name); }
  bool HasAnyField(std::initializer_list<std::string_view> names) const {
    for (std::string_view name : names)
      if (HasField(name)) return true;
    return false;
  }
  bool HasAnyMethod(std::initializer_list<std::string_view> names) const {
    for (std::string_view name : names)
      if (HasMethod(name)) return true;
    return false;
  }
  std::size_t CountFields(std::initializer_list<std::string_view> names) const {
    std::size_t n = 0;
    for (std::string_view name : names) n += HasField(name) ? 1 : 0;
    return n;
  }
  std::size_t CountMethods(std::initializer_list<std::string_view> names) const {
    std::size_t n = 0;
    for (std::string_view name : names) n += HasMethod(name) ? 1 : 0;
    return n;
  }
  // A new set: the fields read and the fields written.
  EvidenceNames AllFields() const {
    EvidenceNames all = FieldsRead;
    all.insert(FieldsWritten.begin(), FieldsWritten.end());
    return all;
  }
};

}  // namespace mordwyn::decompiler
