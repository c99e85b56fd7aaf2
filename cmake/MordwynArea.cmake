# mordwyn_area(NAME DIR [DEPS ...]): a static library mw_NAME from DIR/*.cpp
# (an interface library while the folder holds only headers). Headers are
# included by their path below src/, e.g. "decompiler/flow/reg_mask.h".
# Tests for the area live in tests/<DIR without src/>.

function(mordwyn_area name dir)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
  set(target mw_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    # One translation unit per batch of sources when asked: each header is
    # then read once per batch instead of once per file.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${MORDWYN_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 16)
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src" ${MORDWYN_PUBLIC_INCLUDE_DIRS})
    target_link_libraries(${target} PUBLIC ${A_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src" ${MORDWYN_PUBLIC_INCLUDE_DIRS})
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY MORDWYN_AREAS ${name})
  set_property(GLOBAL PROPERTY MORDWYN_AREA_DIR_${name} ${dir})
endfunction()
