# Builds the catalogue named by MORDWYN_API_DUMP into mw_types. A named file
# that is missing fails the configure step; one that does not load as a
# description fails the build, checked by mordwyn-apidump-check before the
# bytes are embedded. Without a file the library carries no description.
set(_catalogue_source "${CMAKE_CURRENT_BINARY_DIR}/generated/roblox_api_catalogue_data.cpp")
set(_embed_script "${PROJECT_SOURCE_DIR}/cmake/EmbedRobloxAPICatalogue.cmake")

if(MORDWYN_API_DUMP)
  if(NOT EXISTS "${MORDWYN_API_DUMP}" OR IS_DIRECTORY "${MORDWYN_API_DUMP}")
    message(FATAL_ERROR "MORDWYN_API_DUMP names ${MORDWYN_API_DUMP}, which does not exist")
  endif()
  # The reader of the description on its own, so the check needs nothing of mw_types.
  add_executable(mordwyn-apidump-check
    "${PROJECT_SOURCE_DIR}/tools/mordwyn-apidump-check.cpp"
    "${PROJECT_SOURCE_DIR}/src/decompiler/types/roblox_api_dump.cpp"
    "${PROJECT_SOURCE_DIR}/src/decompiler/types/roblox_api_dump_gzip.cpp"
    "${PROJECT_SOURCE_DIR}/src/decompiler/types/roblox_api_dump_names.cpp"
    "${PROJECT_SOURCE_DIR}/src/decompiler/types/roblox_api_dump_parser.cpp")
  target_include_directories(mordwyn-apidump-check PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(mordwyn-apidump-check PRIVATE mw_bytecode ZLIB::ZLIB)
  add_custom_command(
    OUTPUT "${_catalogue_source}"
    COMMAND mordwyn-apidump-check "${MORDWYN_API_DUMP}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${MORDWYN_API_DUMP} -DOUTPUT=${_catalogue_source} -P "${_embed_script}"
    DEPENDS "${MORDWYN_API_DUMP}" "${_embed_script}" mordwyn-apidump-check
    COMMENT "Checking and embedding the Roblox API catalogue ${MORDWYN_API_DUMP}"
    VERBATIM)
else()
  add_custom_command(
    OUTPUT "${_catalogue_source}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT= -DOUTPUT=${_catalogue_source} -P "${_embed_script}"
    DEPENDS "${_embed_script}"
    COMMENT "Building without a Roblox API catalogue"
    VERBATIM)
endif()
target_sources(mw_types PRIVATE "${_catalogue_source}")

if(MORDWYN_BUILD_TESTS AND TARGET mordwyn-apidump-check)
  set(_apidump_data "${PROJECT_SOURCE_DIR}/tests/data/apidump")
  add_test(NAME apidump_check.AcceptsADescription COMMAND mordwyn-apidump-check "${_apidump_data}/small.txt.gz")
  set_tests_properties(apidump_check.AcceptsADescription PROPERTIES
    PASS_REGULAR_EXPRESSION ": 3 classes, 1 enums, 2 scriptable members\n")
  add_test(NAME apidump_check.RejectsAnotherLayout COMMAND mordwyn-apidump-check "${_apidump_data}/wrong-layout.json.gz")
  set_tests_properties(apidump_check.RejectsAnotherLayout PROPERTIES WILL_FAIL TRUE)
  add_test(NAME apidump_check.RejectsABadChecksum COMMAND mordwyn-apidump-check "${_apidump_data}/bad-crc.txt.gz")
  set_tests_properties(apidump_check.RejectsABadChecksum PROPERTIES WILL_FAIL TRUE)
endif()
