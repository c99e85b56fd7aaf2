// Short spellings of inferred types for tests.
#pragma once

#include "decompiler/types/inferred_type.h"

namespace mordwyn::testing {

inline decompiler::InferredType named(const char* name, bool optional = false) {
  return decompiler::InferredType{decompiler::TypeKind::Named, optional, name};
}
inline decompiler::InferredType kind(decompiler::TypeKind k, bool optional = false) {
  return decompiler::InferredType{k, optional, ""};
}

}  // namespace mordwyn::testing
