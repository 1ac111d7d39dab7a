# Mesh files: the mesh cache format, voxels and the mesh file objects, a
# target of their own over the utility library and zlib. Its objects go
# into the main program's library; tests and the fuzz target compile
# against them directly.

find_package(ZLIB REQUIRED)
# Debian's OpenSubdiv CMake files name static libraries the package does not
# ship: the headers and the CPU library are found directly.
find_path(OPENSUBDIV_INCLUDE_DIR opensubdiv/far/topologyRefiner.h REQUIRED)
find_library(OPENSUBDIV_CPU_LIBRARY osdCPU REQUIRED)
file(GLOB PELLORN_MESHFILES_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/meshfiles/*.cpp)
# The Alembic mesh file and its archive tables, over our Alembic reader: the
# mesh file factory makes it for ".abc" files.
file(GLOB PELLORN_ALEMBIC_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/alembic/*.cpp)
list(APPEND PELLORN_MESHFILES_SOURCES ${PELLORN_ALEMBIC_SOURCES})
add_library(pellorn_meshfiles OBJECT ${PELLORN_MESHFILES_SOURCES})
target_include_directories(pellorn_meshfiles PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(pellorn_meshfiles SYSTEM PRIVATE ${OPENSUBDIV_INCLUDE_DIR})
target_link_libraries(pellorn_meshfiles PUBLIC kutils_headers ZLIB::ZLIB ${OPENSUBDIV_CPU_LIBRARY} platform_alembic)

if(PELLORN_TESTS)
  add_subdirectory(meshfiles/tests)
  add_subdirectory(alembic/tests)
endif()
if(PELLORN_FUZZ)
  # Instrumented for the fuzz targets, which link these objects.
  target_compile_options(pellorn_meshfiles PRIVATE ${PELLORN_FUZZ_INSTRUMENT})
  add_subdirectory(meshfiles/fuzz)
  add_subdirectory(alembic/fuzz)
endif()
