#pragma once
// The window's render setup: the dialog made once with the window, opened
// by Tools > High Quality Render on the animation's frames or by a host
// application's request.

#include <memory>

#include "gui/main_window/window_area.h"

class TirselRenderStartDialog;

class WindowRenderSetup : public WindowArea {
 public:
  // Makes the dialog when the application offers render-setup services.
  WindowRenderSetup(WindowShell& window, WindowHost& host, AppProps& props);

  void onRenderSetup();
  void onDialogStartOffline(int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest);
  void onRenderStartCancelled();
  void refreshRenderStartDialog();
  TirselRenderStartDialog* renderStartDialog() const { return renderStart; }
  TirselRenderStartDialog* preparedRenderSetup();

 private:
  bool prepareRenderSetup(int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest = false);

  // Made once with the window, kept while it lives.
  TirselRenderStartDialog* renderStart = nullptr;
};

// The window's render-setup members: TirselMainWindow takes them from here.
class WindowRenderSetupCalls {
 public:
  // Tools > High Quality Render: the render setup on the animation's frames.
  void onRenderSetup() { area->onRenderSetup(); }
  // Prepares and opens the render setup for frames `firstFrame` to
  // `lastFrame` at `fps`; a host application's request hides the queue.
  void onDialogStartOffline(int firstFrame, int lastFrame, double fps, bool fromExternalAppRequest = false) {
    area->onDialogStartOffline(firstFrame, lastFrame, fps, fromExternalAppRequest);
  }
  // The render set-up dialog was cancelled: its pause for an offline render
  // ends.
  void onRenderStartCancelled() { area->onRenderStartCancelled(); }
  // After a configuration was applied: the render setup shows the scene's
  // folder, the render resolution and the viewport's memory.
  void refreshRenderStartDialog() { area->refreshRenderStartDialog(); }
  // The render setup; null when the application offers none.
  TirselRenderStartDialog* renderStartDialog() const { return area->renderStartDialog(); }
  // The render setup prepared as for an opening on the animation's frames,
  // without opening it; null when there is none.
  TirselRenderStartDialog* preparedRenderSetup() { return area->preparedRenderSetup(); }

 protected:
  // The owner's render setup, bound before it is made; called only once it
  // is.
  explicit WindowRenderSetupCalls(const std::unique_ptr<WindowRenderSetup>& setup) : area(setup) {}
  ~WindowRenderSetupCalls() = default;

 private:
  const std::unique_ptr<WindowRenderSetup>& area;
};
