# The application shell (a static library of its own, so the renderer's
# library stays free of the widget toolkit), the program `pellorn` and the
# console wrapper `pellorn_console` beside it.

find_package(Qt6 REQUIRED COMPONENTS Widgets Network)
find_package(Protobuf REQUIRED)

# The telemetry schema, compiled by Debian's protoc: the envelope, its event
# and the program's events. The full runtime, for the text form of the local
# message log and for packing events into `Any`. protoc's output is not ours
# to keep free of warnings.
set(TELEMETRY_PROTO_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/telemetry)
set(TELEMETRY_PROTOS event telemetrics_message tirsel)
set(TELEMETRY_PROTO_SOURCES)
foreach(proto ${TELEMETRY_PROTOS})
  add_custom_command(
    OUTPUT ${TELEMETRY_PROTO_OUT}/${proto}.pb.cc ${TELEMETRY_PROTO_OUT}/${proto}.pb.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TELEMETRY_PROTO_OUT}
    COMMAND protobuf::protoc -I${PROJECT_SOURCE_DIR}/telemetry --cpp_out=${TELEMETRY_PROTO_OUT}
            ${PROJECT_SOURCE_DIR}/telemetry/${proto}.proto
    DEPENDS ${PROJECT_SOURCE_DIR}/telemetry/${proto}.proto protobuf::protoc
    COMMENT "protoc ${proto}.proto")
  set_source_files_properties(${TELEMETRY_PROTO_OUT}/${proto}.pb.cc PROPERTIES COMPILE_OPTIONS "-w")
  list(APPEND TELEMETRY_PROTO_SOURCES ${TELEMETRY_PROTO_OUT}/${proto}.pb.cc)
endforeach()
add_library(telemetry_messages STATIC ${TELEMETRY_PROTO_SOURCES})
target_include_directories(telemetry_messages PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated
                                                     ${CMAKE_CURRENT_BINARY_DIR}/generated/telemetry)
target_link_libraries(telemetry_messages PUBLIC protobuf::libprotobuf)

# The asset-library desktop service's schema (the part the client uses) and
# its gRPC stubs, compiled by Debian's protoc and gRPC plug-in against the
# same protobuf runtime as the telemetry's.
pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++)
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
set(AMBREL_PROTO_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/ambrel)
set(AMBREL_PROTOS application_state_types import_types revision_types tag_types package_types path_types)
set(AMBREL_SERVICE_PROTOS application_state_api import_api packages_api path_api)
set(AMBREL_PROTO_SOURCES)
foreach(proto ${AMBREL_PROTOS} ${AMBREL_SERVICE_PROTOS})
  set(outputs ${AMBREL_PROTO_OUT}/v1beta2/${proto}.pb.cc ${AMBREL_PROTO_OUT}/v1beta2/${proto}.pb.h)
  set(grpc_flags)
  if(proto IN_LIST AMBREL_SERVICE_PROTOS)
    list(APPEND outputs ${AMBREL_PROTO_OUT}/v1beta2/${proto}.grpc.pb.cc ${AMBREL_PROTO_OUT}/v1beta2/${proto}.grpc.pb.h)
    set(grpc_flags --grpc_out=${AMBREL_PROTO_OUT} --plugin=protoc-gen-grpc=${GRPC_CPP_PLUGIN})
    list(APPEND AMBREL_PROTO_SOURCES ${AMBREL_PROTO_OUT}/v1beta2/${proto}.grpc.pb.cc)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${AMBREL_PROTO_OUT}
    COMMAND protobuf::protoc -I${PROJECT_SOURCE_DIR}/src/ambrel --cpp_out=${AMBREL_PROTO_OUT} ${grpc_flags}
            ${PROJECT_SOURCE_DIR}/src/ambrel/v1beta2/${proto}.proto
    DEPENDS ${PROJECT_SOURCE_DIR}/src/ambrel/v1beta2/${proto}.proto protobuf::protoc
    COMMENT "protoc ${proto}.proto")
  list(APPEND AMBREL_PROTO_SOURCES ${AMBREL_PROTO_OUT}/v1beta2/${proto}.pb.cc)
endforeach()
set_source_files_properties(${AMBREL_PROTO_SOURCES} PROPERTIES COMPILE_OPTIONS "-w")
add_library(ambrel_messages STATIC ${AMBREL_PROTO_SOURCES})
target_include_directories(ambrel_messages SYSTEM PUBLIC ${AMBREL_PROTO_OUT})
target_link_libraries(ambrel_messages PUBLIC protobuf::libprotobuf PkgConfig::GRPCPP)

# The application object at the top of app/, its areas in rooms of their own;
# the local services (the command server) serve the application object.
set(PELLORN_APP_ROOMS startup config navigation editing editing/creation editing/placement editing/materials editing/transforms scene imports live_link sessions streaming
                      tracking timeline render render/settings render/offline render/video render/viewport telemetry window)
