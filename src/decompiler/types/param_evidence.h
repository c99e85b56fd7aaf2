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
  bool hasField(std::string_view name) const { return holds(fieldsRead, name) || holds(fieldsWritten, name); }
  bool hasMethod(std::string_view name) const { return holds(methodsCalled, name); }
  bool hasAnyField(std::initializer_list<std::string_view> names) const {
    return holdsAny(fieldsRead, names) || holdsAny(fieldsWritten, names);
  }
  bool hasAnyMethod(std::initializer_list<std::string_view> names) const { return holdsAny(methodsCalled, names); }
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
  // Whether `names` holds `name`. A parameter is used through a few names as
  // a rule, and the detectors ask for hundreds: a short set is stepped
  // through comparing lengths first, which rules out almost every name
  // without looking at its characters.
  static bool holds(const EvidenceNames& names, std::string_view name) {
    if (names.size() > kSteppedNames) return names.contains(name);
    for (const std::string& held : names)
      if (held.size() == name.size() && std::string_view(held) == name) return true;
    return false;
  }
  static constexpr std::size_t kSteppedNames = 8;
  // Whether `held` holds any of `names`. The detectors ask for a dozen names
  // at a time: a short set is walked once, each held name against the list.
  static bool holdsAny(const EvidenceNames& held, std::initializer_list<std::string_view> names) {
    if (held.size() > kSteppedNames) {
      for (std::string_view name : names)
        if (held.contains(name)) return true;
      return false;
    }
    for (const std::string& h : held)
      for (std::string_view name : names)
        if (h.size() == name.size() && std::string_view(h) == name) return true;
    return false;
  }

  // A new set: the fields read and the fields written.
  EvidenceNames allFields() const {
    EvidenceNames all = fieldsRead;
    all.insert(fieldsWritten.begin(), fieldsWritten.end());
    return all;
  }
};

}  // namespace mordwyn::decompiler::types
