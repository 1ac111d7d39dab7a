// The render core as the headset session sees it: its render camera, the
// move speed of its cached camera settings, its presented image and the
// depth it renders for the headset.
#include "openxr_headset_rendering.h"
#include "kldx/hub/core/tirsel_core.h"

namespace kldx {
namespace {

// Adapts the render core to the interface the headset session works through. Reads fall back to
// fixed values while there is no scene or render camera, and camera writes are then dropped.
// Moving or turning the camera also resets the core's accumulation, so samples taken from the old
// view do not mix with the new one.
constexpr uint32_t kHeadsetCameraChanged = 2;

class CoreHeadsetRendering final : public HeadsetRendering {
 public:
  explicit CoreHeadsetRendering(TirselCore& core) : core_(core) {}

  KUtils::Transform cameraTransform() const override {
    const CameraEditing* c = camera();
    return c ? c->currentTransform() : KUtils::Transform{KUtils::Matrix::identity(), {}};
  }
  void setCameraTransform(const KUtils::Transform& transform) override {
    CameraEditing* c = camera();
    if (!c) return;
    c->setTransform(transform, true);
    core_.resetAccumulation(kHeadsetCameraChanged, true, false);
  }
  void turnCamera(float degrees) override {
    CameraEditing* c = camera();
    if (!c) return;
    c->rotateYawPitch(degrees, 0.0f);
    core_.resetAccumulation(kHeadsetCameraChanged, true, false);
  }
  void setRollAngle(float degrees) override { core_.setRollAngle(degrees); }
  void setStereoLenses(const std::array<StereoEyeLens, 2>& eyes) override {
    if (CameraEditing* c = camera()) c->members().stereoLenses = eyes;
  }
  // Without a camera the scene counts as Z-up, and one unit as 0.01 metres below.
  bool zUp() const override {
    CameraEditing* c = camera();
    return !c || c->members().upAxisZ == 1;
  }
  float metersPerUnit() const override {
    CameraEditing* c = camera();
    return c ? c->members().metersScale : 0.01f;
  }
  float moveSpeed() const override { return core_.cachedCameraSettings.moveSpeed; }
  ID3D12Resource* displayImage() override { return core_.postProcess ? core_.postProcess->finalImage() : nullptr; }
  ID3D12Resource* depthBuffer() override {
    return core_.outputs.output(0, core_.activeOutputSet, static_cast<uint32_t>(OutputType::KLDepth));
  }
  int32_t renderWidth() const override { return core_.renderWidth; }
  int32_t renderHeight() const override { return core_.renderHeight; }

 private:
  // Looked up on every call rather than stored, so a replaced scene or camera is picked up at
  // once.
  CameraEditing* camera() const { return core_.scene ? core_.scene->renderCamera() : nullptr; }

  // Held by reference: the core has to outlive this object.
  TirselCore& core_;
};

}  // namespace

std::unique_ptr<HeadsetRendering> coreHeadsetRendering(TirselCore& core) {
  return std::make_unique<CoreHeadsetRendering>(core);
}

}  // namespace kldx
