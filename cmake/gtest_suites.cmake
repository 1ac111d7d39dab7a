# Registers a GoogleTest executable's tests with ctest, one ctest test per
# test suite, when ctest starts (included through TEST_INCLUDE_FILES).
# A process per suite instead of per test: starting an instrumented test
# executable costs far more than most tests, and the suites of one file
# share fixtures and set-up anyway.
#
# Set by the including file:
#   gtest_suites_target     target name, the prefix of every test name
#   gtest_suites_exe        the executable
#   gtest_suites_dir        its working directory
#   gtest_suites_list       the file that caches the discovered suites
#   gtest_suites_labels     labels of every suite
#   gtest_suites_parallel   suites whose name contains "Concurrency" get
#                           this extra label and a longer timeout
#   gtest_suites_shard_size other suites of more tests than this run as
#                           shards "<target>:<suite>#<i>" of about this many
#
# A test is named "<target>:<suite>" (suite names repeat across
# executables) and runs its suite alone with --gtest_filter=<suite>.*
# (a shard: its part of the suite, through GoogleTest's GTEST_TOTAL_SHARDS
# and GTEST_SHARD_INDEX).

if(NOT EXISTS "${gtest_suites_exe}")
  add_test("${gtest_suites_target}_NOT_BUILT" "${gtest_suites_target}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${gtest_suites_list}" OR "${gtest_suites_exe}" IS_NEWER_THAN "${gtest_suites_list}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${gtest_suites_list}")
  execute_process(COMMAND "${gtest_suites_exe}" --gtest_list_tests
                  WORKING_DIRECTORY "${gtest_suites_dir}"
                  TIMEOUT 60
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE listing_errors
                  RESULT_VARIABLE listing_result)
  if(NOT listing_result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${gtest_suites_exe} failed (${listing_result}):\n${listing}${listing_errors}")
  endif()
  # Suite lines start in the first column and end in '.', perhaps followed
  # by a comment naming a typed suite's parameter; test lines are indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  # Count each suite's tests first: a long suite runs in shards (below).
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()
  set(script "")
  foreach(suite IN LISTS suites)
    set(name "${gtest_suites_target}:${suite}")
    set(labels ${gtest_suites_labels})
    set(timeout 300)
    set(shards 1)
    if(suite MATCHES "Concurrency")
      # Beside busy processes (scripts/test --stress) a test between two
      # processes can take minutes.
      list(APPEND labels ${gtest_suites_parallel})
      set(timeout 1200)
    else()
      # A suite of many tests runs as shards of about
      # gtest_suites_shard_size tests, one after another (their fixtures may
      # share ports and files), so that each stays well inside its timeout
      # on a loaded machine.
      math(EXPR shards "(${count_${suite}} + ${gtest_suites_shard_size} - 1) / ${gtest_suites_shard_size}")
    endif()
    if(shards LESS_EQUAL 1)
      string(APPEND script
        "add_test([==[${name}]==] [==[${gtest_suites_exe}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${gtest_suites_dir}]==]"
        " TIMEOUT ${timeout} LABELS [==[${labels}]==])\n")
      continue()
    endif()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
      set(shard "${name}#${index}")
      string(APPEND script
        "add_test([==[${shard}]==] [==[${gtest_suites_exe}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${shard}]==] PROPERTIES WORKING_DIRECTORY [==[${gtest_suites_dir}]==]"
        " TIMEOUT ${timeout} LABELS [==[${labels}]==] RESOURCE_LOCK [==[${name}]==]"
        " ENVIRONMENT [==[GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==])\n")
    endforeach()
  endforeach()
  file(WRITE "${gtest_suites_list}" "${script}")
endif()
include("${gtest_suites_list}")
