# ks_test_programs(<name> <label> FILES <tests...> [ENVIRONMENT <VAR=value> ...] [DEFINITIONS <d> ...])
#
# Builds the test files into test_<name>, labelled <label>. Files named x11_*.cpp need a real X
# server: they go into test_<name>_x11, labelled x11 and run one at a time. Test programs start
# through the shared test main (tests/support/test_main.cpp), which points SDL at its dummy
# drivers and HOME at a private temporary directory.
function(ks_test_programs name label)
  cmake_parse_arguments(KS "" "" "FILES;ENVIRONMENT;DEFINITIONS" ${ARGN})
  set(x11_files ${KS_FILES})
  list(FILTER x11_files INCLUDE REGEX "/x11_[^/]*\\.cpp$")
  set(files ${KS_FILES})
  list(FILTER files EXCLUDE REGEX "/x11_[^/]*\\.cpp$")

  foreach(kind IN ITEMS main x11)
    if(kind STREQUAL "main")
      set(target test_${name})
      set(props LABELS ${label})
    else()
      set(files ${x11_files})
      set(target test_${name}_x11)
      set(props LABELS x11 RUN_SERIAL TRUE)
    endif()
    if(NOT files)
      continue()
    endif()
    add_executable(${target} ${files})
    target_link_libraries(${target} PRIVATE ks_engine ks_test_support ks_test_main GTest::gtest GTest::gmock)
    target_compile_definitions(${target} PRIVATE KS_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                               KS_BINARY_DIR="${CMAKE_BINARY_DIR}" ${KS_DEFINITIONS})
    # gtest_discover_tests splits list-valued properties in its pre-test discovery, so a second
    # ENVIRONMENT entry would be lost: the variables go to the program through env(1) instead,
    # which discovery and every test run alike use as the launcher.
    if(KS_ENVIRONMENT)
      set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR env ${KS_ENVIRONMENT})
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endforeach()
endfunction()

# ks_subsystem(<folder> [ENVIRONMENT <VAR=value> ...])
#
# Adds every .cpp of the calling folder to ks_engine and builds the folder's tests/*.cpp into
# test_<folder> (label <folder>) and, for x11_*.cpp files, test_<folder>_x11.
function(ks_subsystem name)
  cmake_parse_arguments(KS "" "" "ENVIRONMENT" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    target_sources(ks_engine PRIVATE ${srcs})
  endif()
  if(NOT KS_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  ks_test_programs(${name} ${name} FILES ${tests} ENVIRONMENT ${KS_ENVIRONMENT})
endfunction()
