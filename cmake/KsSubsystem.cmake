# ks_subsystem(<folder> [ENVIRONMENT <VAR=value> ...] [LABELS <extra> ...])
#
# Adds every .cpp of the calling folder to ks_engine and builds the folder's tests/*.cpp into one
# test program, test_<folder>, whose tests carry the label <folder>. Test programs start through
# the shared test main (tests/support/test_main.cpp), which points SDL at its dummy drivers and
# HOME at a private temporary directory.
function(ks_subsystem name)
  cmake_parse_arguments(KS "" "" "ENVIRONMENT;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    target_sources(ks_engine PRIVATE ${srcs})
  endif()
  if(NOT KS_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(test_${name} ${tests})
  target_link_libraries(test_${name} PRIVATE ks_engine ks_test_support ks_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE KS_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             KS_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(props LABELS "${name};${KS_LABELS}")
  if(KS_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${KS_ENVIRONMENT}")
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${props})
endfunction()
