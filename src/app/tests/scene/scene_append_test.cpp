// Appending scene files: the parts taken, where the root goes, the appended
// scenes' records and the new cameras' slots, against a scene double.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/imports/scene_append.h"
#include "append_scene_fakes.h"
#include "log_capture.h"

namespace {

using KUtils::Matrix;
using KUtils::Transform;
using KUtils::Vector;

const Transform kAtOrigin{Matrix::identity(), {}};
const Transform kUnplaced{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}};

TEST(SceneAppendParts, TheImportSwitchesMakeTheMask) {
  EXPECT_EQ(appendPartsMask(true, true, true, true), 15);
  EXPECT_EQ(appendPartsMask(false, false, false, false), 0);
  EXPECT_EQ(appendPartsMask(true, false, true, false), 10);
}

TEST(SceneAppendPlacement, TheBoxsBottomCentreStandsOnThePlacement) {
  const AppendLoadInfo box{0, 7, {-1, 2, 0}, {3, 4, 2}};  // centre (1, 3, 1)
  struct PlacementCase {
    Transform placement;
    bool zUp;
    Vector pivot;
    Transform expected;
  };
  const Matrix quarterTurn{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  for (const PlacementCase& c : {
           PlacementCase{kAtOrigin, false, {}, {Matrix::identity(), {-1, -2, -1}}},
           PlacementCase{kAtOrigin, true, {}, {Matrix::identity(), {-1, -3, 0}}},
           // A zero matrix is the identity; the offset still places.
           PlacementCase{{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {5, 0, 0}}, false, {}, {Matrix::identity(), {4, -2, -1}}},
           // A turned placement keeps the pivot (1, 0, 0) where it turns it.
           PlacementCase{{quarterTurn, {}}, false, {1, 0, 0}, {quarterTurn, {-2, -1, -1}}},
       }) {
    const std::optional<Transform> placed = appendedRootTransform(c.placement, box, false, c.zUp, c.pivot, Matrix::identity());
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, c.expected);
  }
  EXPECT_FALSE(appendedRootTransform(kUnplaced, box, false, false, {}, Matrix::identity()));
  // An asset is placed as given.
  EXPECT_EQ(appendedRootTransform({quarterTurn, {1, 2, 3}}, box, true, false, {1, 0, 0}, Matrix::identity()),
            (Transform{quarterTurn, {1, 2, 3}}));
}

TEST(SceneAppendTest, AUserAppendIsRecordedPlacedSelectedAndItsCamerasGetSlots) {
  RecordingAppendScene scene;
  scene.camerasOfFile = {{8, "Top"}, {9, "Side"}};
  SceneAppend appends(scene);
  ASSERT_TRUE(appends.appendScene("/s/chair.klscene", kAtOrigin, true, false, nullptr));
  EXPECT_EQ(scene.masks, (std::vector<int32_t>{15}));
  EXPECT_TRUE(scene.loads.at(0).loopAnimation);
  EXPECT_FALSE(scene.loads.at(0).deferFinish);
  ASSERT_EQ(appends.appendedScenes().size(), 1u);
  const AppendedSceneEntry& entry = appends.appendedScenes().front();
  EXPECT_STREQ(entry.fileName.ptr(), "/s/chair.klscene");
  EXPECT_EQ(entry.rootId, 40);
  EXPECT_EQ(entry.sceneIndex, 3);
  EXPECT_EQ(entry.partsFlags, 15);
  EXPECT_TRUE(entry.loopAnimation);
  EXPECT_EQ(entry.transform, kAtOrigin);
  EXPECT_EQ(scene.placed.at(40), (Transform{Matrix::identity(), {-1, -2, -1}}));
  // The step knows the cameras the file brought, which its undo takes out
  // of the camera list.
  EXPECT_EQ(scene.steps, (std::vector<std::string>{"tree 40 changed", "select 40", "step 40 camera 8 camera 9",
                                                   "panels", "clock", "slot Top 8", "slot Side 9",
                                                   "group /s/chair.klscene"}));
  // The append's undo step takes its record out, its redo puts it back.
  ASSERT_TRUE(scene.recorded);
  scene.recorded(false);
  EXPECT_TRUE(appends.appendedScenes().empty());
  scene.recorded(true);
  ASSERT_EQ(appends.appendedScenes().size(), 1u);
  EXPECT_STREQ(appends.appendedScenes().front().fileName.ptr(), "/s/chair.klscene");
  EXPECT_EQ(appends.appendedScenes().front().rootId, 40);
}

TEST(SceneAppendTest, AFileWithoutARootIsRecordedButNeitherPlacedNorSelected) {
  RecordingAppendScene scene;
  scene.result.rootId = -1;
  SceneAppend appends(scene);
  ASSERT_TRUE(appends.appendScene("/s/lights.klscene", kAtOrigin, true, true, nullptr));
  EXPECT_TRUE(scene.loads.at(0).deferFinish);
  EXPECT_EQ(appends.appendedScenes().at(0).rootId, -1);
  EXPECT_TRUE(scene.placed.empty());
  EXPECT_EQ(scene.steps, (std::vector<std::string>{"panels", "clock", "group /s/lights.klscene"}));
}

TEST(SceneAppendTest, AFailedAppendLogsAndRecordsNothing) {
  RecordingAppendScene scene;
  scene.parts = 0;  // every switch off: the core takes nothing
  scene.appendSucceeds = false;
  SceneAppend appends(scene);
  const RenderLogCapture log;
  EXPECT_FALSE(appends.appendScene("/s/chair.klscene", kAtOrigin, true, false, nullptr));
  EXPECT_EQ(scene.masks, (std::vector<int32_t>{0}));
  EXPECT_TRUE(appends.appendedScenes().empty());
  EXPECT_TRUE(scene.steps.empty());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Failed to append scene \"/s/chair.klscene\" !\n"}));
}

TEST(SceneAppendTest, ARestoredAppendFillsItsEntryWithItsOwnMaskConfigurationAndLoop) {
  RecordingAppendScene scene;
  SceneAppend appends(scene);
  AppendedSceneEntry entry;
  entry.partsFlags = AppendGeometry | AppendMaterials;
  entry.configFile = KUtils::CharString("/s/chair.pellorn");
  entry.loopAnimation = false;
  ASSERT_TRUE(appends.appendScene("/s/chair.klscene", kUnplaced, false, true, &entry));
  EXPECT_EQ(scene.masks, (std::vector<int32_t>{6}));
  EXPECT_EQ(scene.loads.at(0).configFile, "/s/chair.pellorn");
  EXPECT_FALSE(scene.loads.at(0).loopAnimation);
  EXPECT_EQ(entry.rootId, 40);
  EXPECT_EQ(entry.sceneIndex, 3);
  EXPECT_TRUE(appends.appendedScenes().empty());
  // Unplaced: the root stays where its file puts it; no panels for a restore.
  EXPECT_TRUE(scene.placed.empty());
  EXPECT_EQ(scene.steps, (std::vector<std::string>{"tree 40 changed", "select 40", "clock", "group /s/chair.klscene"}));
  // An entry without a mask takes the switches.
  AppendedSceneEntry bare;
  appends.appendScene("/s/lamp.klscene", kUnplaced, false, false, &bare);
  EXPECT_EQ(scene.masks.back(), 15);
}

}  // namespace
