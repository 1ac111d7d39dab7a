# The layout tables of the shading node types, generated from data/ at build
# time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(PELLORN_SHADING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/kldx/shading)
set(PELLORN_SHADING_TABLES ${PELLORN_SHADING_DIR}/data/node_types.tsv ${PELLORN_SHADING_DIR}/data/node_inputs.tsv
                           ${PELLORN_SHADING_DIR}/data/node_outputs.tsv)
set(PELLORN_SHADING_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated/shading/shading_node_tables.cpp)
add_custom_command(
  OUTPUT ${PELLORN_SHADING_GENERATED}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated/shading
  COMMAND Python3::Interpreter ${PELLORN_SHADING_DIR}/generate_node_tables.py ${PELLORN_SHADING_TABLES}
          ${PELLORN_SHADING_GENERATED}
  DEPENDS ${PELLORN_SHADING_DIR}/generate_node_tables.py ${PROJECT_SOURCE_DIR}/plugins/table_text.py
          ${PELLORN_SHADING_TABLES}
  COMMENT "Generating the shading node tables"
  VERBATIM)
target_sources(pellorn_lib PRIVATE ${PELLORN_SHADING_GENERATED})
# The ocean height field's FFTs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
target_link_libraries(pellorn_lib PRIVATE PkgConfig::KISSFFT)
