# The program's widget kit: the dark theme, window bases, value, input,
# colour and display widgets every panel and dialog builds on. It knows
# only the widget toolkit, the utility library, the property value types
# and the Windows stand-ins, nothing of the window.

find_package(Qt6 REQUIRED COMPONENTS Widgets Qml Quick QuickWidgets)

file(GLOB PELLORN_GUI_WIDGETS_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/theme/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/theme/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/windows/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/windows/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/values/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/values/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/colour/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/colour/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/buttons/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/buttons/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/files/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/files/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/layout/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/layout/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/render/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/render/*.h)
# The location picker's map scene and its pin.
add_library(pellorn_gui_widgets STATIC ${PELLORN_GUI_WIDGETS_SOURCES}
                                       ${CMAKE_CURRENT_SOURCE_DIR}/gui/widgets/resources/map.qrc)
set_target_properties(pellorn_gui_widgets PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(pellorn_gui_widgets PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pellorn_gui_widgets PUBLIC Qt6::Widgets kutils_headers PRIVATE platform_win32 Qt6::QuickWidgets)

if(PELLORN_TESTS)
  add_subdirectory(gui/widgets/tests)
endif()
