// Short spellings of inferred types for tests.
#pragma once

#include "decompiler/types/inferred_type.h"

namespace mordwyn::testing {

// Builds InferredType values in the order kind, optional, name, so that tests spell out
// optionality only when it is true.
inline decompiler::types::InferredType named(const char* name, bool optional = false) {
  return decompiler::types::InferredType{decompiler::types::TypeKind::Named, optional, name};
}
// The name is left empty, so a Named type that needs one comes from named().
inline decompiler::types::InferredType kind(decompiler::types::TypeKind k, bool optional = false) {
  return decompiler::types::InferredType{k, optional, ""};
}

}  // namespace mordwyn::testing