set(PELLORN_APP_GLOBS ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/app/*.h
                      ${CMAKE_CURRENT_SOURCE_DIR}/services/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/services/*.h)
foreach(room ${PELLORN_APP_ROOMS})
  list(APPEND PELLORN_APP_GLOBS ${CMAKE_CURRENT_SOURCE_DIR}/app/${room}/*.cpp
                                ${CMAKE_CURRENT_SOURCE_DIR}/app/${room}/*.h)
endforeach()
file(GLOB PELLORN_APP_SOURCES CONFIGURE_DEPENDS ${PELLORN_APP_GLOBS})
# The asset browser dock's page is shown by Qt WebEngine, except in the
# sanitized builds: the engine's library trips their checks (a new/delete
# size mismatch inside it; its copies of the standard library's templates,
# which the plug-ins loaded later then call), so there the dock shows the
# page's address.
if(PELLORN_SANITIZE STREQUAL "")
  list(REMOVE_ITEM PELLORN_APP_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app/imports/embedded_browser_absent.cpp)
else()
  list(REMOVE_ITEM PELLORN_APP_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app/imports/embedded_browser_view.cpp)
endif()
# The resources compiled into the program (style sheet, icon) go with the
# library that sets them up.
add_library(pellorn_app STATIC ${PELLORN_APP_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/app/resources/program.qrc)
set_target_properties(pellorn_app PROPERTIES AUTOMOC ON AUTORCC ON)
pellorn_unity_large_batches(pellorn_app)
target_link_libraries(pellorn_app PUBLIC pellorn_gui pellorn_scatter pellorn_lib telemetry_messages ambrel_messages
                                         Qt6::Widgets Qt6::Network)
target_link_libraries(pellorn_app PUBLIC platform_mouse3d)
if(PELLORN_SANITIZE STREQUAL "")
  target_link_libraries(pellorn_app PRIVATE platform_qcefview)
endif()
# The command server's HTTP: Debian builds cpp-httplib as a library of its own.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(pellorn_app PUBLIC PkgConfig::CPP_HTTPLIB)
# The telemetry's content hash: Debian's xxHash.
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
target_link_libraries(pellorn_app PUBLIC PkgConfig::XXHASH)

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

# The program.
add_executable(pellorn ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
set_target_properties(pellorn PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
target_link_libraries(pellorn PRIVATE pellorn_app)
# The console wrapper beside it.
add_executable(pellorn_console ${CMAKE_CURRENT_SOURCE_DIR}/console/pellorn_console.cpp)
set_target_properties(pellorn_console PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
add_dependencies(pellorn_console pellorn)

# Beside the program: the resource bundle pellorn.dat (with the sky's cloud
# textures made at build time), the networking library's folder, the
# agreement texts, the renderer plug-ins' folder, the distributed-rendering
# library the live-link host loads and the sunny environment map of opened
# meshes.
set(bundle_qrc ${CMAKE_CURRENT_SOURCE_DIR}/app/resources/bundle.qrc)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/bin/pellorn.dat
                   COMMAND Qt6::rcc -binary ${bundle_qrc} ${PELLORN_CLOUD_TEXTURE_QRC}
                           -o ${PROJECT_BINARY_DIR}/bin/pellorn.dat
                   DEPENDS ${bundle_qrc} ${CMAKE_CURRENT_SOURCE_DIR}/app/resources/res/icons/message_warning_icon.svg
                           ${PELLORN_CLOUD_TEXTURE_QRC} ${PELLORN_CLOUD_TEXTURE_FILES}
                   VERBATIM)
add_custom_target(pellorn_files DEPENDS ${PROJECT_BINARY_DIR}/bin/pellorn.dat)
add_custom_command(TARGET pellorn_files POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/bin/networking
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/app/resources/EULA.md
                           ${CMAKE_CURRENT_SOURCE_DIR}/app/resources/GCPP.md
                           ${CMAKE_CURRENT_SOURCE_DIR}/app/resources/changelog.txt
                           ${CMAKE_CURRENT_SOURCE_DIR}/app/resources/render_quality_presets.json ${PROJECT_BINARY_DIR}/bin
                   COMMAND ${CMAKE_COMMAND} -E create_symlink ${PROJECT_BINARY_DIR}/plugins
                           ${PROJECT_BINARY_DIR}/bin/plugins
                   COMMAND ${CMAKE_COMMAND} -E create_symlink ${PROJECT_BINARY_DIR}/cameratracking
                           ${PROJECT_BINARY_DIR}/bin/cameratracking
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kelo_dr1> ${PROJECT_BINARY_DIR}/bin
                   COMMAND ${CMAKE_COMMAND} -E copy_directory
                           ${CMAKE_CURRENT_SOURCE_DIR}/app/resources/material_thumbnail_scenes
                           ${PROJECT_BINARY_DIR}/bin/material_thumbnail_scenes
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/bin/samples/scene/Assets
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/samples/scene/Assets/Sunny_field_D.hdr
                           ${PROJECT_BINARY_DIR}/bin/samples/scene/Assets/Sunny_field_D.hdr
                   VERBATIM)
add_dependencies(pellorn_files stub_plugins kelo_mtlx_private kelo_dr1 tracker_plugins cloud_textures)
add_dependencies(pellorn pellorn_files)
# The mesh converter the import offers lies beside the program.
add_dependencies(pellorn ply2klmesh)
