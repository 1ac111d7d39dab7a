/*
 * Pins down four small conversions of scene data: a host name to a number, time scales to frames
 * per unit, an up vector to an axis, and a version text to three numbers. The tests share no
 * state, and each also covers input that gets the fallback result: 0, 24, Unrecognized or an empty
 * optional.
 */
#include "kldx/convert/scene_settings.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using kldx::UpAxis;

TEST(SceneSettingsTest, HostKindsIgnoreLetterCase) {
  struct Case {
    const char* host;
    int32_t kind;
  };
  for (const Case& c : {Case{"3ds Max", 1}, Case{"maya", 2}, Case{"MODO", 3}, Case{"SketchUp", 4},
                        Case{"Sketchup Pro", 4}, Case{"Rhinoceros", 5}, Case{"Revit", 6}, Case{"Cinema 4D", 7},
                        Case{"Houdini", 8}, Case{"blender", 9}, Case{"Unreal", 10}, Case{"Maya 2025", 0},
                        Case{"", 0}, Case{nullptr, 0}}) {
    EXPECT_EQ(kldx::classifyHostKind(c.host), c.kind) << (c.host ? c.host : "null");
  }
}

TEST(SceneSettingsTest, FramesPerUnitFromFramesOrSecondsScale) {
  EXPECT_DOUBLE_EQ(kldx::framesPerUnit(30.0f, 0.5f), 30.0);
  EXPECT_DOUBLE_EQ(kldx::framesPerUnit(-2.0f, 0.5f), -2.0);
  // With no frames scale the seconds scale is inverted: 1 / 0.04 = 25. The tolerance is there
  // because 0.04 is not exact as a float.
  EXPECT_NEAR(kldx::framesPerUnit(0.0f, 0.04f), 25.0, 1e-5);
  EXPECT_DOUBLE_EQ(kldx::framesPerUnit(0.0f, 0.0f), 24.0);
  // A frames scale as small as 1e-7 counts as zero, and a negative seconds scale is not used, so
  // 24 remains.
  EXPECT_DOUBLE_EQ(kldx::framesPerUnit(1e-7f, -1.0f), 24.0);
}

TEST(SceneSettingsTest, UpDirectionIsComparedNormalised) {
  struct Case {
    KUtils::Vector direction;
    UpAxis axis;
  };
  for (const Case& c : {Case{{0, 0, 5}, UpAxis::Z}, Case{{0, 0.5f, 0}, UpAxis::Y},
                        Case{{1, 0, 0}, UpAxis::Unrecognized}, Case{{0, 0, -1}, UpAxis::Unrecognized},
                        Case{{0, 0, 0}, UpAxis::Unrecognized}, Case{{0, 1e-3f, 1}, UpAxis::Unrecognized}}) {
    EXPECT_EQ(kldx::classifyUpDirection(c.direction), c.axis) << c.direction.x << " " << c.direction.y << " "
                                                               << c.direction.z;
  }
}

TEST(SceneSettingsTest, VersionsNeedExactlyThreeParts) {
  EXPECT_EQ(kldx::parseVersionTriple("6.10.2"), (std::array<int32_t, 3>{6, 10, 2}));
  // A part that is not a number reads as 0 and does not reject the text; the number of parts does.
  EXPECT_EQ(kldx::parseVersionTriple("7.x.1"), (std::array<int32_t, 3>{7, 0, 1}));
  for (const char* text : std::initializer_list<const char*>{"6.10", "1.2.3.4", "", "7", nullptr}) {
    EXPECT_EQ(kldx::parseVersionTriple(text), std::nullopt) << (text ? text : "null");
  }
}

}  // namespace
