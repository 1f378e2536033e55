# Turns a GoogleTest program into ctest entries, one per test suite: ctest includes this script
# (through the program's <target>_include.cmake, see ks_test_programs) each time it starts. When
# the program is newer than its list of entries, the script asks the program for its tests
# (--gtest_list_tests) and writes the list again; then it reads the list.
#
# Each suite runs in one process, its tests in a shuffled order, so that a test which leaves state
# behind for the next fails the suite, whatever the order (the seed is printed). The tests named in
# KS_OWN_PROCESS (Suite.Test) run alone in a process of their own, those in KS_SERIAL likewise and
# with no other test running beside them (RUN_SERIAL). The suites named in KS_START_FIRST, and
# their tests that run alone, get a cost, which ctest -j starts in falling order before the
# entries without one.
#
# Entries are named <program>:<suite> (and <program>:<suite>.<test>), <program> without its test_
# prefix, so that two programs may have suites of one name.
#
# Set by the include file: KS_PROGRAM, KS_LAUNCHER (a list: env VAR=value ...), KS_ENTRIES (the
# file to write), KS_WORKING_DIR, KS_LABELS, KS_RUN_SERIAL, KS_OWN_PROCESS, KS_SERIAL, KS_START_FIRST,
# KS_STAMP (the include file, newer when the settings change).
cmake_policy(VERSION 3.25)

if(NOT EXISTS "${KS_PROGRAM}")
  # Not built yet: one entry that fails and says so, as gtest_discover_tests does.
  add_test("${KS_PROGRAM}_NOT_BUILT" "${KS_PROGRAM}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${KS_ENTRIES}" OR "${KS_PROGRAM}" IS_NEWER_THAN "${KS_ENTRIES}"
   OR "${KS_STAMP}" IS_NEWER_THAN "${KS_ENTRIES}")
  execute_process(COMMAND ${KS_LAUNCHER} "${KS_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${KS_WORKING_DIR}" TIMEOUT 60
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${KS_PROGRAM} failed (${result}):\n${listing}\n${errors}")
  endif()

  # Suites in order of appearance, each with its tests.
  set(suites "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Typed and value-parameterised tests carry a comment after their name.
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      set(tests_${key} "")
    elseif(line MATCHES "^  ([^ ]+)$" AND DEFINED suite)
      list(APPEND tests_${key} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(launch "")
  foreach(word IN LISTS KS_LAUNCHER)
    string(APPEND launch " [==[${word}]==]")
  endforeach()
  set(props "WORKING_DIRECTORY [==[${KS_WORKING_DIR}]==] LABELS [==[${KS_LABELS}]==]")
  string(APPEND props " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  if(KS_RUN_SERIAL)
    string(APPEND props " RUN_SERIAL TRUE")
  endif()

  get_filename_component(program "${KS_PROGRAM}" NAME)
  string(REGEX REPLACE "^test_" "" program "${program}")
  set(out "# Written by cmake/KsTestSuites.cmake from ${KS_PROGRAM} --gtest_list_tests.\n")
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    set(alone "")
    foreach(test IN LISTS tests_${key})
      if("${suite}.${test}" IN_LIST KS_OWN_PROCESS OR "${suite}.${test}" IN_LIST KS_SERIAL)
        list(APPEND alone "${suite}.${test}")
      endif()
    endforeach()
    foreach(name IN LISTS alone)
      string(APPEND out "add_test([==[${program}:${name}]==]${launch} [==[${KS_PROGRAM}]==] [==[--gtest_filter=${name}]==])\n")
      set(serial "")
      if("${name}" IN_LIST KS_SERIAL AND NOT KS_RUN_SERIAL)
        set(serial " RUN_SERIAL TRUE")
      endif()
      set(cost "")
      if("${suite}" IN_LIST KS_START_FIRST)
        set(cost " COST 100")
      endif()
      string(APPEND out "set_tests_properties([==[${program}:${name}]==] PROPERTIES ${props}${serial}${cost})\n")
    endforeach()
    list(LENGTH alone n_alone)
    list(LENGTH tests_${key} n_tests)
    if(n_alone EQUAL n_tests)
      continue()
    endif()
    set(filter "${suite}.*")
    if(alone)
      list(JOIN alone ":" excluded)
      string(APPEND filter "-${excluded}")
    endif()
    string(APPEND out "add_test([==[${program}:${suite}]==]${launch} [==[${KS_PROGRAM}]==] [==[--gtest_filter=${filter}]==]"
                      " --gtest_shuffle)\n")
    set(cost "")
    if("${suite}" IN_LIST KS_START_FIRST)
      set(cost " COST 100")
    endif()
    string(APPEND out "set_tests_properties([==[${program}:${suite}]==] PROPERTIES ${props}${cost})\n")
  endforeach()
  file(WRITE "${KS_ENTRIES}" "${out}")
endif()

include("${KS_ENTRIES}")
