# Build helpers shared by every library of the project.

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

# pellorn_add_gtest(<target> LABEL <label> SOURCES <files...> [LIBS <libs...>])
# One GoogleTest executable per library. Test suites whose name contains
# "Concurrency" also carry the label "concurrency", so the thread-sanitizer
# run can pick them out.
function(pellorn_add_gtest target)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${target}
    TEST_FILTER "-*Concurrency*.*"
    PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  gtest_discover_tests(${target}
    TEST_FILTER "*Concurrency*.*"
    TEST_LIST ${target}_CONCURRENCY_TESTS
    PROPERTIES TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  # Discovered properties cannot carry a list, so the two labels of the
  # concurrency tests are set by a script that ctest includes after discovery.
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${labels_file}"
    "foreach(t IN LISTS ${target}_CONCURRENCY_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${ARG_LABEL};concurrency\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")

  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE)
    if(EXISTS "${path}")
      file(STRINGS "${path}" concurrency_suite LIMIT_COUNT 1 REGEX "^(TEST|TEST_F|TEST_P)\\([A-Za-z0-9_]*Concurrency")
      if(concurrency_suite)
        set_property(GLOBAL APPEND PROPERTY PELLORN_CONCURRENCY_TARGETS ${target})
        break()
      endif()
    endif()
  endforeach()
endfunction()
