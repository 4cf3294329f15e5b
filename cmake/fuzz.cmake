# rowtally_fuzz_target(NAME <target> LABEL <module label> [DESCRIPTION <text>]
#                      MODULE <library of the code under test>
#                      SOURCES <harness ...> INSTRUMENTED_SOURCES <code under test ...>
#                      [DEPS ...] [INCLUDES ...] [SEEDS <dir>]
#                      RUNS <n> MAX_TOTAL_TIME <seconds> MAX_LEN <bytes>
#                      [MALLOC_LIMIT_MB <MiB>] [RSS_LIMIT_MB <MiB>])
#
# One libFuzzer target plus a short bounded run registered with CTest as
# <target>_short. Built when ROWTALLY_FUZZ or ROWTALLY_SANITIZE is ON (so the
# sanitizer pass of the suite runs every target briefly), or when the
# compiler is clang:
#  - clang: -fsanitize=fuzzer instruments the harness and the code under test;
#  - g++:   those sources get -fsanitize-coverage=trace-pc,trace-cmp and the
#           coverage bridge turns trace-pc into the edge counters libFuzzer
#           reads; libFuzzer comes from the libfuzzer-NN-dev archive, copied
#           with its own trace-pc stub weakened so the bridge's wins.
# Otherwise the CTest entry reports itself skipped.
# The code under test is compiled into the target (not linked from its
# library) so that it carries the coverage instrumentation; it sees the
# MODULE's public and private include folders, as in its library.
#
# Memory is bounded so that an input which makes the code under test
# allocate far beyond its size (a decompression bomb, a count taken on
# trust) is a failure: one allocation above MALLOC_LIMIT_MB (default 64) or
# a resident size above RSS_LIMIT_MB (default 1024, room for the
# sanitizers' own bookkeeping) stops the run with the input saved.

set(ROWTALLY_FUZZ_COVERAGE_BRIDGE ${PROJECT_SOURCE_DIR}/tests/dm/proto/fuzz/coverage_bridge.cpp)

function(rowtally_fuzz_target)
  cmake_parse_arguments(ARG ""
    "NAME;LABEL;DESCRIPTION;MODULE;SEEDS;RUNS;MAX_TOTAL_TIME;MAX_LEN;MALLOC_LIMIT_MB;RSS_LIMIT_MB"
    "SOURCES;INSTRUMENTED_SOURCES;DEPS;INCLUDES" ${ARGN})
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION ${ARG_LABEL})
  endif()
  if(NOT ARG_MALLOC_LIMIT_MB)
    set(ARG_MALLOC_LIMIT_MB 64)
  endif()
  if(NOT ARG_RSS_LIMIT_MB)
    set(ARG_RSS_LIMIT_MB 1024)
  endif()

  set(target ${ARG_NAME})
  set(fuzz_test ${target}_short)
  set(fuzz_skip_code 77)
  set(bridge_source ${ROWTALLY_FUZZ_COVERAGE_BRIDGE})

  set(build_fuzz OFF)
  if(ROWTALLY_FUZZ OR ROWTALLY_SANITIZE OR CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(build_fuzz ON)
  endif()

  set(fuzz_sources ${ARG_SOURCES} ${ARG_INSTRUMENTED_SOURCES})
  set(fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)

  if(build_fuzz AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${target} ${fuzz_sources})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${fuzz_sanitizers})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer ${fuzz_sanitizers})
  elseif(build_fuzz)
    file(GLOB libfuzzer_candidates /usr/lib/llvm-*/lib/libFuzzer.a)
    set(libfuzzer_archive "")
    if(libfuzzer_candidates)
      list(SORT libfuzzer_candidates ORDER DESCENDING)
      list(GET libfuzzer_candidates 0 libfuzzer_archive)
    endif()
    find_program(OBJCOPY_TOOL NAMES objcopy)
    if(NOT libfuzzer_archive OR NOT OBJCOPY_TOOL OR NOT EXISTS ${bridge_source})
      message(WARNING "${ARG_DESCRIPTION} fuzz target skipped: libFuzzer.a (libfuzzer-14-dev), objcopy or the coverage bridge not found")
      set(build_fuzz OFF)
    else()
      set(bridged_archive ${CMAKE_CURRENT_BINARY_DIR}/libFuzzerBridged.a)
      add_custom_command(OUTPUT ${bridged_archive}
        COMMAND ${OBJCOPY_TOOL} --weaken-symbol=__sanitizer_cov_trace_pc ${libfuzzer_archive} ${bridged_archive}
        DEPENDS ${libfuzzer_archive}
        COMMENT "Copying libFuzzer with its trace-pc stub weakened")
      add_custom_target(${target}_archive DEPENDS ${bridged_archive})

      add_library(${target}_bridge OBJECT ${bridge_source})
      add_executable(${target} ${fuzz_sources} $<TARGET_OBJECTS:${target}_bridge>)
      add_dependencies(${target} ${target}_archive)
      set_source_files_properties(${fuzz_sources} PROPERTIES
        COMPILE_OPTIONS "-fsanitize-coverage=trace-pc,trace-cmp")
      target_compile_options(${target} PRIVATE ${fuzz_sanitizers})
      target_link_options(${target} PRIVATE ${fuzz_sanitizers})
      target_link_libraries(${target} PRIVATE ${bridged_archive})
    endif()
  endif()

  if(NOT build_fuzz)
    add_test(NAME ${fuzz_test} COMMAND sh -c
      "echo '${ARG_DESCRIPTION} fuzz target not built: configure with -DROWTALLY_FUZZ=ON or -DROWTALLY_SANITIZE=ON'; exit ${fuzz_skip_code}")
    set_tests_properties(${fuzz_test} PROPERTIES SKIP_RETURN_CODE ${fuzz_skip_code} LABELS "${ARG_LABEL};fuzz")
    return()
  endif()

  target_include_directories(${target} PRIVATE
    $<TARGET_PROPERTY:${ARG_MODULE},INCLUDE_DIRECTORIES> ${ARG_INCLUDES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})

  # Seeds stay in the source tree; new inputs go to the build tree's corpus.
  set(fuzz_corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus)
  file(MAKE_DIRECTORY ${fuzz_corpus})
  # A build limited to some targets (scripts/test.sh, ROWTALLY_SANITIZE_TARGETS)
  # may leave this one unbuilt: the run then reports itself skipped. Every
  # failure libFuzzer reports exits 1, so that none is taken for a skip
  # (its own default is 77).
  add_test(NAME ${fuzz_test}
    COMMAND sh -c "[ -x \"$0\" ] || { echo \"$0 not built\"; exit ${fuzz_skip_code}; }; exec \"$0\" \"$@\""
            $<TARGET_FILE:${target}>
            -error_exitcode=1 -timeout_exitcode=1 -seed=1 -runs=${ARG_RUNS} -max_total_time=${ARG_MAX_TOTAL_TIME}
            -max_len=${ARG_MAX_LEN} -timeout=10 -rss_limit_mb=${ARG_RSS_LIMIT_MB}
            -malloc_limit_mb=${ARG_MALLOC_LIMIT_MB} -print_final_stats=1
            ${fuzz_corpus} ${ARG_SEEDS})
  set_tests_properties(${fuzz_test} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE ${fuzz_skip_code}
                       LABELS "${ARG_LABEL};fuzz")
endfunction()
