// The application's 3D mouse: its start once the renderer and the window
// exist, its connection made again after each scene load, and the frame
// time the navigation model paces its motion by.

#include "app/navigation/app_mouse3d.h"

#include <chrono>

#include "app/navigation/mouse3d_navigation.h"
#include "app/navigation/space_mouse_navigating.h"
#include "app/telemetry/usage_telemetry.h"
#include "app/tirsel_app.h"
#include "props/app_props.h"

AppMouse3D::AppMouse3D(TirselApp& app_) : app(app_) {}

AppMouse3D::~AppMouse3D() = default;

void AppMouse3D::start() {
  ViewportRendering* renderer = app.viewportRenderer();
  if (!renderer || !app.window()) return;
  Mouse3DNavigation::Host host{
      [this] { return app.interactiveResolution(); },
      [this](int id) {
        const ShortcutBindings& bindings = app.shortcutBindings();
        return id >= 0 && static_cast<size_t>(id) < bindings.size() ? bindings[static_cast<size_t>(id)] : 0;
      },
      [this](const QKeyEvent& event) { app.handleNavigationInput(event); },
      [this](Mouse3DNavigation::Use use) {
        if (!app.appProps().telemetryEnabled()) return;
        if (use == Mouse3DNavigation::Use::Navigation)
          app.usageTelemetry().features().set_space_mouse_navigation(true);
        else
          app.usageTelemetry().features().set_space_mouse_shortcut(true);
      }};
  auto made = std::make_unique<Mouse3DNavigation>(*renderer, app.sceneProps(), std::move(host), std::move(device));
  // Without a driver or device the program runs without it.
  if (!made->enable()) return;
  mouse3d = std::move(made);
  spaceMouse = mouse3d.get();
}

void AppMouse3D::enableAgain() {
  if (!mouse3d) return;
  mouse3d->closeConnection();
  if (mouse3d->enable()) return;
  if (spaceMouse == mouse3d.get()) spaceMouse = nullptr;
  mouse3d.reset();
}

void AppMouse3D::giveFrameTime() {
  if (!spaceMouse) return;
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  if (ms == clockMs) return;
  clockMs = ms;
  spaceMouse->setNavigationProperty("frame.time", static_cast<double>(ms));
}
