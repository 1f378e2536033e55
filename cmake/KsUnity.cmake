# Unity builds for the sanitizer tree (KS_UNITY, on in scripts/test and scripts/fuzz): the sources
# of each program or library are compiled KS_UNITY_BATCH at a time as one translation unit, so the
# project headers and the templates they instantiate are parsed and generated once a batch instead
# of once a file. The GCC trees compile every file on its own, which keeps each one complete.
#
# A file whose file-local names clash with another file's (two anonymous-namespace helpers of one
# name, two tests' `g_now`) is listed in cmake/unity_skip.txt and compiled on its own; the build
# names the second file of a clash when one appears.
option(KS_UNITY "Compile the engine, the fixtures and the test programs in batches (unity build)" OFF)
set(KS_UNITY_BATCH 8 CACHE STRING "Source files a unity batch holds")

# ks_unity(<target> ...): registers targets to build in batches when KS_UNITY is on.
function(ks_unity)
  set_property(GLOBAL APPEND PROPERTY KS_UNITY_TARGETS ${ARGN})
endfunction()

# Applies the batches to every registered target; called once, after every target exists.
function(ks_apply_unity)
  if(NOT KS_UNITY)
    return()
  endif()
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity_skip.txt skip REGEX "^[^#]")
  get_property(targets GLOBAL PROPERTY KS_UNITY_TARGETS)
  foreach(target IN LISTS targets)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KS_UNITY_BATCH})
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(srcs ${target} SOURCES)
    foreach(f IN LISTS srcs)
      cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
      if(rel IN_LIST skip)
        set_source_files_properties(${abs} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
