// Storing and restoring the camera settings cache against a camera whose
// "Camera" properties record every value set.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kldx/camera_editing.h"
#include "kldx/hub/core/camera_settings_cache.h"
#include "kldx/options/option_values.h"
#include "kldx/objects/cameras/walk_navigation.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {
namespace {

constexpr float kPi = 3.1415927f;

// Notes the key of each property notification. The tests expect unchanged settings to show up here
// too, so an entry means that a value was set, not that it became different.
class SetRecorder final : public PropertyObserver {
 public:
  // Keys are appended in the order of the calls and repeats are kept, which lets a test check
  // which property was set first.
  void onPropertyChanged(Property& property) override { keys.emplace_back(property.desc().key.ptr()); }
  bool wasSet(const std::string& key) const { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

  std::vector<std::string> keys;
};

// Clipping reaches the camera through setClipping and not through the property list, so its calls
// are recorded apart from the keys.
struct ClippingCall {
  bool on;
  float nearDistance;
  float farDistance;
};

class FakeCamera final : public CameraEditing {
 public:
  // Registers the properties with their starting values, creates them in the owner, and attaches
  // the recorder last, so that building the camera is not taken for a change.
  FakeCamera() {
    PropertyDescriptionsManager::NewPropertyContext context{manager_.newGroup("Camera"), 0, 0};
    const auto number = [&](const char* key, float v) { manager_.newProperty(context, -1, key, floatValue(v), nullptr); };
    const auto integer = [&](const char* key, int32_t v) { manager_.newProperty(context, -1, key, intValue(v), nullptr); };
    const auto flag = [&](const char* key, bool v) { manager_.newProperty(context, -1, key, boolValue(v), nullptr); };
    // The property holds radians, while the cache holds degrees: 45 degrees is about 0.785 here.
    number("fov", 45.0f * kPi / 180.0f);
    integer("lensMode", 0);
    flag("clipping", false);
    number("clipping_near", 0.0f);
    number("clipping_far", 1e27f);
    number("f_number", 8.0f);
    number("shutterSpeed", 125.0f);
    number("iso", 100.0f);
    integer("exposureMode", 1);
    number("exposure_value", 0.0f);
    flag("apertureOverride", false);
    manager_.newProperty(context, -1, "white_balance", colourValue(1, 1, 1), nullptr);
    flag("enableDof", true);
    flag("cameraSidesOn", false);
    flag("verticalTiltCorrection", false);
    number("film_width", 36.0f);
    number("apertureDist", 0.0f);
    number("focal_length", 50.0f);
    number("zoom_factor", 1.0f);
    number("lens_shift", 0.0f);
    number("horizontal_shift", 0.0f);
    number("horizontal_offset", 0.0f);
    number("vertical_offset", 0.0f);
    number("aperture", 0.0f);
    number("focusDist", 200.0f);
    number("center_bias", 0.0f);
    integer("sides_num", 6);
    number("blades_rotation", 0.0f);
    number("anisotropy", 0.0f);
    number("orthoWidth", 1.0f);
    manager_.createProperties(context.group, owner_.properties(), nullptr);
    owner_.addObserver(&recorder);
  }
  ~FakeCamera() { owner_.removeObserver(&recorder); }

  void setTransform(const KUtils::Transform&, bool) override {}
  PropertyList& cameraProperties() override { return owner_.properties(); }
  CameraMembers& members() override { return cameraMembers; }
  void setClipping(bool on, float nearDistance, float farDistance) override {
    clipping.push_back({on, nearDistance, farDistance});
  }
  KUtils::Transform currentTransform() const override { return {KUtils::Matrix::identity(), {}}; }
  void orbit(float, float) override {}
  void rotateYawPitch(float, float) override {}
  void markChanged() override {}
  bool projectPoint(const KUtils::Vector&, float[2], float&) const override { return false; }

  // The result of find is used unchecked, so the key must be one that the constructor registered.
  float number(const char* key) { return owner_.properties().find(key)->value().asFloat(); }
  void set(const char* key, const Variant& v) { owner_.properties().find(key)->setValue(v); }

