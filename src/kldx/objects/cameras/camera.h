#pragma once
// The camera object: the render camera every frame goes through (id -1) and
// the scene cameras on tree nodes. It keeps the camera's transform, sizes
// and tracking pose beside its forty declared properties, keeps field of
// view and focal length consistent, steers the camera for navigation and
// fills the camera's GPU record.

#include <cstdint>

#include "kldx/camera_editing.h"
#include "camera_lens.h"
#include "camera_record.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class PropertyDescriptionsManager;

// The camera's properties, one pointer per key, as the declarations fill them.
struct CameraProperties {
  Property* baseResolutionWidth = nullptr;
  Property* baseResolutionHeight = nullptr;
  Property* fov = nullptr;
  Property* lensMode = nullptr;
  Property* clipping = nullptr;
  Property* clipping_near = nullptr;
  Property* clipping_far = nullptr;
  Property* f_number = nullptr;
  Property* shutterSpeed = nullptr;
  Property* iso = nullptr;
  Property* exposureMode = nullptr;
  Property* exposure_value = nullptr;
  Property* apertureOverride = nullptr;
  Property* white_balance = nullptr;
  Property* stereoEyeDistance = nullptr;
  Property* panoramicCameraFov = nullptr;
  Property* cumulativeRollAngleDeg = nullptr;
  Property* rollSnapAngleDeg = nullptr;
  Property* cameraType = nullptr;
  Property* enableDof = nullptr;
  Property* cameraSidesOn = nullptr;
  Property* verticalTiltCorrection = nullptr;
  Property* stereoRotationFocusMethod = nullptr;
  Property* stereoTopBottom = nullptr;
  Property* forceTestCodepath = nullptr;
  Property* film_width = nullptr;
  Property* apertureDist = nullptr;
  Property* focal_length = nullptr;
  Property* zoom_factor = nullptr;
  Property* lens_shift = nullptr;
  Property* horizontal_shift = nullptr;
  Property* horizontal_offset = nullptr;
  Property* vertical_offset = nullptr;
  Property* aperture = nullptr;
  Property* focusDist = nullptr;
  Property* center_bias = nullptr;
  Property* sides_num = nullptr;
  Property* blades_rotation = nullptr;
  Property* anisotropy = nullptr;
  Property* orthoWidth = nullptr;
};

// Camera types as `cameraType` holds them.
namespace CameraType {
inline constexpr int32_t kPerspective = 0;
inline constexpr int32_t kCube = 1;
inline constexpr int32_t kStereoCube = 2;
inline constexpr int32_t kSpherical = 3;
inline constexpr int32_t kStereoSpherical = 4;
inline constexpr int32_t kOrthographic = 5;
inline constexpr int32_t kStereo = 6;
}  // namespace CameraType

// The signed roll of a camera transform against the level plane of `up`,
// in degrees: negative when the right vector points below it.
float cameraRollAngle(const KUtils::Transform& transform, const KUtils::Vector& up);

// Declares the camera's properties in the group "Camera" (once per registry).
KUtils::PooledStringRef createCameraPropertyDescs(PropertyDescriptionsManager& manager);

// The camera's data beside its properties.
struct Camera : CameraMembers {
  bool loadedFromScene = false;  // the tree's moves leave such a camera's node alone
  uint8_t tiedObject = 0;        // a camera slot's tied-object flag, written with the slot
  bool sceneFlag = false;
  CameraProperties props;
  bool transformChanged = true;  // the cached vectors are out of date
  int32_t testMode = 0;
  // View 0 centre (x, y), view 1 centre (x, y), view 0 field of view (x, y), view 1 field of view (x, y).
  float headsetViews[8] = {};
  // Columns right, up, back; the view direction is minus the back column.
  KUtils::Transform transform = defaultTransform();
  KUtils::Transform trackedTransform{KUtils::Matrix::identity(), {}};
  KUtils::Transform trackingBaseTransform{KUtils::Matrix::identity(), {}};
  float outputScale = 1.0f;
  KUtils::Vector cachedPosition;
  float invWidth = 0.0f;
  float negInvWidth = 0.0f;
  KUtils::CharString name;
  bool changed = false;  // the active camera changed since the scene copied it

  // 170 units above the ground of a Z-up scene, 500 back, looking along +Y.
  static KUtils::Transform defaultTransform();
};

class CameraEx final : public Camera, public MovableObject, public CameraEditing {
 public:
  // Needs the camera properties declared in the scene's registry.
  CameraEx(ObjectScene& scene, MovableUID id);
  ~CameraEx() override;

  void onPropertyChanged(Property& property) override;

  // Copies the settings and property values that make a camera's view;
  // false when the property lists differ.
  bool copyFrom(const CameraEx& other);
  void setName(const KUtils::CharString& newName);
  // Lens, depth of field and camera type back to their defaults.
  void resetProperties();
  // -1 for either size drops the camera's own base resolution.
  void setBaseResolution(int32_t width, int32_t height);
  void setClipping(bool enabled, float nearDistance, float farDistance) override;
  void syncFovAndFocalLength();
  float getEffectiveFov() const;
  float getEffectiveFovDegrees() const;
  KUtils::Vector getUpAxis() const;
  void setTransform(const KUtils::Transform& newTransform, bool updateTree) override;
  KUtils::Transform currentTransform() const override { return transform; }
  bool keepsNodeOnMoves() const override { return loadedFromScene; }
  void updateDerivedVectors();

  // Navigation, angles in degrees.
  void rotateYawPitch(float yaw, float pitch) override;
  void addRoll(float angle);
  KUtils::Matrix getRollMatrix() const;
  void orbit(float yaw, float pitch) override;
  // Leaves the camera as it is when the target gives no direction or lies
  // straight above or below it.
  void lookAt(const KUtils::Vector& target);
  KUtils::Transform getLevelTransform() const;
  KUtils::Vector getHorizontalRight() const;

  void fillGPURecord(CameraRecord& record);
  bool projectOrthographic(float pixel[2], uint8_t& onScreen, const KUtils::Vector& point) const;
  bool projectPerspective(float pixel[2], uint8_t& onScreen, const KUtils::Vector& point,
                          float* distance = nullptr) const;
  // The cube 6x1 and spherical types and their stereo forms (1 to 4): the
  // pixel whose traced ray sees the point (the first eye's, for the stereo
  // forms); false for a point the view does not hold.
  bool projectPanoramic(float pixel[2], uint8_t& onScreen, const KUtils::Vector& point) const;
  // By the camera's type: orthographic, panoramic (types 1 to 4) or
  // perspective.
  bool projectPoint(const KUtils::Vector& point, float pixel[2], float& depth) const override;

  PropertyList& cameraProperties() override { return PropertyOwner::properties(); }
  CameraMembers& members() override { return *this; }

 private:
  bool isActive() const;
  void markChanged() override;
  CameraLensParams lensParams() const;
  bool rollInSnapZone(float roll) const;
  // Turns the right and up columns by `phi` radians.
  void turn(float phi);
  void removeRoll(KUtils::Matrix& columns) const;
  // Film point of a camera-space point and the on-screen test.
  void toPixel(float x, float y, float pixel[2], uint8_t& onScreen) const;
  // The world-to-camera matrix of the cached vectors.
  KUtils::Matrix worldToCamera() const;
};

}  // namespace kldx
