/*
 * Builds the bar in one pass and returns pointers to what it made, without connecting anything. Qt
 * parents own the objects: the bar belongs to the window, and the actions and the light menu hang
 * below the bar. The returned struct is therefore only a set of references, valid while the bar
 * lives.
 */
#include "gui/panels/tools/creation_tool_bar.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <array>

#include "gui/main_window/main_window_texts.h"

namespace {

constexpr auto kCreatedObjects = withCommonNewObjects(std::array<NewObjectEntry, 1>{{
    {"Create new Water Surface", "create_water_icon.svg", 8},
}});

QAction* creationAction(QObject& parent, const char* text, const char* icon) {
  return newIconAction(parent, text, QStringLiteral(":/res/icons/") + QString::fromLatin1(icon));
}

}  // namespace

CreationToolBarWidgets buildCreationToolBar(QWidget& window) {
  CreationToolBarWidgets built;
  auto* bar = new QToolBar(&window);
  bar->setObjectName(QStringLiteral("bgDark"));
  built.bar = bar;
  for (const NewObjectEntry& object : kCreatedObjects) {
    QAction* action = creationAction(*bar, object.text, object.icon);
    bar->addAction(action);
    // The kind travels beside its action, so a receiver need not work it out from the position in
    // the bar.
    built.objects.emplace_back(action, object.kind);
  }
  built.light = creationAction(*bar, "Create new Light object", "create_light_icon.svg");
  built.lightMenu = new QMenu(bar);
  for (const NewLightShape& shape : kNewLightShapes) {
    QAction* type = creationAction(*built.lightMenu, shape.caption, shape.icon);
    built.lightMenu->addAction(type);
    built.lightTypes.emplace_back(type, shape.request);
  }
  // The button opens and closes the menu itself (the window does), so a
  // click never waits in a menu loop.
  bar->addAction(built.light);
  // The bar creates a button only when the action is added, so this lookup has to follow
  // `addAction`; earlier it would give null.
  built.lightButton = qobject_cast<QToolButton*>(bar->widgetForAction(built.light));
  built.camera = creationAction(*bar, "Create new Camera", "create_camera.svg");
  bar->addAction(built.camera);
  built.sceneState = creationAction(*bar, "Create new scene state", "create_scene_state_icon.svg");
  bar->addAction(built.sceneState);
  return built;
}
