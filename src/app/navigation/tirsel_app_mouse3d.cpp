// The application's 3D mouse: made once the renderer and the window exist,
// kept only while it can be enabled, and enabled again after each scene
// load, which closes its connection first.

#include "app/navigation/mouse3d_navigation.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "props/app_props.h"

void TirselApp::startMouse3D() {
  if (!renderer || !mainWindow) return;
  Mouse3DNavigation::Host host{
      [this] { return interactiveResolution(); },
      [this](int id) {
        const ShortcutBindings& bindings = appViewportInput.bindings();
        return id >= 0 && static_cast<size_t>(id) < bindings.size() ? bindings[static_cast<size_t>(id)] : 0;
      },
      [this](const QKeyEvent& event) { handleNavigationInput(event); },
      [this](Mouse3DNavigation::Use use) {
        if (!props->telemetryEnabled()) return;
        if (use == Mouse3DNavigation::Use::Navigation)
          appTelemetry->usage().features().set_space_mouse_navigation(true);
        else
          appTelemetry->usage().features().set_space_mouse_shortcut(true);
      }};
  auto made = std::make_unique<Mouse3DNavigation>(*renderer, *sceneProperties, std::move(host), std::move(mouse3dDevice));
  // Without a driver or device the program runs without it.
  if (!made->enable()) return;
  mouse3d = std::move(made);
  spaceMouse = mouse3d.get();
}

void TirselApp::enableMouse3DAgain() {
  if (!mouse3d) return;
  mouse3d->closeConnection();
  if (mouse3d->enable()) return;
  if (spaceMouse == mouse3d.get()) spaceMouse = nullptr;
  mouse3d.reset();
}
