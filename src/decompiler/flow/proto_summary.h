// Small analyses the translator asks about other prototypes and about
// closures: argument and return counts, the upvalues a function or its
// nested closures assign, and which register holds which closure.
#pragma once

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/result.h"
#include "decompiler/bytecode/bytecode.h"
#include "decompiler/bytecode/decode.h"
#include "decompiler/flow/fact_cache.h"
#include "decompiler/flow/facts.h"

namespace mordwyn::decompiler::flow {

// Parameters and variadic flag from the prototype; return bounds from its
// RETURN instructions.
ProtoSummary analyzeProtoSummary(const bytecode::InstructionMap& insts, const std::vector<int>& order, const bytecode::Proto& proto);

// The summary of prototype `index`; none for an index outside the prototype
// list or a prototype whose facts fail.
std::optional<ProtoSummary> protoSummary(const FactSource& source, FactMap& cache, int index);

// Prototype index -> the upvalue indexes it or its closures assign.
using WrittenMap = std::unordered_map<int, std::unordered_set<int>>;

// The upvalue indexes prototype `index` or its nested closures assign, as
// kept in `written` (the pointer stays valid while that map keeps the
// entry), or the first facts error met on the way (nothing is cached for the prototypes on
// the failing path). `visiting` holds the prototypes being asked about
// further out (callers outside pass none); a closure of one of them, or of
// the prototype itself, counts all of its captured upvalues as assigned.
// Walks any depth of nesting without recursion.
Result<const std::unordered_set<int>*> writtenUpvalues(const FactSource& source, FactMap& cache, WrittenMap& written,
                                                       int index, const std::unordered_set<int>* visiting = nullptr);

// Register -> child prototype of the closure it holds for its whole life:
// written once, not a parameter, never captured by reference. None when
// there is no such register.
std::optional<std::unordered_map<int, int>> immutableClosureRegs(const Facts& f, const bytecode::Proto& proto);

// The child prototype of the closure that register `reg` holds when the
// instruction at `pc` reads it; none when that is not known (facts without
// definitions and uses know only the immutable closures).
std::optional<int> closureProtoAtPC(const Facts& f, int reg, int pc);

}  // namespace mordwyn::decompiler::flow
