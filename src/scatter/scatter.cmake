# Scatter, a library above the renderer's: the settings tree of declared
# data objects, the masked engine records, and the scatter object kind's
# property declarations and plug-in bindings.
file(GLOB_RECURSE PELLORN_SCATTER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scatter/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/scatter/*.h)
list(FILTER PELLORN_SCATTER_SOURCES EXCLUDE REGEX "/tests/")
add_library(pellorn_scatter STATIC ${PELLORN_SCATTER_SOURCES})
target_link_libraries(pellorn_scatter PUBLIC pellorn_lib platform_harnel)
# A scatter's copies are worked out on oneTBB's workers before they are placed.
target_link_libraries(pellorn_scatter PRIVATE TBB::tbb)

if(PELLORN_TESTS)
  file(GLOB_RECURSE PELLORN_SCATTER_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scatter/*/tests/*_test.cpp)
  file(GLOB_RECURSE PELLORN_SCATTER_CORE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scatter/*/tests/*core*_test.cpp)
  file(GLOB PELLORN_SCATTER_ENGINE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scatter/engine/tests/*_test.cpp)
  list(REMOVE_ITEM PELLORN_SCATTER_TESTS ${PELLORN_SCATTER_CORE_TESTS} ${PELLORN_SCATTER_ENGINE_TESTS})
  pellorn_add_gtest(pellorn_scatter_tests LABEL scatter OWN_PCH SOURCES ${PELLORN_SCATTER_TESTS} LIBS pellorn_scatter)
  # The bindings are read from the placeholder plug-ins' scatter type, through
  # the converter tests' scene fixture.
  target_include_directories(pellorn_scatter_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/tests
                                                           ${PROJECT_SOURCE_DIR}/src/kldx/convert/tests)
  add_dependencies(pellorn_scatter_tests stub_plugins)
  pellorn_test_paths(pellorn_scatter_tests STUB_PLUGINS_LIBRARY "${PROJECT_BINARY_DIR}/plugins/stub_plugins.so")

  # The engine on its own, with known answers computed once by
  # engine/tests/data/make_known_answers.py.
  pellorn_add_gtest(pellorn_scatter_engine_tests LABEL scatter OWN_PCH SOURCES ${PELLORN_SCATTER_ENGINE_TESTS}
                    LIBS pellorn_scatter)
  pellorn_test_paths(pellorn_scatter_engine_tests SCATTER_KNOWN_ANSWERS
                     "${CMAKE_CURRENT_SOURCE_DIR}/scatter/engine/tests/data/known_answers.txt")

  # The program's hub over a scene file, on the software GPU, with the
  # plug-ins it loads from the folder "plugins" beside the test program.
  pellorn_add_gtest(pellorn_scatter_core_tests LABEL scatter OWN_PCH SOURCES ${PELLORN_SCATTER_CORE_TESTS}
                    LIBS pellorn_scatter pellorn_kldx_core_testing)
  target_include_directories(pellorn_scatter_core_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/tests)
  add_dependencies(pellorn_scatter_core_tests stub_plugins kelo_mtlx_private)
  add_custom_command(TARGET pellorn_scatter_core_tests POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E create_symlink ${PROJECT_BINARY_DIR}/plugins
                             $<TARGET_FILE_DIR:pellorn_scatter_core_tests>/plugins
                     VERBATIM)
  pellorn_test_paths(pellorn_scatter_core_tests SCATTER_SCENE
                     "${CMAKE_CURRENT_SOURCE_DIR}/scatter/hub/tests/data/scatter.klscene" SCATTER_SAMPLE
                     "${PROJECT_SOURCE_DIR}/samples/scatter_boxes.klscene")
endif()
