// Camera plug-ins grouped per camera and read into camera objects.

#include "kldx/convert/nodes/camera_loading.h"

#include <cmath>
#include <string>
#include <vector>

#include "objects_fixture.h"
#include "render_log_capture.h"
#include "stub_scene_fixture.h"

namespace {

using kldx::CameraPluginGroup;
using kldx::CameraResolution;

// Collects the scene's plug-ins of one type into a table of their own, the form in which the
// grouping takes them.
kldx::PluginPtrTable all(const kldx_test::StubScene& scene, const char* type) {
  kldx::PluginPtrTable out;
  scene.map.getAll(out, type);
  return out;
}

// Lets a missing plug-in be compared as "-", so a failed check prints a readable name instead of
// following a null pointer.
std::string name(const KUtils::KeloPlugin* plugin) { return plugin ? plugin->getPluginName() : "-"; }

class CameraGroupsTest : public kldx_test::StubSceneTest {
 protected:
  std::vector<CameraPluginGroup> group() {
    // The five tables have the same type, so swapped arguments would still compile; their order is
    // what tells the plug-in kinds apart.
    return kldx::groupCameraPlugins(all(*this, "RenderView"), all(*this, "CameraPhysical"),
                                    all(*this, "SettingsCameraDof"), all(*this, "SettingsCamera"),
                                    all(*this, "CameraFilmTransform"));
  }
};

// The lens shares the scene name "Side" with its view. The depth of field has no scene name and
// goes to the main view, which has none either. The settings for "Nobody" must not end up in the
// side view's group.
TEST_F(CameraGroupsTest, PluginsJoinTheViewOfTheirSceneNameAndTheMainViewComesFirst) {
  read(R"({"type": "RenderView", "name": "side", "params": {"dont_affect_settings": 1, "scene_name": "Side"}},
          {"type": "RenderView", "name": "hidden", "params": {"dont_affect_settings": 1}},
          {"type": "RenderView", "name": "main", "params": {"dont_affect_settings": 0}},
          {"type": "CameraPhysical", "name": "lens", "params": {"scene_name": "Side"}},
          {"type": "SettingsCameraDof", "name": "dof", "params": {}},
          {"type": "SettingsCamera", "name": "other", "params": {"scene_name": "Nobody"}})");
  const std::vector<CameraPluginGroup> groups = group();
  // The unnamed view that does not affect the settings makes no group.
  ASSERT_EQ(groups.size(), 2u);
  // The main view is read last of the three but must be group 0, since the loading tests below
  // take the first group as their camera.
  EXPECT_EQ(name(groups[0].view), "main");
  EXPECT_EQ(name(groups[0].dof), "dof");
  EXPECT_EQ(groups[0].physical, nullptr);
  EXPECT_EQ(name(groups[1].view), "side");
  EXPECT_EQ(name(groups[1].physical), "lens");
  // With both a view and a physical camera in the group, the physical camera supplies the name.
  EXPECT_EQ(name(groups[1].namingPlugin()), "lens");
  EXPECT_EQ(groups[1].settings, nullptr);
  EXPECT_EQ(kldx::unnamedCameraGroup(groups), 0u);
}

TEST_F(CameraGroupsTest, ViewsThatNeitherAffectTheSettingsNorHaveANameMakeNoGroup) {
  // The physical camera has no scene name and finds no view to join. It does not open a group by
  // itself, so the result is empty.
  read(R"({"type": "RenderView", "name": "a", "params": {"dont_affect_settings": 1}},
          {"type": "RenderView", "name": "b", "params": {"dont_affect_settings": 1}},
          {"type": "CameraPhysical", "name": "lens", "params": {}})");
  EXPECT_TRUE(group().empty());
}

TEST(CameraResolution, IsBroughtIntoTheUsableRangeKeepingItsAspect) {
  struct Case {
    CameraResolution read;
    CameraResolution usable;
  };
  // 20000 x 10000 shrinks by 16384 / 20000 to 16384 x 8192, and 64 x 32 grows fourfold until its
  // short side is 128. The range wins over the aspect: 100 x 20000 would become 82 x 16384, so its
  // width is raised to 128.
  const Case cases[] = {
      {{20000, 10000}, {16384, 8192}}, {{64, 32}, {256, 128}},     {{100, 20000}, {128, 16384}},
      {{1920, 1080}, {1920, 1080}},    {{32, 64}, {128, 256}},     {{100000, 10}, {16384, 128}},
      {{128, 16384}, {128, 16384}},    {{10, 10}, {128, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.read.width) + " x " + std::to_string(c.read.height));
    const CameraResolution got = kldx::limitCameraResolution(c.read);
    EXPECT_EQ(got.width, c.usable.width);
    EXPECT_EQ(got.height, c.usable.height);
  }
}

TEST(CameraViewFov, PastPiReadsAsSeventyFiveDegreesThenIsHeldToItsRange) {
  // 3.2 lies past pi and is replaced by 75 degrees, 1.3089969 radians. 3.0 is still below pi, so
  // it is held at the upper limit 2.443. Zero and negative angles rise to the lower limit, and NaN
  // is treated like an angle past pi.
  const std::pair<float, float> cases[] = {{3.2f, 1.3089969f}, {3.0f, 2.443f}, {0.0f, 1.75e-5f},
                                           {-1.0f, 1.75e-5f},  {0.9f, 0.9f},   {NAN, 1.3089969f}};
  for (const auto& [read, usable] : cases) EXPECT_FLOAT_EQ(kldx::limitViewFov(read), usable) << read;
}

TEST(CameraApertureDistance, NeedsAFocusBeyondTheFocalLength) {
  // The preset -1 is a value the function would not produce from valid input, so a refused call
  // can be seen to have left the output untouched.
  float distance = -1.0f;
  // 50 mm at one metre per unit is 0.05 units: 0.05 · 2 / 1.95.
  ASSERT_TRUE(kldx::apertureDistance(50.0f, 1.0f, 2.0f, distance));
  EXPECT_FLOAT_EQ(distance, 0.05f * 2.0f / 1.95f);
  // The divisor is focus minus focal length. It is zero at 0.05 and negative for the others, so
  // none of them has a usable distance.
  for (const float focus : {0.05f, 0.01f, 0.0f, -3.0f}) {
    distance = -1.0f;
    EXPECT_FALSE(kldx::apertureDistance(50.0f, 1.0f, focus, distance)) << focus;
    EXPECT_EQ(distance, -1.0f);
  }
}

// One camera object over the object tests' scene, filled from scene text.
class CameraLoadTest : public kldx_test::StubSceneTest {
 protected:
  float number(const kldx::Property* p) const { return p->value().asFloat(); }

