# Build helpers shared by every library of the project.

# pellorn_unity_large_batches(<target>...)
# Compiles the targets' sources in batches of PELLORN_UNITY_LARGE_BATCH: for
# targets whose compile is mostly parsing the headers their sources share.
# Under g++ they also share a precompiled header of the Qt widget headers and
# the standard headers their sources include most, which their batches, the
# sources compiled alone (the dialogs) and their generated sources would
# otherwise each parse. clang's builds take none: CMake names a clang header
# by a path the compiler cache does not rewrite, so a clone in another folder
# would miss every object of the targets.
set(PELLORN_QT_PCH_HEADERS
    <QAction> <QCheckBox> <QComboBox> <QCoreApplication> <QDir> <QDoubleSpinBox> <QFile>
    <QFileInfo> <QGridLayout> <QGroupBox> <QHBoxLayout> <QIcon> <QLabel> <QLineEdit> <QMenu>
    <QMessageBox> <QPushButton> <QSignalBlocker> <QString> <QToolButton> <QVBoxLayout> <QWidget>
    <algorithm> <array> <cmath> <functional> <memory> <optional> <string> <utility> <vector>)
function(pellorn_unity_large_batches)
  set_target_properties(${ARGN} PROPERTIES UNITY_BUILD_BATCH_SIZE ${PELLORN_UNITY_LARGE_BATCH})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(target IN LISTS ARGN)
      target_precompile_headers(${target} PRIVATE ${PELLORN_QT_PCH_HEADERS})
    endforeach()
  endif()
endfunction()

# pellorn_use_kutils(<target> <kelo|crt>)
# Compiles the utility library into <target> with the allocator flavour of
# that deliverable: "kelo" takes memory from the renderer core's services,
# "crt" from the C runtime heap.
function(pellorn_use_kutils target flavour)
  if(NOT flavour STREQUAL "kelo" AND NOT flavour STREQUAL "crt")
    message(FATAL_ERROR "pellorn_use_kutils: unknown flavour '${flavour}'")
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kutils_objects>
                                   $<TARGET_OBJECTS:kutils_alloc_${flavour}>)
  target_link_libraries(${target} PRIVATE kutils_headers kutils_deps_${flavour})
endfunction()

# pellorn_use_kutils_params(<target> <kelo|crt>)
# Compiles the plug-in parameter classes into <target>, which must also use
# the utility library (pellorn_use_kutils) with the same flavour: the classes
# take their memory from that flavour's heap. They speak the renderer core's
# parameter interfaces, so <target> links the core.
function(pellorn_use_kutils_params target flavour)
  if(NOT flavour STREQUAL "kelo" AND NOT flavour STREQUAL "crt")
    message(FATAL_ERROR "pellorn_use_kutils_params: unknown flavour '${flavour}'")
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kutils_params_objects>)
  target_link_libraries(${target} PRIVATE kutils_params_headers)
endfunction()

