// Types local bindings from their values and later assignments. A value can
// read the types of other bindings, so the bindings are typed round after
// round until no type changes; the rounds are bounded, and a cut-off run
// keeps its last round's types.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "decompiler/naming/expr_text_types.h"
#include "decompiler/naming/expr_type_plan.h"

namespace mordwyn::decompiler::naming {

namespace binding_rounds_detail {

inline constexpr int maxRounds = 6;

using expr_types::known;

inline bool differs(const types::InferredType& a, const types::InferredType& b) {
  return a.kind != b.kind || a.optional != b.optional || a.name != b.name;
}

// joinWithExternalSubtype(t, x) gives t back for any x when t is this.
inline bool isPlainAny(const types::InferredType& t) {
  return t.kind == types::TypeKind::Any && !t.optional && t.name.empty();
}

}  // namespace binding_rounds_detail

// Binding has id (its index in types), name, declLine, bare, initExpr,
// fixedType and assigns; when it also has hasUnknownAssign, such a binding
// is any. find(name, line) is the binding a name on a line refers to, or
// null. With valueSeedsType a declared value types its binding before the
// binding's own assignments are read, so "r5 + (1)" already sees a number.
//
// Only the bindings wanted(binding) picks, and those their values read
// (again and again), are typed; the others keep their fixed types. No
// other binding can change their types, and the rounds stop once those no
// longer change, so they come out as if all were typed. Finding those
// costs a lookup per name read, which is spent in vain when all are
// wanted: then each value's names are looked up as it is first evaluated.
//
// An expression's type depends only on the types of the bindings its names
// find, so each one is kept with those bindings and inferred again only
// once one of them has changed type since: later rounds mostly reread.
// Each distinct value text is read into a type plan once, however many
// rounds and assignments evaluate it, and its names are looked up once
// (an evaluation asks for all of them, in the same order).
template <class Binding, class Find, class Wanted>
std::vector<types::InferredType> inferBindingTypes(const std::vector<Binding>& bindings, Find&& find,
                                                   const types::ExternalTypeDetector* detector, bool valueSeedsType,
                                                   Wanted&& wanted) {
  using binding_rounds_detail::differs;
  using binding_rounds_detail::isPlainAny;
  using binding_rounds_detail::known;
  constexpr std::size_t noBinding = static_cast<std::size_t>(-1);
  std::vector<types::InferredType> types(bindings.size());
  std::vector<const Binding*> byId(bindings.size());
  for (const Binding& b : bindings) {
    types[b.id] = b.fixedType;
    byId[b.id] = &b;
  }
  // Changes that a lookup can tell apart are stamped by a counter (none
  // and any both read as unknown); an expression's type holds while no
  // binding it read was stamped after it.
  std::size_t clock = 0;
  std::vector<std::size_t> changedAt(bindings.size(), 0);
  auto setType = [&](std::size_t id, types::InferredType type) {
    if (known(types[id]) || known(type)) changedAt[id] = ++clock;
    types[id] = std::move(type);
  };
  struct ExprType {
    bool inferred = false;
    std::size_t at = 0;
    types::InferredType type;
    // Once resolved, found[firstName, firstName + nameCount) holds the
    // binding each name of the plan finds (noBinding for none), in the
    // order the plan asks for them.
    bool resolved = false;
    std::size_t firstName = 0, nameCount = 0;
    std::optional<ExprTypePlans::Plan> plan;
  };
  std::vector<std::size_t> found;
  ExprType* current = nullptr;
  std::size_t nameAt = 0;
  auto typeLookup = [&](std::string_view name, std::size_t line) -> const types::InferredType* {
    std::size_t id = noBinding;
    if (current->resolved) {
      if (nameAt < current->nameCount) {
        id = found[current->firstName + nameAt++];
      } else if (const Binding* b = find(name, line)) {
        id = b->id;
      }
    } else {
      if (const Binding* b = find(name, line)) id = b->id;
      found.push_back(id);
      ++current->nameCount;
    }
    if (id == noBinding || !known(types[id])) return nullptr;
    return &types[id];
  };
  // Plans read the bindings' own texts, which outlive this call's work.
  ExprTypePlans plans(detector);
  // Per binding its value's entry, then one per assignment.
  std::vector<std::size_t> firstEntry(bindings.size());
  std::size_t entryCount = 0;
  for (const Binding& b : bindings) {
    firstEntry[b.id] = entryCount;
    entryCount += 1 + b.assigns.size();
  }
  std::vector<ExprType> entries(entryCount);
  // The bindings to type: the wanted ones and, transitively, those their
  // typed values read. A binding's values are planned when it joins.
  std::vector<char> live(bindings.size(), 0);
  std::vector<std::size_t> pending;
  auto join = [&](const Binding& b) {
    if (live[b.id]) return;
    live[b.id] = 1;
    pending.push_back(b.id);
  };
  auto prepare = [&](ExprType& e, std::string_view text, std::size_t line) {
    e.plan = plans.plan(text);
    e.resolved = true;
    e.firstName = found.size();
    plans.forEachName(*e.plan, [&](std::string_view name) {
      const Binding* b = find(name, line);
      found.push_back(b == nullptr ? noBinding : b->id);
      ++e.nameCount;
      if (b != nullptr) join(*b);
    });
  };
  if (std::all_of(bindings.begin(), bindings.end(), wanted)) {
    live.assign(bindings.size(), 1);
  } else {
    for (const Binding& b : bindings)
      if (wanted(b)) join(b);
  }
  while (!pending.empty()) {
    const Binding& b = *byId[pending.back()];
    pending.pop_back();
    if (b.fixedType.kind != types::TypeKind::None) continue;
    if constexpr (requires { b.hasUnknownAssign; }) {
      if (b.hasUnknownAssign) continue;
    }
    ExprType* entry = &entries[firstEntry[b.id]];
    if (!b.bare && !b.initExpr.empty()) prepare(*entry, b.initExpr, b.declLine);
    for (const auto& a : b.assigns) {
      ++entry;
      if (a.rhs != b.name) prepare(*entry, a.rhs, a.line);
    }
  }
  auto typeOf = [&](ExprType& e, std::string_view text, std::size_t line) -> const types::InferredType& {
    const auto unchanged = [&](std::size_t id) { return id == noBinding || changedAt[id] <= e.at; };
    const auto names = found.begin() + static_cast<std::ptrdiff_t>(e.firstName);
    if (e.inferred && std::all_of(names, names + static_cast<std::ptrdiff_t>(e.nameCount), unchanged)) return e.type;
    if (!e.plan) e.plan = plans.plan(text);
    if (!e.resolved) e.firstName = found.size();
    current = &e;
    nameAt = 0;
    e.type = plans.evaluate(*e.plan, line, ExprTypePlans::NameTypes(typeLookup));
    e.resolved = true;
    e.at = clock;
    e.inferred = true;
    return e.type;
  };
  for (int round = 0; round < binding_rounds_detail::maxRounds; ++round) {
    bool changed = false;
    for (const Binding& b : bindings) {
      if (!live[b.id] || b.fixedType.kind != types::TypeKind::None) continue;
      if constexpr (requires { b.hasUnknownAssign; }) {
        if (b.hasUnknownAssign) {
          const types::InferredType any{types::TypeKind::Any, false, {}};
          if (types[b.id] != any) {
            setType(b.id, any);
            changed = true;
          }
          continue;
        }
      }
      ExprType* entry = &entries[firstEntry[b.id]];
      types::InferredType type;
      if (b.bare) {
        type.kind = types::TypeKind::Nil;
      } else if (!b.initExpr.empty()) {
        type = typeOf(*entry, b.initExpr, b.declLine);
        if (valueSeedsType && types[b.id].kind == types::TypeKind::None && known(type)) setType(b.id, type);
      }
      for (const auto& a : b.assigns) {
        // Plain any absorbs every later join, so the values left need not
        // be read (nor planned) this round.
        if (isPlainAny(type)) break;
        ++entry;
        if (a.rhs == b.name) continue;
        type = joinWithExternalSubtype(type, typeOf(*entry, a.rhs, a.line), detector);
      }
      if (differs(type, types[b.id])) {
        setType(b.id, std::move(type));
        changed = true;
      }
    }
    if (!changed) break;
  }
  return types;
}

}  // namespace mordwyn::decompiler::naming
