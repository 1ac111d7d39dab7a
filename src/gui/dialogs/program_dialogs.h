#pragma once
// The dialogs the window's menus open that the application fills: the
// scene statistics and the render devices. Made before the window, they
// become its children once it exists.

#include <memory>

#include "gui/dialogs/render/render_devices_dialog.h"
#include "gui/dialogs/scene_stats_dialog.h"
#include "gui/main_window/window_dialogs.h"

class ProgramWindowDialogs final : public WindowDialogs {
 public:
  ProgramWindowDialogs();
  ~ProgramWindowDialogs() override;

  QDialog* dialog(WindowDialog which) override;
  void setLastRenderText(const QString& text) override;

  // The window the dialogs stand over.
  void attachTo(QWidget* window);

  TirselSceneStatsDialog& sceneStats() { return *stats; }
  TirselDevicesDialog& devices() { return *renderDevices; }

 private:
  std::unique_ptr<TirselSceneStatsDialog> stats;
  std::unique_ptr<TirselDevicesDialog> renderDevices;
};
