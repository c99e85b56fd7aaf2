// How one function uses one of its parameters: what a type system's
// parameter-type detector judges from.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

namespace mordwyn::decompiler::types {

// Ordered, and searchable by string_view.
using EvidenceNames = std::set<std::string, std::less<>>;

struct ParamEvidence {
  int paramIndex = 0;       // also the register that holds it on entry
  bool isUserdata = false;  // declared raw type tag is userdata
  bool optional = false;    // declared raw type tag is marked optional
  EvidenceNames fieldsRead;
  EvidenceNames fieldsWritten;
  EvidenceNames methodsCalled;
  EvidenceNames typeofGuards;
  EvidenceNames isAGuards;

  // Read or written on the parameter.
  bool hasField(std::string_view name) const { return fieldsRead.contains(name) || fieldsWritten.contains(name); }
  bool hasMethod(std::string_view name) const { return methodsCalled.contains(name); }
  bool hasAnyField(std::initializer_list<std::string_view> names) const {
    for (std::string_view name : names)
      if (hasField(name)) return true;
    return false;
  }
  bool hasAnyMethod(std::initializer_list<std::string_view> names) const {
    for (std::string_view name : names)
      if (hasMethod(name)) return true;
    return false;
  }
  std::size_t countFields(std::initializer_list<std::string_view> names) const {
    std::size_t n = 0;
    for (std::string_view name : names) n += hasField(name) ? 1 : 0;
    return n;
  }
  std::size_t countMethods(std::initializer_list<std::string_view> names) const {
    std::size_t n = 0;
    for (std::string_view name : names) n += hasMethod(name) ? 1 : 0;
    return n;
  }
  // A new set: the fields read and the fields written.
  EvidenceNames allFields() const {
    EvidenceNames all = fieldsRead;
    all.insert(fieldsWritten.begin(), fieldsWritten.end());
    return all;
  }
};

}  // namespace mordwyn::decompiler::types
