#pragma once
// The headset. Once per rendered frame: a session starts when AppProps
// virtualReality is switched on (1 mono, 2 stereo side by side), follows
// the runtime's events, brings the render settings in line with the
// headset and then moves the camera and hands over the image, and stops
// when the setting goes back to 0 or the runtime ends it. A failed start
// shows why and switches the setting off.

#include <QByteArray>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

#include "gui/main_window/window_host.h"

class AppProps;
class AppTelemetry;
class QWidget;
class SceneProps;
class ViewportRendering;
namespace kldx {
class OpenXRSession;
struct OpenXRFunctions;
}  // namespace kldx

class AppHeadset {
 public:
  // The application's side of the frame step.
  struct Host {
    // Null before the renderer exists.
    std::function<ViewportRendering*()> renderer;
    std::function<void(int filter)> setResolutionFilter;
    // Renders `size` as it is, whatever the filter; false when that was
    // the render size already.
    std::function<bool(QSize size)> setRenderSize;
    // The camera in use goes back to where it was before the session.
    std::function<void()> restoreCamera;
    // A console or headless run prints the failure instead of showing it
    // over `dialogParent`.
    bool printOnly = false;
    std::function<void(const QByteArray& text)> print;
    std::function<QWidget*()> dialogParent;
  };

  AppHeadset(AppProps& props, SceneProps& sceneProps, AppTelemetry& telemetry, Host host);
  ~AppHeadset();
  AppHeadset(const AppHeadset&) = delete;
  AppHeadset& operator=(const AppHeadset&) = delete;

  // The step of one rendered frame.
  void update();
  // True when a headset session runs or a headset answers; its name then
  // goes into the telemetry's hardware record.
  bool probe();
  std::optional<HeadsetStatus> status() const;
  kldx::OpenXRSession* session() const { return xrSession.get(); }
  // The OpenXR functions headset sessions call: the loader's, unless a
  // test gives a runtime of its own (which must outlive the sessions).
  void setRuntime(const kldx::OpenXRFunctions& xr) { xrFunctions = &xr; }

  bool start();
  void stop();
  // The session goes at once, before the renderer whose images its last
  // copies read.
  void closeSession();

 private:
  // Render size, camera and post-processing set as the running session
  // needs them; true when something changed, so that the frame is not
  // handed to the headset.
  bool align(kldx::OpenXRSession& session, int mode);
  void showFailure();

  AppProps& props;
  SceneProps& sceneProps;
  AppTelemetry& telemetry;
  Host host;
  std::unique_ptr<kldx::OpenXRSession> xrSession;
  const kldx::OpenXRFunctions* xrFunctions;
};
