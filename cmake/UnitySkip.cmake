# Library sources left out of the batched (unity) build: each defines file-
# local helpers under the same names as a neighbour's, so it compiles alone.
set(MORDWYN_UNITY_SKIP
  src/decompiler/deinline/instruction_match.cpp
  src/decompiler/deinline/proto_rewrite.cpp
  src/decompiler/structure/if_shapes.cpp
  src/decompiler/structure/loop_text.cpp
  src/decompiler/structure/value_region.cpp
  src/decompiler/structure/value_shape.cpp
  src/decompiler/types/roblox_type_queries.cpp
)
