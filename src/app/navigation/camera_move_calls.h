#pragma once
// The application's camera-move members: TirselApp takes them from here, and each hands the call to the
// camera moves (AppCameraMoves).

#include <optional>

#include "app/navigation/app_camera_moves.h"

class CameraMoveCalls {
 public:
  void moveCameraTo(const CameraMoveTarget& target, const CameraSettings& settings, bool animate,
                    bool capToOneSecond, int kind) {
    area.moveCameraTo(target, settings, animate, capToOneSecond, kind);
  }
  void applyCameraInterpolation(const CameraMoveTarget& from, const CameraSettings& fromSettings,
                                const CameraMoveTarget& to, const CameraSettings& toSettings, double t,
                                const std::optional<KUtils::Transform>& transform = std::nullopt) {
    area.applyCameraInterpolation(from, fromSettings, to, toSettings, t, transform);
  }
  void blendCameraSettings(double t, const CameraSettings& from, const CameraSettings& to, bool withFov) {
    area.blendCameraSettings(t, from, to, withFov);
  }
  void recordNavigationMove(const KUtils::Transform& start, float startRoll, double startOrthoWidth) {
    area.recordNavigationMove(start, startRoll, startOrthoWidth);
  }
  void syncCamProps(bool fromLiveLink) { area.syncCamProps(fromLiveLink); }
  void onFrameView() { area.onFrameView(); }
  void onLevelCamera() { area.onLevelCamera(); }
  bool cameraMoving() const { return area.cameraMoving(); }

 protected:
  // Bound to the owner's camera moves before they are made; called only once the owner is.
  explicit CameraMoveCalls(AppCameraMoves& moves) : area(moves) {}
  ~CameraMoveCalls() = default;

 private:
  AppCameraMoves& area;
};
