# Library sources left out of the batched (unity) build: each defines file-
# local helpers under the same names as a neighbour's, so it compiles alone.
set(MORDWYN_UNITY_SKIP
  src/decompiler/naming/type_pass_patterns.cpp
  src/decompiler/naming/typed_reg_bindings.cpp
  src/decompiler/naming/value_names.cpp
  src/decompiler/passes/blank_lines.cpp
  src/decompiler/passes/class_methods.cpp
  src/decompiler/passes/declaration_index.cpp
  src/decompiler/passes/exact_output.cpp
  src/decompiler/passes/line_continuation.cpp
  src/decompiler/passes/line_helpers.cpp
  src/decompiler/passes/local_declarations.cpp
  src/decompiler/passes/promotion_index.cpp
  src/decompiler/passes/temp_predicates.cpp
  src/decompiler/passes/value_snapshots.cpp
  src/decompiler/text/rhs_names.cpp
  src/decompiler/naming/typed_reg_naming.cpp
  src/decompiler/passes/rename_naming.cpp
  src/decompiler/passes/single_use_inlining.cpp
)
