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
#
# A test is named "<target>:<suite>" (suite names repeat across
# executables) and runs its suite alone with --gtest_filter=<suite>.*

if(NOT EXISTS "${gtest_suites_exe}")
  add_test("${gtest_suites_target}_NOT_BUILT" "${gtest_suites_target}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${gtest_suites_list}" OR "${gtest_suites_exe}" IS_NEWER_THAN "${gtest_suites_list}")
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
  set(script "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^ #]+)\\.( +#.*)?$")
      continue()
    endif()
    set(suite "${CMAKE_MATCH_1}")
    set(name "${gtest_suites_target}:${suite}")
    set(labels ${gtest_suites_labels})
    set(timeout 300)
    if(suite MATCHES "Concurrency")
      # Beside busy processes (scripts/test --stress) a test between two
      # processes can take minutes.
      list(APPEND labels ${gtest_suites_parallel})
      set(timeout 1200)
    endif()
    string(APPEND script
      "add_test([==[${name}]==] [==[${gtest_suites_exe}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${gtest_suites_dir}]==]"
      " TIMEOUT ${timeout} LABELS [==[${labels}]==])\n")
  endforeach()
  file(WRITE "${gtest_suites_list}" "${script}")
endif()
include("${gtest_suites_list}")
