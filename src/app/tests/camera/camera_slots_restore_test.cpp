// A configuration's saved cameras as camera slots: the record's fields,
// keyframe times from seconds back to milliseconds (so a saved slot comes
// back as it was), and the slot of the same name updated in place.
#include <gtest/gtest.h>

#include <QImage>

#include <rapidjson/document.h>

#include "anim/camera_config.h"
#include "app/navigation/camera_slots_restore.h"
#include "app/config/config_save_records.h"
#include "app_fixture.h"
#include "kldx/config/saved_cameras.h"

namespace {

kldx::SavedCameraRecord restoredWalkRecord() {
  kldx::SavedCameraRecord record;
  record.name = KUtils::CharString("Walk");
  record.settings.hfovDeg = 40.0f;
  record.cameraType = 2;
  record.keyframes.push_back({{KUtils::Matrix::identity(), {1, 2, 3}}, 5.0f, 35.0f, 0.0f, 0.0f});
  record.keyframes.push_back({{KUtils::Matrix::identity(), {4, 5, 6}}, 0.0f, 50.0f, 2.0f, 1.25f});
  record.animated = true;
  QImage picture(4, 2, QImage::Format_RGB32);
  picture.fill(Qt::red);
  record.thumbnail = picture;
  record.sceneStateIndex = 3;
  record.resolutionX = 640;
  record.resolutionY = 360;
  record.groupIndex = 1;
  return record;
}

class CameraSlotsRestore : public AppTest {};

}  // namespace

TEST_F(CameraSlotsRestore, ASavedCameraBecomesTheSlotItWasSavedFrom) {
  const kldx::SavedCameraRecord record = restoredWalkRecord();
  CameraConfig slot;
  slot.sceneCamera = 4;
  slot.sceneFileCamera = true;
  restoreCameraSlot(slot, record);
  EXPECT_EQ(slot.objectName(), "Walk");
  EXPECT_FLOAT_EQ(slot.settings.hfovDeg, 40.0f);
  EXPECT_EQ(slot.cameraType, 2);
  ASSERT_EQ(slot.keyframes.size(), 2u);
  EXPECT_FLOAT_EQ(slot.keyframes[1][kCameraKeyframeTime], 1250.0f);
  EXPECT_FLOAT_EQ(slot.keyframes[0][9], 1.0f);
  EXPECT_FLOAT_EQ(slot.keyframes[0][12], 5.0f);
  EXPECT_FLOAT_EQ(slot.keyframes[1][13], 50.0f);
  EXPECT_FLOAT_EQ(slot.keyframes[1][14], 2.0f);
  EXPECT_EQ(slot.thumbnail.size(), QSize(4, 2));
  EXPECT_EQ(slot.sceneStateIndex, 3);
  EXPECT_EQ(slot.resolution, QSize(640, 360));
  EXPECT_EQ(slot.cameraGroupIndex, 1);
  EXPECT_EQ(slot.sceneCamera, -1);
  EXPECT_FALSE(slot.sceneFileCamera);

  // Saved again, it is the record it came from.
  const kldx::SavedCameraRecord saved = savedCameraRecord(slot);
  EXPECT_STREQ(saved.name.ptr(), "Walk");
  ASSERT_EQ(saved.keyframes.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(saved.keyframes[i].transform, record.keyframes[i].transform);
    EXPECT_FLOAT_EQ(saved.keyframes[i].time, record.keyframes[i].time);
    EXPECT_FLOAT_EQ(saved.keyframes[i].focalLength, record.keyframes[i].focalLength);
  }
  EXPECT_TRUE(saved.animated);
  EXPECT_EQ(saved.resolutionX, 640);
  EXPECT_EQ(saved.groupIndex, 1);
}

TEST_F(CameraSlotsRestore, ASavedCameraUpdatesTheSlotOfItsNameAndAnotherBecomesANewSlot) {
  TirselApp& application = makeApp();
  CameraConfig* own = application.addCameraSlot(QStringLiteral("Walk"), 7);
  ASSERT_TRUE(own);
  kldx::SavedCameraRecord other = restoredWalkRecord();
  other.name = KUtils::CharString("Overview");
  application.restoreSavedCameras({restoredWalkRecord(), other});
  ASSERT_EQ(application.cameraNames(), (QStringList{"Walk", "Overview"}));
  // The scene file's slot keeps its tie and takes the saved view.
  EXPECT_EQ(application.cameraSlots()[0], own);
  EXPECT_EQ(own->sceneCamera, 7);
  EXPECT_TRUE(own->sceneFileCamera);
  ASSERT_EQ(own->keyframes.size(), 2u);
  EXPECT_FLOAT_EQ(own->keyframes[1][kCameraKeyframeTime], 1250.0f);
  EXPECT_EQ(own->resolution, QSize(640, 360));
  EXPECT_FALSE(application.cameraSlots()[1]->sceneFileCamera);
}

// A saved camera that names no scene state and no group (an older file)
// comes back linked to neither, not to the first of each.
TEST_F(CameraSlotsRestore, ASavedCameraWithoutSceneStateOrGroupHasNeither) {
  rapidjson::Document json;
  json.Parse(R"({"name": "Old"})");
  ASSERT_TRUE(json.IsObject());
  CameraConfig slot;
  restoreCameraSlot(slot, kldx::cameraConfigFromJSON(json, CameraSettings{}, 1.0f, "cameras[0]"));
  EXPECT_EQ(slot.objectName(), "Old");
  EXPECT_EQ(slot.sceneStateIndex, -1);
  EXPECT_EQ(slot.cameraGroupIndex, -1);
}
