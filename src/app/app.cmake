# The application shell (a static library of its own, so the renderer's
# library stays free of the widget toolkit), the program `pellorn` and the
# console wrapper `pellorn_console` beside it.

find_package(Qt6 REQUIRED COMPONENTS Widgets)

file(GLOB PELLORN_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/app/*.h)
add_library(pellorn_app STATIC ${PELLORN_APP_SOURCES})
set_target_properties(pellorn_app PROPERTIES AUTOMOC ON)
target_link_libraries(pellorn_app PUBLIC pellorn_lib Qt6::Widgets)

# The build's commit, on the one source that prints it.
execute_process(COMMAND git rev-parse --short=8 HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE PELLORN_BUILD_HASH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(PELLORN_BUILD_HASH)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/app/version.cpp PROPERTIES
                              COMPILE_DEFINITIONS PELLORN_BUILD_HASH="${PELLORN_BUILD_HASH}")
endif()

if(PELLORN_TESTS)
  add_subdirectory(app/tests)
endif()
