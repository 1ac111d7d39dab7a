# The main window, its dialogs and the log sink they show: a library of
# their own on the widget toolkit, below the application shell, which
# implements the roles the window calls.

find_package(Qt6 REQUIRED COMPONENTS Widgets Network)
include(${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/widgets.cmake)

file(GLOB PELLORN_GUI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/main_window/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/main_window/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/log/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/log/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/commands/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/commands/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/startup/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/startup/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/files/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/files/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/camera_lister/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/camera_lister/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/object_panels/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/object_panels/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/property_links/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/property_links/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.h ${CMAKE_CURRENT_SOURCE_DIR}/gui/browsers/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/browsers/*.h ${CMAKE_CURRENT_SOURCE_DIR}/gui/timeline/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/timeline/*.h ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/camera/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/camera/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/lights/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/lights/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/render/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/render/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/tools/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/tools/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/status/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/panels/status/*.h)
add_library(pellorn_gui STATIC ${PELLORN_GUI_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/gui/resources/gui.qrc)
set_target_properties(pellorn_gui PROPERTIES AUTOMOC ON AUTORCC ON)
pellorn_unity_large_batches(pellorn_gui)
# The dialogs build apart, leaving the window's unity batches as they are.
file(GLOB PELLORN_GUI_DIALOG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/dialogs/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/dialogs/render/*.cpp)
file(GLOB PELLORN_GUI_DIALOG_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/dialogs/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/dialogs/render/*.h)
set_source_files_properties(${PELLORN_GUI_DIALOG_SOURCES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_sources(pellorn_gui PRIVATE ${PELLORN_GUI_DIALOG_SOURCES} ${PELLORN_GUI_DIALOG_HEADERS})
target_link_libraries(pellorn_gui PUBLIC pellorn_gui_widgets pellorn_lib Qt6::Widgets Qt6::Network)

if(PELLORN_TESTS)
  add_subdirectory(gui/tests)
endif()