  SetRecorder recorder;
  CameraMembers cameraMembers;
  std::vector<ClippingCall> clipping;

 private:
  // Declared before owner_ and therefore destroyed after it, so the descriptions outlast the
  // properties made from them.
  PropertyDescriptionsManager manager_;
  PropertyOwner owner_;
};

class CameraCache : public testing::Test {
 protected:
  // Returns the fixture's own cache, so a test may change a field on the returned reference or on
  // `cache` with the same effect.
  CameraSettingsCache& store() { return storeCameraSettings(cache, camera, navigation, gizmo); }
  bool restore() {
    // Drops keys left by the test's own set calls, so wasSet speaks only of this restore. The
    // clipping calls are not cleared.
    camera.recorder.keys.clear();
    return restoreCameraSettings(cache, camera, navigation, gizmo);
  }

  FakeCamera camera;
  WalkNavigation navigation;
  GizmoSettings gizmo;
  CameraSettingsCache cache;
};

// The exposure settings and the field of view are written only when they differ from the camera's,
// and the result tells whether the exposure changed. With nothing edited none is written and the
// result is false. `pending` goes to 1 on store and back to 0 on restore.
TEST_F(CameraCache, StoreThenRestoreLeavesTheExposureAlone) {
  CameraSettingsCache& stored = store();
  EXPECT_EQ(&stored, &cache);
  EXPECT_EQ(cache.pending, 1);
  EXPECT_NEAR(cache.fieldOfViewDeg, 45.0f, 1e-4);
  EXPECT_FALSE(restore());
  EXPECT_EQ(cache.pending, 0);
  for (const char* key : {"f_number", "shutterSpeed", "iso", "exposureMode", "exposure_value", "apertureOverride",
                          "white_balance", "fov"}) {
    EXPECT_FALSE(camera.recorder.wasSet(key)) << key;
  }
  // These settings are written on every restore, even with the value the camera already has.
  for (const char* key : {"anisotropy", "center_bias", "enableDof", "focusDist", "sides_num", "cameraSidesOn",
                          "blades_rotation", "orthoWidth", "film_width", "zoom_factor", "verticalTiltCorrection",
                          "lens_shift", "horizontal_shift", "vertical_offset", "horizontal_offset", "lensMode",
                          "focal_length", "apertureDist", "aperture"}) {
    EXPECT_TRUE(camera.recorder.wasSet(key)) << key;
  }
  EXPECT_EQ(camera.recorder.keys.front(), "anisotropy");
  ASSERT_EQ(camera.clipping.size(), 1u);
  EXPECT_FALSE(camera.clipping[0].on);
  EXPECT_EQ(camera.clipping[0].farDistance, 1e27f);
}

TEST_F(CameraCache, ChangedExposureIsSetAndReported) {
  store().fNumber = 4.0f;
  // One differing component is enough for the whole white balance to be set again.
  cache.whiteBalance[2] = 0.5f;
  EXPECT_TRUE(restore());
  EXPECT_EQ(camera.number("f_number"), 4.0f);
  EXPECT_TRUE(camera.recorder.wasSet("white_balance"));
  EXPECT_FALSE(camera.recorder.wasSet("iso"));
}

// One thin-lens case: the cache fields to write, then the property to read back and its value.
// Focal length and aperture size are in millimetres, ten of which make one unit of focus distance
// and of the results here.
struct ApertureCase {
  const char* name;
  float focalLength;
  float fNumber;
  int32_t apertureOverride;
  float apertureSizeMM;
  float focusDistance;
  const char* key;
  float expected;
};

class Aperture : public CameraCache, public testing::WithParamInterface<ApertureCase> {};

TEST_P(Aperture, FollowsTheThinLens) {
  const ApertureCase& c = GetParam();
  // No case computes -1, so finding it afterwards shows that a guard left the property alone.
  camera.set("aperture", floatValue(-1.0f));
  camera.set("apertureDist", floatValue(-1.0f));
  // Storing comes before the edits because it copies the camera's settings over the cache.
  store();
  cache.focalLength = c.focalLength;
  cache.fNumber = c.fNumber;
  cache.apertureOverride = c.apertureOverride;
  cache.apertureSizeMM = c.apertureSizeMM;
  cache.focusDistance = c.focusDistance;
  restore();
  EXPECT_NEAR(camera.number(c.key), c.expected, 1e-5);
}

// From the f-number: 50 / 8 = 6.25 mm, which is 0.625. An override of 10 mm gives 1.0 directly.
// The image distance is f * d / (d - f) with f = 5 and d = 200, so 1000 / 195, about 5.128. At d =
// 5 the divisor would be zero and the old value stays.
INSTANTIATE_TEST_SUITE_P(
    Lens, Aperture,
    testing::Values(ApertureCase{"FromFNumber", 50, 8, 0, 0, 200, "aperture", 0.625f},
                    ApertureCase{"Override", 50, 8, 1, 10, 200, "aperture", 1.0f},
                    ApertureCase{"ImageDistance", 50, 8, 0, 0, 200, "apertureDist", 5.0f * 200.0f / 195.0f},
                    // Guards: no f-number, or a focus inside the focal length.
                    ApertureCase{"ZeroFNumberKeepsAperture", 50, 0, 0, 0, 200, "aperture", -1.0f},
                    ApertureCase{"FocusAtFocalLengthKeepsImageDistance", 50, 8, 0, 0, 5, "apertureDist", -1.0f},
                    ApertureCase{"OverrideNeedsNoFNumber", 50, 0, 1, 20, 200, "aperture", 2.0f}),
    [](const testing::TestParamInfo<ApertureCase>& info) { return std::string(info.param.name); });

TEST_F(CameraCache, AnOverriddenApertureSurvivesARestoreOfAnotherSetting) {
  // A camera whose aperture differs from the size another camera left.
  camera.cameraMembers.metersScale = 0.01f;
  camera.set("apertureOverride", boolValue(true));
  camera.set("aperture", floatValue(1.5f));
  // A stale size: 10 mm would come back as an aperture of 1.0. Storing has to replace it with the
  // size behind the camera's own 1.5, which is 15 mm at this scale.
  cache.apertureSizeMM = 10.0f;
  store().orthoWidth = 7.0f;
  restore();
  EXPECT_NEAR(camera.number("aperture"), 1.5f, 1e-6);
  EXPECT_EQ(camera.number("orthoWidth"), 7.0f);
}

// While a tracked field of view is in use, store takes its 40 degrees instead of the property's
// 45. Restore must not push that value into the property, although the two differ. Active tracking
// alone is not enough: with useTrackedFov off the property counts again.
TEST_F(CameraCache, TrackedFieldOfViewWins) {
  camera.cameraMembers.trackingActive = true;
  camera.cameraMembers.useTrackedFov = true;
  camera.cameraMembers.trackedFovDeg = 40.0f;
  EXPECT_EQ(store().fieldOfViewDeg, 40.0f);
  restore();
  EXPECT_FALSE(camera.recorder.wasSet("fov"));
  EXPECT_NEAR(camera.number("fov"), 45.0f * kPi / 180.0f, 1e-6);

  camera.cameraMembers.useTrackedFov = false;
  EXPECT_NEAR(store().fieldOfViewDeg, 45.0f, 1e-4);
}

TEST_F(CameraCache, NewFieldOfViewIsSetInRadians) {
  // 60 degrees must arrive as about 1.0472 radians; writing the cached number unconverted would
  // fail by far.
  store().fieldOfViewDeg = 60.0f;
  restore();
  EXPECT_NEAR(camera.number("fov"), 60.0f * kPi / 180.0f, 1e-6);
}

// With physicalSettings off at the time of the store, restore touches neither the properties nor
// the clipping and reports no exposure change, even though the f-number was edited. Navigation and
// gizmo settings are still written.
TEST_F(CameraCache, ClearApplyByteLeavesTheCameraButWritesTheRest) {
  camera.cameraMembers.physicalSettings = false;
  store();
  cache.fNumber = 2.0f;
  cache.gravity = 3.0f;
  cache.gizmo.tool = 7;
  EXPECT_FALSE(restore());
  EXPECT_TRUE(camera.recorder.keys.empty());
  EXPECT_TRUE(camera.clipping.empty());
  EXPECT_FALSE(camera.cameraMembers.physicalSettings);
  EXPECT_EQ(navigation.gravity, 3.0f);
  EXPECT_EQ(gizmo.tool, 7);
}

// Gravity and speed are copied without raising navigationChanged. The avatar height counts by its
// value and not by being written: 1.8 leaves the flag at 0, 1.5 raises it to 1.
TEST_F(CameraCache, NavigationChangedOnlyByCollisionsHeightOrTolerance) {
  store().gravity = 1.62f;
  cache.moveSpeed = 5.0f;
  restore();
  EXPECT_EQ(navigation.gravity, 1.62f);
  EXPECT_EQ(navigation.moveSpeed, 5.0f);
  EXPECT_EQ(navigation.navigationChanged, 0);
  store().avatarHeight = 1.8f;
  restore();
  EXPECT_EQ(navigation.navigationChanged, 0);
  store().avatarHeight = 1.5f;
  restore();
  EXPECT_EQ(navigation.avatarHeight, 1.5f);
  EXPECT_EQ(navigation.navigationChanged, 1);
}

// Store takes the gizmo's general fields, so tool 9 becomes 0, but leaves the snapping fields of
// the cache as the caller had them. The gizmo's own translation snapping is therefore not picked
// up, and the restore that follows switches it off by writing the whole cached record back.
TEST_F(CameraCache, StoreKeepsTheCallersSnapping) {
  cache.gizmo.snapVertexEnabled = 1;
  cache.gizmo.snapScaleEnabled = 1;
  cache.gizmo.snapRotationValue = 15.0f;
  cache.gizmo.tool = 9;
  gizmo.overlayMode = 2;
  gizmo.snapTranslationEnabled = 1;
  gizmo.snapTranslationValue = 0.5f;
  gizmo.highlightColorB[0] = 0.75f;
  store();
  EXPECT_EQ(cache.gizmo.overlayMode, 2);
  EXPECT_EQ(cache.gizmo.tool, 0);
  EXPECT_EQ(cache.gizmo.highlightColorB[0], 0.75f);
  EXPECT_EQ(cache.gizmo.snapVertexEnabled, 1);
  EXPECT_EQ(cache.gizmo.snapScaleEnabled, 1);
  EXPECT_EQ(cache.gizmo.snapTranslationEnabled, 0);
  EXPECT_EQ(cache.gizmo.snapRotationValue, 15.0f);
  EXPECT_EQ(cache.gizmo.snapTranslationValue, 0.0f);
  restore();
  EXPECT_EQ(gizmo, cache.gizmo);
}

TEST(GizmoSettingsRecord, HasTheCoresDefaults) {
  const GizmoSettings g;
  EXPECT_EQ(g.tool, 0);
  EXPECT_EQ(g.overlayMode, -1);
  EXPECT_EQ(g.displayFlags, (std::array<uint8_t, 4>{1, 1, 0, 1}));
  // The seven switches are checked through their sum: a single one set to 1 by default would make
  // it 1.
  EXPECT_EQ(g.localSpace + g.keepHighlightWhileDragging + g.useSelectionCenter + g.snapVertexEnabled +
                g.snapTranslationEnabled + g.snapRotationEnabled + g.snapScaleEnabled,
            0);
  EXPECT_EQ(g.highlightColorA, (std::array<float, 4>{0.0f, 1.0f, 1.0f, 0.25f}));
  EXPECT_EQ(g.highlightColorB, (std::array<float, 4>{0.0f, 1.0f, 0.0f, 0.25f}));
}

}  // namespace
}  // namespace kldx
