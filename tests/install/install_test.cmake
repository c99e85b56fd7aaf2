# Installs the build into a fresh prefix, then builds a small C program
# against it twice: with the flags `pkg-config --cflags --libs mordwyn` gives,
# and through find_package(mordwyn). Both programs must run and report the
# version. The installed tools report it too, and the installed host loads
# the installed library. Inputs: BUILD_DIR, SOURCE_DIR, WORK_DIR, C_COMPILER, VERSION and
# HOST_FLAGS (compiler flags every program needs, such as a sanitizer's).
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# The headers, the library with its SONAME links, pkg-config and CMake files,
# the tools, the licence and changes.
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
foreach(wanted include/mordwyn/mordwyn.h include/mordwyn/version.h
               bin/mordwyn-host bin/mordwyn-decompile bin/mordwyn-bcdump
               share/doc/mordwyn/LICENSE share/doc/mordwyn/CHANGELOG.md)
  if(NOT EXISTS "${prefix}/${wanted}")
    message(FATAL_ERROR "not installed: ${wanted}\ninstalled: ${installed}")
  endif()
endforeach()
file(GLOB pc_files "${prefix}/lib*/pkgconfig/mordwyn.pc" "${prefix}/lib*/*/pkgconfig/mordwyn.pc")
file(GLOB config_files "${prefix}/lib*/cmake/mordwyn/mordwynConfig.cmake" "${prefix}/lib*/*/cmake/mordwyn/mordwynConfig.cmake")
if(NOT pc_files OR NOT config_files)
  message(FATAL_ERROR "pkg-config or CMake package files missing\ninstalled: ${installed}")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
get_filename_component(libdir "${pc_dir}" DIRECTORY)
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
foreach(name libmordwyn.so libmordwyn.so.${major} libmordwyn.so.${VERSION})
  if(NOT EXISTS "${libdir}/${name}")
    message(FATAL_ERROR "not installed: ${libdir}/${name}\ninstalled: ${installed}")
  endif()
endforeach()
foreach(link libmordwyn.so libmordwyn.so.${major})
  if(NOT IS_SYMLINK "${libdir}/${link}")
    message(FATAL_ERROR "${link} should be a link to the versioned library")
  endif()
endforeach()

foreach(tool mordwyn-host mordwyn-decompile mordwyn-bcdump)
  run("${prefix}/bin/${tool}" --version)
  if(NOT run_output STREQUAL "${tool} ${VERSION}\n")
    message(FATAL_ERROR "${tool} --version printed \"${run_output}\"")
  endif()
endforeach()
# The installed host loads the installed library: its run path leads from
# bin/ to the library folder, and no longer to the build folder.
run(readelf -d "${prefix}/bin/mordwyn-host")
string(FIND "${run_output}" "${BUILD_DIR}" build_dir_at)
if(NOT run_output MATCHES "R(UN)?PATH[^\n]*\\[\\$ORIGIN/\\.\\./lib" OR NOT build_dir_at EQUAL -1)
  message(FATAL_ERROR "the installed host's run path is not the installed library's:\n${run_output}")
endif()
# A sanitizer's dlopen searches from its own run path, not the host's: the
# library folder is named to the loader instead.
if(HOST_FLAGS MATCHES "sanitize")
  set(ENV{LD_LIBRARY_PATH} "${libdir}")
endif()
run("${prefix}/bin/mordwyn-host" --no-decompile "${SOURCE_DIR}/samples/sample.rbxm" "${WORK_DIR}/sample-rebuilt.rbxm")
if(NOT run_output MATCHES "^{\"decompiledCount\":0,")
  message(FATAL_ERROR "the installed host printed \"${run_output}\"")
endif()

# pkg-config.
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run(pkg-config --cflags --libs mordwyn)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(pkg-config --modversion mordwyn)
string(STRIP "${run_output}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports version ${pc_version}, expected ${VERSION}")
endif()
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
run("${C_COMPILER}" ${host_flags} "${SOURCE_DIR}/tests/install/version_check.c" -o "${WORK_DIR}/version_check" ${flags}
    "-Wl,-rpath,${libdir}")
run("${WORK_DIR}/version_check" "${VERSION}")
message(STATUS "pkg-config build: ${run_output}")

# find_package.
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/install/consumer" -B "${WORK_DIR}/consumer"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_BUILD_RPATH=${libdir}"
    "-DCMAKE_C_FLAGS=${HOST_FLAGS}")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/consumer")
run("${WORK_DIR}/consumer/version_check" "${VERSION}")
message(STATUS "find_package build: ${run_output}")
