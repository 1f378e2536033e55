# ks_test_programs(<name> <label> FILES <tests...> [ENVIRONMENT <VAR=value> ...] [DEFINITIONS <d> ...]
#                  [OWN_PROCESS <Suite.Test> ...] [SERIAL <Suite.Test> ...] [START_FIRST <Suite> ...])
#
# Builds the test files into test_<name>, labelled <label>. Files named x11_*.cpp need a real X
# server: they go into test_<name>_x11, labelled x11 (each test starts a private X server of its
# own, tests/support/x_server.h, so they run beside the others). Test programs start
# through the shared test main (tests/support/test_main.cpp), which points SDL at its dummy
# drivers and HOME at a private temporary directory.
#
# ctest runs each test suite in one process, its tests shuffled (cmake/KsTestSuites.cmake); a
# test named in OWN_PROCESS (one that needs a fresh process) runs alone in its own; one named in
# SERIAL (a flood, a load that other tests would disturb or feel) also runs alone in its own, with
# nothing else beside it (RUN_SERIAL). Suites named in
# START_FIRST (those that take many seconds), and the tests of those suites that run alone, start
# before the others, so that on two cores the short ones run beside them instead of one long suite
# running alone at the end. The label and
# its programs are recorded for scripts/test -L (see ks_write_label_targets).
function(ks_test_programs name label)
  cmake_parse_arguments(KS "" "" "FILES;ENVIRONMENT;DEFINITIONS;OWN_PROCESS;SERIAL;START_FIRST" ${ARGN})
  set(x11_files ${KS_FILES})
  list(FILTER x11_files INCLUDE REGEX "/x11_[^/]*\\.cpp$")
  set(files ${KS_FILES})
  list(FILTER files EXCLUDE REGEX "/x11_[^/]*\\.cpp$")

  foreach(kind IN ITEMS main x11)
    if(kind STREQUAL "main")
      set(target test_${name})
      set(labels ${label})
      set(serial FALSE)
    else()
      set(files ${x11_files})
      set(target test_${name}_x11)
      set(labels x11)
      set(serial FALSE)
    endif()
    if(NOT files)
      continue()
    endif()
    add_executable(${target} ${files})
    ks_unity(${target})
    target_link_libraries(${target} PRIVATE ks_engine ks_test_support ks_test_main GTest::gtest GTest::gmock)
    target_compile_definitions(${target} PRIVATE KS_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                               KS_BINARY_DIR="${CMAKE_BINARY_DIR}" ${KS_DEFINITIONS})
    ks_test_compile_settings(${target})
    set(launcher "")
    if(KS_ENVIRONMENT)
      set(launcher env ${KS_ENVIRONMENT})
    endif()
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
         "set(KS_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(KS_LAUNCHER [==[${launcher}]==])
set(KS_ENTRIES [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(KS_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(KS_LABELS [==[${labels}]==])
set(KS_RUN_SERIAL ${serial})
set(KS_OWN_PROCESS [==[${KS_OWN_PROCESS}]==])
set(KS_SERIAL [==[${KS_SERIAL}]==])
set(KS_START_FIRST [==[${KS_START_FIRST}]==])
set(KS_STAMP [==[${include_file}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/KsTestSuites.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
    foreach(l IN LISTS labels)
      set_property(GLOBAL APPEND PROPERTY KS_LABEL_TARGETS "${l}:${target}")
    endforeach()
  endforeach()
endfunction()

# ks_subsystem(<folder> [ENVIRONMENT <VAR=value> ...] [OWN_PROCESS <Suite.Test> ...]
#              [SERIAL <Suite.Test> ...] [START_FIRST <Suite> ...])
#
# Adds every .cpp of the calling folder to ks_engine and builds the folder's tests/*.cpp into
# test_<folder> (label <folder>) and, for x11_*.cpp files, test_<folder>_x11.
function(ks_subsystem name)
  cmake_parse_arguments(KS "" "" "ENVIRONMENT;OWN_PROCESS;SERIAL;START_FIRST" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    target_sources(ks_engine PRIVATE ${srcs})
  endif()
  if(NOT KS_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  ks_test_programs(${name} ${name} FILES ${tests} ENVIRONMENT ${KS_ENVIRONMENT} OWN_PROCESS ${KS_OWN_PROCESS}
                   SERIAL ${KS_SERIAL} START_FIRST ${KS_START_FIRST})
endfunction()

# Compile settings of every test program (see ks_test_programs). With KS_TEST_PCH (on with clang)
# every program reuses one precompiled header, built once with the common test main
# (tests/support/CMakeLists.txt): GoogleTest, GoogleMock and the standard headers most test files
# include, most of what a test file parses. Switch it off to check that every test file includes
# what it uses (the GCC tree does). In the sanitizer build the test code itself is not optimised
# and keeps only line tables (ks_test_code_settings).
function(ks_test_compile_settings target)
  ks_test_code_settings(${target})
  if(KS_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM ks_test_main)
  endif()
  # GCC 12's optimiser reports -Wrestrict inside libstdc++ for the plain `"text" + std::to_string(n)`
  # that tests build their names and lines with (a false positive of that release, gone in GCC 13).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  # GoogleTest's assertion macros end in an if-else of their own, so GCC reads `if (c) EXPECT_...;`
  # as a dangling else; the code is unambiguous.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-dangling-else)
  endif()
endfunction()

# The sanitizer build optimises the engine (-O1) so that the tests run quickly; the test code
# around it gains little from optimising and takes more than twice as long to compile with it, so
# test programs, their support library and the benchmarks (which that build only keeps compiling)
# are built with -O0 there. Their debug information is line tables only: sanitizer reports still
# name file and line, and full debug information costs a third of a test file's compile time.
# The test code itself goes uninstrumented (a quarter cheaper to compile): the engine it drives
# keeps both sanitizers, and every heap block, the tests' own included, comes from the sanitizer
# runtime's allocator, so an engine read past a buffer a test made is still caught. Test code
# that must know it runs in that build tests KS_SANITIZED_BUILD (the compiler's own macros now
# say no). Optimised builds are left alone.
function(ks_test_code_settings target)
  if(KS_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=address,undefined)
    target_compile_definitions(${target} PRIVATE KS_SANITIZED_BUILD=1)
    ks_line_tables(${target})
  endif()
endfunction()

# Line tables only (clang) in place of full debug information, for code of the sanitizer build that
# nobody steps through in a debugger: tests, fixtures, fuzz targets.
function(ks_line_tables target)
  if(KS_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -gline-tables-only)
  endif()
endfunction()

# ks_optimised_test_sources(<file> ...): test files of the calling folder that run heavy code of
# their own (a reference copy of an engine algorithm) stay optimised like the engine in the
# sanitizer build; they skip the program's precompiled header, which is built without optimising.
function(ks_optimised_test_sources)
  if(KS_SANITIZE)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O1 SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Writes <build>/ks_label_targets.txt, one "<label> <target>" per line: the programs each ctest
# label runs, so that scripts/test -L <label> builds only those. Called once, at the end of the
# top-level CMakeLists.txt.
function(ks_write_label_targets)
  get_property(pairs GLOBAL PROPERTY KS_LABEL_TARGETS)
  set(out "")
  foreach(pair IN LISTS pairs)
    string(REPLACE ":" " " line "${pair}")
    string(APPEND out "${line}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/ks_label_targets.txt.new "${out}")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/ks_label_targets.txt.new ${CMAKE_BINARY_DIR}/ks_label_targets.txt ONLY_IF_DIFFERENT)
endfunction()