  // Groups the read plug-ins and loads group 0 into the camera.
  bool load(float metersPerUnit = 1.0f) {
    // Grouped again at each call, so plug-ins read just before are included. The groups hold
    // pointers to plug-ins of the scene, which the fixture keeps.
    const std::vector<CameraPluginGroup> groups = kldx::groupCameraPlugins(
        all(*this, "RenderView"), all(*this, "CameraPhysical"), all(*this, "SettingsCameraDof"),
        all(*this, "SettingsCamera"), all(*this, "CameraFilmTransform"));
    EXPECT_FALSE(groups.empty());
    // An ASSERT can't be used in a function that returns a value, so the empty case is reported
    // above and left by hand before groups[0] is touched.
    if (groups.empty()) return false;
    kldx::CameraLoadSettings settings;
    settings.metersPerUnit = metersPerUnit;
    settings.output = first("SettingsOutput");
    return kldx::loadCameraGroup(camera, groups[0], settings);
  }

  // Declared before the camera, which is constructed over it and must be destroyed first.
  kldx::testing::FakeScene objects;
  kldx::CameraEx camera{objects, -1};
};

TEST_F(CameraLoadTest, AViewPlacesTheCameraAndLimitsItsLens) {
  // The capture has to exist before loading, because the resolution message is written during it.
  kldx_test::LogCapture log;
  read(R"({"type": "SettingsOutput", "name": "out", "params": {"img_width": 20000, "img_height": 10000}},
          {"type": "RenderView", "name": "view", "params": {"fov": 3.2, "clipping": 1, "clipping_near": 0.5,
            "clipping_far": 1e17, "focalDistance": 7,
            "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 4, 5]}}})");
  // The result tells whether the camera asks to be fitted to the scene, not whether loading
  // succeeded: this perspective view is fully loaded and still gives false.
  EXPECT_FALSE(load());
  EXPECT_EQ(camera.props.baseResolutionWidth->value().asInt(), 16384);
  EXPECT_EQ(camera.props.baseResolutionHeight->value().asInt(), 8192);
  EXPECT_TRUE(camera.ownResolution);
  EXPECT_TRUE(log.contains(
      "Resolution 20000 x 10000 of  is outside the usable resolution range (128-16384). Resolution of 16384 x 8192 "
      "is set instead.\n"));
  EXPECT_FLOAT_EQ(number(camera.props.fov), 1.3089969f);
  // Lens mode 1 works from the field of view. A view without a physical camera uses it, while the
  // physical camera in the next test, with specify_fov off, gives mode 0.
  EXPECT_EQ(camera.props.lensMode->value().asInt(), 1);
  EXPECT_FLOAT_EQ(number(camera.props.film_width), 36.0f);
  EXPECT_TRUE(camera.props.clipping->value().asBool());
  EXPECT_FLOAT_EQ(number(camera.props.clipping_near), 0.5f);
  // The far distance of 1e17 from the scene is not taken over as it stands but raised to 1e27.
  EXPECT_FLOAT_EQ(number(camera.props.clipping_far), 1e27f);
  EXPECT_FLOAT_EQ(number(camera.props.focusDist), 7.0f);
  // The last three of the twelve transform numbers are the camera's position.
  EXPECT_EQ(camera.transform.offset, (KUtils::Vector{3, 4, 5}));
  EXPECT_EQ(camera.props.cameraType->value().asInt(), kldx::CameraType::kPerspective);
}

TEST_F(CameraLoadTest, APhysicalCameraGivesItsApertureInSceneUnits) {
  read(R"({"type": "RenderView", "name": "view", "params": {}},
          {"type": "CameraPhysical", "name": "lens", "params": {"specify_fov": 0, "focal_length": 50, "f_number": 2,
            "specify_focus": 1, "focus_distance": 300, "target_distance": 9, "exposure": 2, "exposure_value": 4.5}})");
  load(0.01f);
  EXPECT_EQ(camera.props.lensMode->value().asInt(), 0);
  // The aperture is the focal length divided by the f-number, 50 / 2 = 25 mm, and at 0.01 m per
  // unit that is 2.5 scene units.
  EXPECT_FLOAT_EQ(number(camera.props.aperture), 2.5f);
  // With specify_focus on, focus_distance is used and the target distance of 9 is passed over.
  EXPECT_FLOAT_EQ(number(camera.props.focusDist), 300.0f);
  EXPECT_FALSE(camera.props.apertureOverride->value().asBool());
  EXPECT_EQ(camera.props.exposureMode->value().asInt(), 2);
  EXPECT_FLOAT_EQ(number(camera.props.exposure_value), 4.5f);
  // 50 mm at 0.01 m per unit is 5 units: 5 · 300 / 295.
  EXPECT_FLOAT_EQ(number(camera.props.apertureDist), 5.0f * 300.0f / 295.0f);
}

TEST_F(CameraLoadTest, AFocusAtTheFocalLengthLeavesTheApertureDistanceAlone) {
  // Two divisions by zero are set up: the f-number is 0, and the focus of 5 equals the focal
  // length, since 50 mm at 0.01 m per unit is 5 units.
  read(R"({"type": "RenderView", "name": "view", "params": {}},
          {"type": "CameraPhysical", "name": "lens", "params": {"specify_fov": 0, "focal_length": 50, "f_number": 0,
            "specify_focus": 1, "focus_distance": 5}})");
  load(0.01f);
  const kldx::Property* aperture = camera.props.aperture;
  // Without a usable f-number there is no aperture to compute, so the property keeps its default.
  EXPECT_FLOAT_EQ(number(aperture), aperture->defaultValue().asFloat());
  EXPECT_TRUE(std::isfinite(number(camera.props.apertureDist)));
  // The formula would give 5 · 5 / 0 here. The refused result is not stored, and the property
  // stays at 10.
  EXPECT_FLOAT_EQ(number(camera.props.apertureDist), 10.0f);
}

TEST_F(CameraLoadTest, DepthOfFieldAndFilmTransformFollowTheView) {
  // None of the three plug-ins has a scene name, so they fall into one group. The post-scale
  // divides the tangent of the half angle and not the angle: for a field of view of 1.0 that gives
  // about 0.533, where halving the angle would give 0.5.
  read(R"({"type": "RenderView", "name": "view", "params": {"fov": 1.0}},
          {"type": "SettingsCameraDof", "name": "dof", "params": {"on": 1, "aperture": 0.3, "rotation": 3.1415927,
            "focal_dist": 12, "sides_on": 1, "sides_num": 7}},
          {"type": "CameraFilmTransform", "name": "film", "params": {"postscale": 2, "transx": 0.5, "transy": -1}})");
  load();
  EXPECT_TRUE(camera.props.enableDof->value().asBool());
  EXPECT_TRUE(camera.props.cameraSidesOn->value().asBool());
  EXPECT_EQ(camera.props.sides_num->value().asInt(), 7);
  EXPECT_FLOAT_EQ(number(camera.props.aperture), 0.3f);
  // The rotation is read in radians and stored in degrees, so pi becomes 180.
  EXPECT_FLOAT_EQ(number(camera.props.blades_rotation), 180.0f);
  EXPECT_FLOAT_EQ(number(camera.props.focusDist), 12.0f);
  // The depth-of-field plug-in gives its aperture directly, 0.3, so the override is on. It stays
  // off when the aperture comes from an f-number.
  EXPECT_TRUE(camera.props.apertureOverride->value().asBool());
  // Field-of-view mode: the post-scale narrows the view.
  EXPECT_FLOAT_EQ(number(camera.props.fov), 2.0f * std::atan(std::tan(0.5f) / 2.0f));
  // Both film shifts change sign and are not multiplied by the post-scale of 2.
  EXPECT_FLOAT_EQ(number(camera.props.horizontal_offset), -0.5f);
  EXPECT_FLOAT_EQ(number(camera.props.vertical_offset), 1.0f);
}

TEST_F(CameraLoadTest, AnOrthographicViewAsksToBeFittedAndMovesAlongItsAxis) {
  read(R"({"type": "RenderView", "name": "view", "params": {"orthographic": 1, "orthographicWidth": 40,
            "ortho_adjust_to_scene": 1}})");
  // True because ortho_adjust_to_scene is set. Loading itself does not fit the camera; the caller
  // does that afterwards, once it knows the scene's bounds.
  ASSERT_TRUE(load(0.01f));
  EXPECT_EQ(camera.props.cameraType->value().asInt(), kldx::CameraType::kOrthographic);
  EXPECT_FLOAT_EQ(number(camera.props.orthoWidth), 40.0f);

  // An empty scene: 1000 metres along the axis, 100000 units at 0.01 m each.
  const KUtils::Vector start = camera.transform.offset;
  // The camera's third matrix column, taken before the move so that the distance is measured along
  // the direction it had at the start.
  const KUtils::Vector axis = camera.transform.m.c2;
  kldx::fitOrthographicToBounds(camera, kldx::BoundingBox{}, 0.01f);
  const KUtils::Vector moved = camera.transform.offset - start;
  // At 100000 units neighbouring floats are about 0.008 apart, so a much tighter tolerance could
  // fail on rounding alone.
  EXPECT_NEAR(moved.x, axis.x * 1e5f, 1e-2f);
  EXPECT_NEAR(moved.y, axis.y * 1e5f, 1e-2f);
  EXPECT_NEAR(moved.z, axis.z * 1e5f, 1e-2f);
}

TEST_F(CameraLoadTest, AFittedCameraStopsWhereItsAxisLeavesTheBox) {
  read(R"({"type": "RenderView", "name": "view", "params": {"orthographic": 1,
            "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}})");
  load();
  struct Case {
    kldx::BoundingBox box;
    float z;  // where the camera ends along its Z axis
  };
  // In the first case the axis enters the box at z = 2 and leaves it at z = 6, and the camera goes
  // to 6. If the axis misses the box or the exit lies behind the camera, it stays at 0.
  const Case cases[] = {
      {{{-1, -1, 2}, {1, 1, 6}}, 6.0f},       // ahead: to the far side
      {{{-1, -1, -4}, {1, 1, 3}}, 3.0f},      // around the camera: to the exit
      {{{5, 5, 2}, {6, 6, 3}}, 0.0f},         // beside the axis: stays
      {{{-1, -1, -9}, {1, 1, -2}}, 0.0f},     // behind: stays
  };
  for (const Case& c : cases) {
    // Fitting moves the camera, so it goes back to the origin before each box; otherwise a case
    // would start where the last one ended.
    camera.setTransform({KUtils::Matrix::identity(), {}}, true);
    kldx::fitOrthographicToBounds(camera, c.box, 1.0f);
    EXPECT_FLOAT_EQ(camera.transform.offset.z, c.z);
    EXPECT_FLOAT_EQ(camera.transform.offset.x, 0.0f);
  }
  // A perspective camera is never moved.
  camera.props.cameraType->setValue(kldx::Variant(kldx::CameraType::kPerspective));
  // An empty box would push an orthographic camera 1000 units along its axis, so staying at 0
  // shows that the camera type is checked first.
  kldx::fitOrthographicToBounds(camera, kldx::BoundingBox{}, 1.0f);
  EXPECT_FLOAT_EQ(camera.transform.offset.z, 0.0f);
}

}  // namespace
