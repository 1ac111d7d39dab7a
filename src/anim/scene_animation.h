#pragma once
// The scene track's animation: the loaded scene's own animation, which may
// drive one of the scene's cameras and plays the parts its flags choose.

#include <QString>

#include <cstdint>
#include <vector>

#include "anim/animation.h"
#include "kldx/movable_uid.h"

class SceneAnimation : public Animation {
  Q_OBJECT

 public:
  // Bits of `useFlags`; bits 4 to 7 are set by default and mean nothing.
  static constexpr int32_t UseCamera = 1 << 0;
  static constexpr int32_t UseLights = 1 << 1;
  static constexpr int32_t UseObjects = 1 << 2;
  static constexpr int32_t UseMaterialsAndTextures = 1 << 3;
  static constexpr int32_t UseFrameInterpolation = 1 << 8;
  static constexpr int32_t DefaultUseFlags = 511;
  // No camera chosen.
  static constexpr kldx::MovableUID UnsetCamera = -2;

  struct Camera {
    kldx::MovableUID id = UnsetCamera;
    QString name;
  };

  Q_INVOKABLE explicit SceneAnimation(QObject* parent = nullptr);

  // Default flags, no cameras, no camera chosen, no trims, an empty span.
  void reset() override;

  kldx::MovableUID usedCamUID() const { return usedCamera; }
  void setUsedCamUID(kldx::MovableUID uid);

  // The cameras the animation may drive: the scene's original camera
  // first, then every camera object.
  std::vector<Camera> cameras;
  int32_t useFlags = DefaultUseFlags;

 Q_SIGNALS:
  void usedCamUIDChanged(kldx::MovableUID newUID);

 private:
  kldx::MovableUID usedCamera = UnsetCamera;
};

Q_DECLARE_METATYPE(SceneAnimation*)
