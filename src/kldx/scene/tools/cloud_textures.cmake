# The sky's cloud and atmosphere resources, made at build time by a tool of
# our own into the build tree; the program's bundle embeds them. The tool
# needs only the gradient-noise table and libpng, not the renderer's library,
# and is optimised whatever the build, so that the step stays short.

find_package(PNG REQUIRED)

add_library(cloud_texture_synthesis OBJECT ${CMAKE_CURRENT_LIST_DIR}/cloud_texture_synthesis.cpp)
target_include_directories(cloud_texture_synthesis PUBLIC ${PROJECT_SOURCE_DIR}/src
                           $<TARGET_PROPERTY:kutils_headers,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(cloud_texture_synthesis PRIVATE -O2)

add_executable(cloud_texture_generator ${CMAKE_CURRENT_LIST_DIR}/cloud_texture_generator.cpp
                                       ${PROJECT_SOURCE_DIR}/src/kldx/tables/noise_table.cpp)
target_compile_options(cloud_texture_generator PRIVATE -O2)
target_link_libraries(cloud_texture_generator PRIVATE cloud_texture_synthesis PNG::PNG Threads::Threads)

# The resources in a folder of their own, with the bundle's list of them.
set(PELLORN_CLOUD_TEXTURE_ROOT ${PROJECT_BINARY_DIR}/generated/cloud_textures)
set(PELLORN_CLOUD_TEXTURE_QRC ${PELLORN_CLOUD_TEXTURE_ROOT}/cloud_textures.qrc)
set(cloud_texture_names cloudShape.raw curl.png weather.png cirrus.png transmittance.raw inscatter.raw
                        irradiance.raw)
set(PELLORN_CLOUD_TEXTURE_FILES)
set(cloud_texture_entries)
foreach(name ${cloud_texture_names})
  list(APPEND PELLORN_CLOUD_TEXTURE_FILES ${PELLORN_CLOUD_TEXTURE_ROOT}/res/cloud_textures/${name})
  # Stored as they are: the tables hardly compress, and unpacking 19 MB would
  # slow the build and every start.
  string(APPEND cloud_texture_entries "  <file compression-algorithm=\"none\">res/cloud_textures/${name}</file>\n")
endforeach()
file(CONFIGURE OUTPUT ${PELLORN_CLOUD_TEXTURE_QRC}
     CONTENT "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource>\n${cloud_texture_entries}</qresource>\n</RCC>\n")
add_custom_command(OUTPUT ${PELLORN_CLOUD_TEXTURE_FILES}
                   COMMAND cloud_texture_generator ${PELLORN_CLOUD_TEXTURE_ROOT}/res/cloud_textures
                   DEPENDS cloud_texture_generator
                   COMMENT "Making the cloud and atmosphere textures"
                   VERBATIM)
add_custom_target(cloud_textures DEPENDS ${PELLORN_CLOUD_TEXTURE_FILES})
