# Configures the project in fresh build folders and reads back the API
# description setting: the copy in data/ by default, a named file or none
# kept on every later configure, and an empty value that an older build file
# cached for want of a description outside the source tree replaced by the
# default. Inputs: SOURCE_DIR, WORK_DIR, GENERATOR.
cmake_minimum_required(VERSION 3.25)

set(default "${SOURCE_DIR}/data/roblox-api-dump.txt.gz")
set(other "${SOURCE_DIR}/tests/data/apidump/small.txt.gz")

# Configures `folder` with the extra arguments and checks the cached value.
function(configure folder expected)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/${folder}" -G "${GENERATOR}"
            -DMORDWYN_BUILD_TESTS=OFF -DMORDWYN_BUILD_TOOLS=OFF ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configure ${folder} ${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
  file(STRINGS "${WORK_DIR}/${folder}/CMakeCache.txt" line REGEX "^MORDWYN_API_DUMP:")
  string(REGEX REPLACE "^[^=]*=" "" value "${line}")
  if(NOT value STREQUAL expected)
    message(FATAL_ERROR "${folder} ${ARGN}: MORDWYN_API_DUMP is \"${value}\", expected \"${expected}\"")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/frozen")

configure(default "${default}")
configure(default "${default}")
configure(default "${other}" "-DMORDWYN_API_DUMP=${other}")
configure(default "${other}")
configure(default "" "-DMORDWYN_API_DUMP=")
configure(default "")

configure(none "" "-DMORDWYN_API_DUMP=")
configure(none "")
configure(typed-none "" "-DMORDWYN_API_DUMP:FILEPATH=")
configure(typed-none "")

file(WRITE "${WORK_DIR}/frozen/CMakeCache.txt"
     "//gzip-compressed Roblox API dump built into the library\nMORDWYN_API_DUMP:FILEPATH=\n")
configure(frozen "${default}")
configure(frozen "${default}")