# The test executables share one precompiled GoogleTest/gmock header, made by
# this small executable with the compile options every test executable gets
# (g++ accepts a precompiled header only under the options it was made with).
function(pellorn_test_pch_donor)
  if(TARGET pellorn_test_pch)
    return()
  endif()
  add_executable(pellorn_test_pch EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/test_pch_main.cpp)
  set_target_properties(pellorn_test_pch PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(pellorn_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(pellorn_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  pellorn_test_compile_options(pellorn_test_pch)
endfunction()

# The g++ compile checks of executables with a header of their own (OWN_PCH)
# whose libraries are Qt's share one as well, made with the options such a
# check compiles under (Qt's position-independent code): made once, not once
# a check. The others (wxWidgets' _FILE_OFFSET_BITS) make their own.
function(pellorn_qt_check_pch_donor)
  if(TARGET pellorn_qt_check_pch)
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Core)
  add_library(pellorn_qt_check_pch OBJECT EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/test_pch_main.cpp)
  set_target_properties(pellorn_qt_check_pch PROPERTIES UNITY_BUILD OFF POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(pellorn_qt_check_pch PRIVATE -fPIE)
  target_link_libraries(pellorn_qt_check_pch PRIVATE Qt6::Core GTest::gtest GTest::gmock)
  target_precompile_headers(pellorn_qt_check_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  pellorn_test_compile_options(pellorn_qt_check_pch)
endfunction()

# Sets `var` to whether `target` links Qt, itself or through the libraries
# it links (`seen`: the targets already looked at).
function(pellorn_links_qt target var)
  set(seen ${ARGN})
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libraries ${target} ${property})
    if(NOT libraries)
      continue()
    endif()
    foreach(library IN LISTS libraries)
      if(library MATCHES "^Qt6::")
        set(${var} TRUE PARENT_SCOPE)
        return()
      endif()
      if(NOT TARGET ${library} OR library IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${library})
      pellorn_links_qt(${library} found ${seen})
      if(found)
        set(${var} TRUE PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${var} FALSE PARENT_SCOPE)
endfunction()

# clang's test executables share one precompiled GoogleTest/gmock header too,
# made by hand rather than by CMake, whose clang header would key every test
# object of a checkout to its folder: CMake names it through -Xclang, which the
# compiler cache does not rewrite, and the header records where it was made.
# This one is compiled in "/" and written to standard output, so it records
# no path of the checkout, and is named by -include-pch, which the cache
# rewrites. It takes the options of the tests' compiles that clang checks a
# precompiled header against (language, optimisation, sanitizers, visibility,
# position-independent code, threads); the tests add -fPIC and -pthread, which
# Qt's and wxWidgets' libraries give some of them, so that one header serves
# all.
function(pellorn_clang_test_pch target)
  set(pch ${CMAKE_BINARY_DIR}/test_pch/gmock.pch)
  if(NOT TARGET pellorn_clang_test_pch)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    separate_arguments(build_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
    get_directory_property(dir_options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
    list(FILTER dir_options EXCLUDE REGEX "^-fmacro-prefix-map=|^-fsanitize-ignorelist=")
    get_target_property(gtest_options GTest::gtest INTERFACE_COMPILE_OPTIONS)
    if(NOT gtest_options)
      set(gtest_options)
    endif()
    # The tests' own options (pellorn_test_compile_options) come last: every
    # build compiles them at -O0, which clang checks the header against.
    set(test_options -O0 -fPIC -pthread)
    set(header /usr/include/gmock/gmock.h)
    add_custom_command(OUTPUT ${pch}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/test_pch
      COMMAND sh -c "cd / && \"$@\" > '${pch}.part' && mv '${pch}.part' '${pch}'" pellorn-test-pch
              ${CMAKE_CXX_COMPILER} ${build_flags} ${dir_options} ${gtest_options}
              -fvisibility=hidden -fvisibility-inlines-hidden -std=c++${CMAKE_CXX_STANDARD}
              ${test_options} -x c++-header ${header} -o - -Xclang -fno-pch-timestamp
      DEPENDS ${header}
      COMMENT "Precompiling the GoogleTest and gmock headers for the tests"
      VERBATIM)
    add_custom_target(pellorn_clang_test_pch DEPENDS ${pch})
  endif()
  add_dependencies(${target} pellorn_clang_test_pch)
  target_compile_options(${target} PRIVATE -fPIC -pthread "SHELL:-include-pch ${pch}")
endfunction()

# Options of every test executable (and of the precompiled-header donor,
# whose options they must share).
# Through the precompiled header, g++ 12 no longer treats the standard headers
# as system headers and reports its known false bounds positives inside
# std::string's inlined copies in test code; the sanitizer runs check the
# tests' bounds for real.
# Every build compiles the tests' own sources without optimisation: they are
# most of the code, mostly assertions and set-up, whose run time goes to the
# libraries they drive (which keep the build's optimisation) and the programs
# they start. At -O0 they compile in a third of the time under the sanitizer
# builds, and an application-test batch in 0.78 of its -O2 time under g++.
function(pellorn_test_compile_options target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  endif()
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# Which test executables a build makes (scripts/test picks one per
# configuration, so that each test is compiled once):
#   all          every test executable (the default, and the AddressSanitizer run)
#   plain        only those marked PLAIN, whose tests need the uninstrumented build
#   concurrency  only those holding "Concurrency" suites, each compiled from the
#                sources that hold such suites and the sources without tests
#                (their fixtures and helpers): the ThreadSanitizer run
set(PELLORN_TEST_SET all CACHE STRING "Test executables to build: all, plain or concurrency")
set_property(CACHE PELLORN_TEST_SET PROPERTY STRINGS all plain concurrency)
if(NOT PELLORN_TEST_SET MATCHES "^(all|plain|concurrency)$")
  message(FATAL_ERROR "PELLORN_TEST_SET must be all, plain or concurrency")
endif()

# The test headers that include the generated "test_paths.h", themselves or
# through another such header (file names only), found once per configure.
function(pellorn_test_paths_headers var)
  get_property(known GLOBAL PROPERTY PELLORN_TEST_PATHS_HEADERS SET)
  if(NOT known)
    file(GLOB_RECURSE headers LIST_DIRECTORIES false "${PROJECT_SOURCE_DIR}/*.h")
    list(FILTER headers INCLUDE REGEX "/(tests|testing)/")
    list(FILTER headers EXCLUDE REGEX "^${PROJECT_BINARY_DIR}/")
    set(names test_paths.h)
    set(grown TRUE)
    while(grown)
      set(grown FALSE)
      foreach(header IN LISTS headers)
        get_filename_component(name "${header}" NAME)
        if(name IN_LIST names)
          continue()
        endif()
        pellorn_includes_any("${header}" "${names}" found)
        if(found)
          list(APPEND names ${name})
          set(grown TRUE)
        endif()
      endforeach()
    endwhile()
    set_property(GLOBAL PROPERTY PELLORN_TEST_PATHS_HEADERS ${names})
  endif()
  get_property(names GLOBAL PROPERTY PELLORN_TEST_PATHS_HEADERS)
  set(${var} ${names} PARENT_SCOPE)
endfunction()

# Sets `var` to whether `file` includes (with quotes) a header named in `names`.
function(pellorn_includes_any file names var)
  file(STRINGS "${file}" includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]*/)?([^/\"]+)\".*" "\\2" name "${line}")
    if(name IN_LIST names)
      set(${var} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${var} FALSE PARENT_SCOPE)
endfunction()

# pellorn_test_compile_check(<target> <dropped> <default_sources> <own_pch>)
# Each configuration of scripts/test leaves some test sources out of its
# executables, yet every test source must compile under both compilers, as
# the default build (every test, no sanitizers) compiles them with either.
# The g++ build of the plain set therefore compiles the sources it drops, and
# the clang build under AddressSanitizer those it drops (the ones only the
# plain build runs); a target either build leaves out whole is compiled whole.
# The executables and these checks together make the default build's
# batches (pellorn_test_unity_groups), each source once a configuration, so
# that two definitions of one name in a default batch fail here too. The
# checks are object libraries with <target>'s include folders, definitions
# and options, never linked, whose compiles only parse and check
# (cmake/compile_check.sh); the target compile_checks builds them.
function(pellorn_test_compile_check target dropped default_sources own_pch)
  if(PELLORN_SANITIZE STREQUAL "" AND PELLORN_TEST_SET STREQUAL "plain")
  elseif(PELLORN_SANITIZE STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  else()
    return()
  endif()
  get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
  if(excluded)
    set(check_sources ${default_sources})
  else()
    set(check_sources ${dropped})
  endif()
  if(NOT check_sources)
    return()
  endif()
  set(check ${target}_compile_check)
  add_library(${check} OBJECT EXCLUDE_FROM_ALL ${check_sources})
  # Compiled as the executable's objects are (position-independent for an
  # executable), which the precompiled header was made for.
  set_target_properties(${check} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${check} PRIVATE -fPIE)
  target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_compile_options(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
  # What the target links orders the generated headers before the compiles.
  target_link_libraries(${check} PRIVATE $<TARGET_PROPERTY:${target},LINK_LIBRARIES>)
  get_target_property(mode ${target} UNITY_BUILD_MODE)
  if(NOT mode)
    set(mode BATCH)
  endif()
  set_target_properties(${check} PROPERTIES UNITY_BUILD_BATCH_SIZE ${PELLORN_UNITY_TEST_BATCH}
                                            UNITY_BUILD_MODE ${mode})
  # The compiler parses and checks, without generating code: a third to two
  # thirds of a test batch's time (cmake/compile_check.sh). The compiler
  # cache still serves it.
  set(launcher sh ${PROJECT_SOURCE_DIR}/cmake/compile_check.sh)
  if(PELLORN_CCACHE)
    list(APPEND launcher ${PELLORN_CCACHE})
  endif()
  set_target_properties(${check} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_dependencies(${check} pellorn_clang_test_pch)
  elseif(own_pch)
    pellorn_links_qt(${target} qt)
    if(qt)
      pellorn_qt_check_pch_donor()
      target_precompile_headers(${check} REUSE_FROM pellorn_qt_check_pch)
    else()
      target_precompile_headers(${check} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    endif()
  else()
    target_precompile_headers(${check} REUSE_FROM pellorn_test_pch)
  endif()
  set_property(GLOBAL APPEND PROPERTY PELLORN_COMPILE_CHECKS ${check})
endfunction()

# pellorn_test_unity_groups(<target> <sources> <kinds>)
# The default build's batches of a test executable whose sources the plain
# and the sanitizer builds keep apart: batches of up to
# PELLORN_UNITY_TEST_BATCH consecutive sources of one kind (<kinds>, one per
# source: "plain" tests, "other" tests, "helper" without tests), so that each
# build's executables and compile checks are made of whole default batches.
# The thread-sanitizer build keeps sources of both kinds and batches its own.
function(pellorn_test_unity_groups target sources kinds)
  set(group 0)
  set(count 0)
  set(previous "")
  foreach(source kind IN ZIP_LISTS sources kinds)
    if(NOT kind STREQUAL previous OR count EQUAL PELLORN_UNITY_TEST_BATCH)
      math(EXPR group "${group} + 1")
      set(count 0)
      set(previous ${kind})
    endif()
    math(EXPR count "${count} + 1")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${target}_${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# pellorn_add_gtest(<target> LABEL <label> SOURCES <files...> [PLAIN_SOURCES <files...>]
#                   [LIBS <libs...>] [OWN_PCH] [PLAIN])
# One GoogleTest executable per library. Test suites whose name contains
# "Concurrency" also carry the label "concurrency", so the thread-sanitizer
# run can pick them out.
# PLAIN_SOURCES are test sources whose tests cost a whole program start (a
# headless render, the main window, a process): they run in the plain build
# (label "plain"), where a start costs a fraction of its price under the
# sanitizers, and sanitizer builds leave them out (a source of them holding a
# "Concurrency" suite still joins the thread-sanitizer run). In the plain
# build <target> is made of them and the SOURCES without tests (fixtures and
# helpers); a build of every test without sanitizers makes all of them.
# OWN_PCH gives <target> a precompiled header of its own, for executables whose
# libraries change what the shared one was made with (wxWidgets defines
# _FILE_OFFSET_BITS, which the C library's headers read; Qt compiles its
# generated code position-independent), so g++ would refuse it.
# PLAIN marks tests that hold only without sanitizers (they limit the address
# space, say); they carry the label "plain" and are made only by builds
# without sanitizers.
# A target left out of the build's test set still exists (so the lines that
# configure it need no guard) but is not built by default nor run by ctest.
function(pellorn_add_gtest target)
  cmake_parse_arguments(ARG "OWN_PCH;PLAIN" "LABEL" "SOURCES;PLAIN_SOURCES;LIBS" ${ARGN})
  set(test_regex "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
  set(concurrency_regex "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([A-Za-z0-9_]*Concurrency")
  # Which sources each build keeps: every one when it builds every test
  # without sanitizers; otherwise the thread-sanitizer run keeps those with
  # concurrency suites, the plain run the PLAIN_SOURCES, the other sanitizer
  # builds the SOURCES, and each keeps the sources without tests.
  set(sources "")
  set(path_sources "")
  # What this build leaves out, and every source in the order the default
  # build (every test, no sanitizers) batches them: the compile check below.
  set(dropped "")
  set(default_sources "")
  set(default_path_sources "")
  pellorn_test_paths_headers(paths_headers)
  set(default_kinds "")
  set(default_path_kinds "")
  set(has_plain_tests FALSE)
  set(has_other_tests FALSE)
  set(has_concurrency FALSE)
  set(all_here FALSE)
  if(PELLORN_SANITIZE STREQUAL "" AND PELLORN_TEST_SET STREQUAL "all")
    set(all_here TRUE)
  endif()
  foreach(source IN LISTS ARG_SOURCES ARG_PLAIN_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE)
    set(plain_source ${ARG_PLAIN})
    if(source IN_LIST ARG_PLAIN_SOURCES)
      set(plain_source TRUE)
    endif()
    set(keep TRUE)
    set(kind helper)
    if(EXISTS "${path}")
      file(STRINGS "${path}" concurrency_suite LIMIT_COUNT 1 REGEX "${concurrency_regex}")
      if(concurrency_suite)
        set(has_concurrency TRUE)
      endif()
      file(STRINGS "${path}" any_suite LIMIT_COUNT 1 REGEX "${test_regex}")
      if(any_suite AND plain_source)
        set(kind plain)
        set(has_plain_tests TRUE)
      elseif(any_suite)
        set(kind other)
        set(has_other_tests TRUE)
      endif()
      if(NOT all_here)
        set(wanted FALSE)
        if(PELLORN_TEST_SET STREQUAL "concurrency")
          if(concurrency_suite)
            set(wanted TRUE)
          endif()
        elseif(PELLORN_TEST_SET STREQUAL "plain")
          set(wanted ${plain_source})
        elseif(NOT plain_source)
          set(wanted TRUE)
        endif()
        if(NOT wanted AND any_suite)
          set(keep FALSE)
          list(APPEND dropped "${source}")
        endif()
      endif()
    endif()
    set(reads_paths FALSE)
    if(EXISTS "${path}")
      pellorn_includes_any("${path}" "${paths_headers}" reads_paths)
    endif()
    if(reads_paths)
      list(APPEND default_path_sources "${source}")
      list(APPEND default_path_kinds ${kind})
      if(keep)
        list(APPEND path_sources "${source}")
      endif()
    else()
      list(APPEND default_sources "${source}")
      list(APPEND default_kinds ${kind})
      if(keep)
        list(APPEND sources "${source}")
      endif()
    endif()
  endforeach()
  # Unity batches follow the order of the sources: those reading the
  # build's paths come last, in batches of their own (which keeps the
  # batches the cache already holds).
  list(APPEND sources ${path_sources})
  list(APPEND default_sources ${default_path_sources})
  list(APPEND default_kinds ${default_path_kinds})

  if(ARG_PLAIN_SOURCES AND PELLORN_SANITIZE STREQUAL "" AND PELLORN_TEST_SET STREQUAL "plain")
    set(in_set TRUE)
  elseif(ARG_PLAIN)
    set(in_set FALSE)
    if(PELLORN_SANITIZE STREQUAL "" AND PELLORN_TEST_SET MATCHES "^(all|plain)$")
      set(in_set TRUE)
    endif()
  elseif(PELLORN_TEST_SET STREQUAL "all")
    # An executable of PLAIN_SOURCES alone has no tests under sanitizers.
    set(in_set FALSE)
    if(all_here OR ARG_SOURCES)
      set(in_set TRUE)
    endif()
  elseif(PELLORN_TEST_SET STREQUAL "concurrency")
    set(in_set ${has_concurrency})
  else()
    set(in_set FALSE)
  endif()

  if(in_set)
    add_executable(${target} ${sources})
  else()
    add_executable(${target} EXCLUDE_FROM_ALL ${ARG_SOURCES} ${ARG_PLAIN_SOURCES})
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${PELLORN_UNITY_TEST_BATCH})
  # Program-start tests beside the others: the plain and the sanitizer
  # builds each make part of the default build's batches.
  if(has_plain_tests AND has_other_tests AND NOT PELLORN_TEST_SET STREQUAL "concurrency")
    pellorn_test_unity_groups(${target} "${default_sources}" "${default_kinds}")
  endif()
  # Every test file includes these; precompiled once for all test
  # executables they cost a fraction of the build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    pellorn_clang_test_pch(${target})
  else()
    if(ARG_OWN_PCH)
      target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    else()
      pellorn_test_pch_donor()
      target_precompile_headers(${target} REUSE_FROM pellorn_test_pch)
    endif()
  endif()
  pellorn_test_compile_options(${target})
  pellorn_test_compile_check(${target} "${dropped}" "${default_sources}" "${ARG_OWN_PCH}")
  if(NOT in_set)
    return()
  endif()

  set(plain_run FALSE)
  if(ARG_PLAIN OR (ARG_PLAIN_SOURCES AND PELLORN_TEST_SET STREQUAL "plain"))
    set(plain_run TRUE)
  endif()
  set(labels ${ARG_LABEL})
  if(plain_run)
    list(APPEND labels plain)
  endif()
  # One ctest test per suite, listed when ctest starts (the executable is
  # built by then): see gtest_suites.cmake.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  string(CONCAT content
    "set(gtest_suites_target [==[${target}]==])\n"
    "set(gtest_suites_exe [==[$<TARGET_FILE:${target}>]==])\n"
    "set(gtest_suites_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "set(gtest_suites_list [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])\n"
    "set(gtest_suites_labels [==[${labels}]==])\n"
    "set(gtest_suites_parallel concurrency)\n"
    "set(gtest_suites_shard_size 24)\n"
    "include([==[${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake]==])\n")
  file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  if(has_concurrency)
    set_property(GLOBAL APPEND PROPERTY PELLORN_CONCURRENCY_TARGETS ${target})
  endif()
  if(plain_run)
    set_property(GLOBAL APPEND PROPERTY PELLORN_PLAIN_TARGETS ${target})
  endif()
endfunction()

# pellorn_test_paths(<target> <NAME> <path> [<NAME> <path>...])
# The folders and programs a test target's sources name, as macros of the
# header "test_paths.h" that only those sources include (paths may hold
# generator expressions). Each macro is a `const char*` looked up at run time
# (cmake/testing/test_path_lookup.h) in "<executable>.paths", which the build
# writes beside the executable: the header names no path, so a clone in
# another folder compiles its includers to the same objects and hits the
# compiler cache. Glue a macro to text as `std::string(NAME) + "/x"`.
# Sets cache variable `var` to the folder `subdir` of the project's shared
# data folder (shared/data next to the checkout, or next to a folder above
# it, for checkouts kept a level deeper), warning when it holds no FORMAT.md.
function(pellorn_shared_data var subdir doc)
  set(guess "${PROJECT_SOURCE_DIR}/../shared/data/${subdir}")
  set(parent "${PROJECT_SOURCE_DIR}/..")
  foreach(level RANGE 3)
    if(EXISTS "${parent}/shared/data/${subdir}/FORMAT.md")
      set(guess "${parent}/shared/data/${subdir}")
      break()
    endif()
    set(parent "${parent}/..")
  endforeach()
  get_filename_component(guess "${guess}" ABSOLUTE)
  set(${var} "${guess}" CACHE PATH "${doc}")
  if(NOT EXISTS "${${var}}/FORMAT.md")
    message(WARNING "${var} (${${var}}) holds no ${subdir} data: the tests over real files will fail")
  endif()
endfunction()

function(pellorn_test_paths target)
  get_target_property(names ${target} PELLORN_TEST_PATH_NAMES)
  if(NOT names)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
    target_include_directories(${target} PRIVATE ${dir} ${PROJECT_SOURCE_DIR}/cmake/testing)
    set(prop "$<TARGET_PROPERTY:${target},PELLORN_TEST_PATH_NAMES>")
    file(GENERATE OUTPUT ${dir}/test_paths.h CONTENT
         "// The build's paths named by the tests, looked up at run time.\n#pragma once\n#include \"test_path_lookup.h\"\n$<JOIN:${prop},\n>\n")
    file(GENERATE OUTPUT "$<TARGET_FILE:${target}>.paths" CONTENT
         "$<JOIN:$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},PELLORN_TEST_PATH_VALUES>>,\n>\n")
  endif()
  while(ARGN)
    list(POP_FRONT ARGN name path)
    set_property(TARGET ${target} APPEND PROPERTY PELLORN_TEST_PATH_NAMES
                 "#define ${name} ::pellorn_testing::testPath(\"${name}\")")
    set_property(TARGET ${target} APPEND PROPERTY PELLORN_TEST_PATH_VALUES "${name}\t${path}")
  endwhile()
endfunction()

# Instrumentation of the code a fuzz target drives (coverage and sanitizers),
# so the fuzzer sees into it.
set(PELLORN_FUZZ_INSTRUMENT -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)

# pellorn_add_fuzzer(<target> SOURCES <files...> CORPUS <dir> [DICT <file>]
#                    [KUTILS kelo|crt] [LIBS <libs...>] [ARGS <fuzzer options...>])
# One libFuzzer executable (clang only). Each target is also a test of the
# fuzz build that runs it on its seed corpus and then fuzzes for its share of
# PELLORN_FUZZ_BUDGET (pellorn_share_fuzz_budget); new inputs go to a scratch
# folder in the build tree, never into the sources.
set(PELLORN_FUZZ_BUDGET 240 CACHE STRING "Seconds the fuzz build's tests fuzz in all, shared by the targets")
set(PELLORN_FUZZ_MIN_SECONDS 5 CACHE STRING "Seconds each fuzz target fuzzes at least")
function(pellorn_add_fuzzer target)
  cmake_parse_arguments(ARG "" "CORPUS;DICT;KUTILS" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fuzz)
  if(ARG_KUTILS)
    pellorn_use_kutils(${target} ${ARG_KUTILS})
  endif()
  set_property(GLOBAL APPEND PROPERTY PELLORN_FUZZ_TARGETS ${target})

  set(scratch "${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus")
  # A fixed seed: every run tries the same inputs in the same order, so the
  # test does not pass or fail by chance. Quiet, so that a failure's report
  # is not lost among the lines of inputs found on the way.
  set(args -seed=1 -max_total_time=$<TARGET_PROPERTY:${target},PELLORN_FUZZ_SECONDS> -verbosity=0 -print_final_stats=1 ${ARG_ARGS})
  if(ARG_DICT)
    list(APPEND args -dict=${ARG_DICT})
  endif()
  add_test(NAME fuzz.${target}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                   $<TARGET_FILE:${target}> ${args} ${scratch} ${ARG_CORPUS})
  set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz
                       TIMEOUT 600 FIXTURES_REQUIRED fuzz.${target}.scratch)
  add_test(NAME fuzz.${target}.scratch COMMAND ${CMAKE_COMMAND} -E make_directory ${scratch})
  set_tests_properties(fuzz.${target}.scratch PROPERTIES FIXTURES_SETUP fuzz.${target}.scratch)
endfunction()

# pellorn_share_fuzz_budget()
# Called once every fuzz target exists: each gets an equal share of
# PELLORN_FUZZ_BUDGET (at least PELLORN_FUZZ_MIN_SECONDS), so the fuzz runs'
# cost stays bounded as targets are added.
function(pellorn_share_fuzz_budget)
  get_property(targets GLOBAL PROPERTY PELLORN_FUZZ_TARGETS)
  list(LENGTH targets count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR share "${PELLORN_FUZZ_BUDGET} / ${count}")
  if(share LESS PELLORN_FUZZ_MIN_SECONDS)
    set(share ${PELLORN_FUZZ_MIN_SECONDS})
  endif()
  set_property(TARGET ${targets} PROPERTY PELLORN_FUZZ_SECONDS ${share})
endfunction()
