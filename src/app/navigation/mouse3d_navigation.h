#pragma once
// The 3D mouse flies the render camera: the navigation library reads the
// view, model, selection, pivot and hit from the renderer and the scene
// properties, writes back the camera it computes from the device's motion,
// shows its pivot in the viewport, and runs the program's key commands from
// the device's buttons.

#include <QSize>

#include <functional>
#include <memory>
#include <string_view>

#include "app/navigation/space_mouse_navigating.h"
#include "mouse3d/navigation.h"

class QKeyEvent;
class SceneProps;
class ViewportRendering;

class Mouse3DNavigation final : public mouse3d::Navigation3D, public SpaceMouseNavigating {
 public:
  // What of the device a user used, for the usage record.
  enum class Use { Navigation, Command };

  // The application's side: the render size, the key a command id is bound
  // to (0 for none), its key handler, and where uses are noted.
  struct Host {
    std::function<QSize()> renderSize;
    std::function<int(int commandId)> commandKey;
    std::function<void(const QKeyEvent& event)> keyInput;
    std::function<void(Use use)> used;
  };

  // `device`: where motion comes from; none takes spacenavd's.
  Mouse3DNavigation(ViewportRendering& renderer, SceneProps& sceneProps, Host host,
                    std::unique_ptr<mouse3d::Device> device = nullptr);

  // Opens the connection under the program's profile and exports the
  // commands; false, with the reason logged, when the connection cannot be
  // made (no driver or device).
  bool enable();

  uint32_t readProperty(std::string_view name, mouse3d::Value& value) override;
  uint32_t writeProperty(std::string_view name, const mouse3d::Value& value) override;
  void setNavigationProperty(std::string_view name, double value) override;

  // The ids whose commands the device's buttons can run.
  static bool exportedCommand(int id);

 private:
  void exportCommands();

  ViewportRendering& renderer;
  SceneProps& sceneProps;
  const Host host;
  mouse3d::Point pivot{};
  bool timingSourceWritten = false;
};
