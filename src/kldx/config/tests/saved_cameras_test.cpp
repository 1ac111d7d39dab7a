/*
 * Sends saved cameras and camera groups through the config saver, the loader or both, and checks
 * the records or the JSON text that comes out. richCamera() builds the input for the tests that
 * save, while the others hand the loader a JSON text through parsed() or loadedCameras(). Groups
 * come back through a listing callback, which GroupList records. Tests that care about messages
 * hold a CapturedLog while loading, so a missing warning fails them as much as a surplus one.
 */
#include <gtest/gtest.h>

#include <QColor>

#include <cstring>
#include <string>
#include <vector>

#include "kldx/objects/cameras/camera_lens.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "props/scene_props.h"

namespace kldx::config_test {
namespace {

// Keeps the last list delivered and counts the deliveries, so a test can tell an empty list from
// no call at all.
struct GroupList final : CameraGroupListing {
  void setGroupEntries(const std::vector<CameraGroupEntry>& e) override {
    entries = e;
    ++calls;
  }
  std::vector<CameraGroupEntry> entries;
  int calls = 0;
};

// Differs between calls in the x offset alone, so two keyframes that changed places would compare
// unequal.
KUtils::Transform moved(float x) {
  return KUtils::Transform{KUtils::Matrix::identity(), {x, 2.0f, -3.5f}};
}

// Gives the settings named here values other than zero, so one that came back zeroed would show.
// `keyframes` may be 0, which makes a camera the saver leaves out.
SavedCameraRecord richCamera(const char* name, size_t keyframes) {
  SavedCameraRecord camera;
  camera.name = KUtils::CharString(name);
  camera.settings = CameraSettings{.hfovDeg = 50.0f, .orthoWidth = 12.5f, .useFov = 1, .filmGate = 24.0f,
                                   .focalLength = 42.0f, .zoomFactor = 1.5f, .vertTilt = 0.25f, .horTilt = -0.5f,
                                   .vertTiltCorrection = 1, .horShift = 0.125f, .vertShift = -0.75f, .dofEnable = 1,
                                   .apertureOverride = 1, .apertureSizeMm = 3.5f, .focusDist = 7.0f,
                                   .fNumber = 2.75f, .iso = 400.0f, .shutterSpeed = 60.0f, .centerBias = 0.5f,
                                   .sidesOn = 1, .numSides = 6, .sidesRotationDeg = 15.0f, .aniso = 0.25f,
                                   .exposureMode = 2, .exposureValue = 9.5f, .whiteBalance = {1.0f, 0.5f, 0.25f},
                                   .clipEnabled = 1, .clipNear = 0.5f, .clipFar = 900.0f};
  camera.cameraType = 1;
  // The first keyframe holds the settings' lens and the only roll stored.
  for (size_t i = 0; i < keyframes; ++i) {
    const auto f = static_cast<float>(i);
    // For i = 2 this gives x offset 2, focal length 44, ortho width 14.5 and time 1. Such numbers
    // are exact in a float, so the comparisons need no tolerance.
    camera.keyframes.push_back({moved(f), i == 0 ? 0.5f : 0.0f, 42.0f + f, 12.5f + f, f * 0.5f});
  }
  // Follows the loader's rule that a single keyframe makes a still camera.
  camera.animated = keyframes > 1;
  camera.sceneStateIndex = 3;
  camera.resolutionX = 1920;
  camera.resolutionY = 1080;
  camera.groupIndex = 1;
  return camera;
}

// Reports differences under `context`, so a failure names the camera and, within the list, the
// keyframe.
void expectSameCamera(const SavedCameraRecord& a, const SavedCameraRecord& b, const std::string& context) {
  EXPECT_STREQ(a.name.ptr(), b.name.ptr()) << context;
  // Compares raw bytes, so a member added to CameraSettings is covered without a change here. It
  // also means that 0.0 and -0.0 count as different.
  EXPECT_EQ(std::memcmp(&a.settings, &b.settings, sizeof(CameraSettings)), 0) << context;
  EXPECT_EQ(a.cameraType, b.cameraType) << context;
  // Must stop the helper on a mismatch, because the loop below indexes both lists by the size of
  // the first. It leaves this function alone; the calling test goes on.
  ASSERT_EQ(a.keyframes.size(), b.keyframes.size()) << context;
  for (size_t i = 0; i < a.keyframes.size(); ++i) {
    EXPECT_EQ(a.keyframes[i].transform, b.keyframes[i].transform) << context << " keyframe " << i;
    EXPECT_EQ(a.keyframes[i].focalLength, b.keyframes[i].focalLength) << context << " keyframe " << i;
    EXPECT_EQ(a.keyframes[i].orthoWidth, b.keyframes[i].orthoWidth) << context << " keyframe " << i;
    EXPECT_EQ(a.keyframes[i].time, b.keyframes[i].time) << context << " keyframe " << i;
  }
  EXPECT_EQ(a.animated, b.animated) << context;
  EXPECT_EQ(a.sceneStateIndex, b.sceneStateIndex) << context;
  EXPECT_EQ(a.resolutionX, b.resolutionX) << context;
  EXPECT_EQ(a.resolutionY, b.resolutionY) << context;
  EXPECT_EQ(a.groupIndex, b.groupIndex) << context;
  // Tells only whether both have an image or both have none. The pixels are up to the caller.
  EXPECT_EQ(a.thumbnail.isNull(), b.thumbnail.isNull()) << context;
}

// `props` stands for the view camera whose settings fill in what the text leaves out.
std::vector<SavedCameraRecord> loadedCameras(const char* text, const SceneProps& props = SceneProps()) {
  std::vector<SavedCameraRecord> cameras;
  parsed(text)->loadCameras(cameras, props);
  return cameras;
}

TEST(SceneConfigSavedCameras, CamerasAndGroupsRoundTripByteIdentically) {
  // The keyframe counts 1, 3 and 0 cover a still camera, an animated one and one the saver drops.
  // The dropped one comes last, so the indices of the other two match before and after.
  std::vector<SavedCameraRecord> cameras{richCamera("Still", 1), richCamera("Animated", 3),
                                         richCamera("Lost", 0)};
  cameras[0].thumbnail = QImage(3, 2, QImage::Format_RGB32);
  cameras[0].thumbnail.fill(QColor(200, 10, 30));
  const std::vector<CameraGroupEntry> groups{{KUtils::CharString("Exterior"), true, 2, 0, 0, 1},
                                             {KUtils::CharString("Interior"), false, -1, 0, 1, 1}};
  auto saver = createConfigSaver();
  saver->saveCameras(cameras);
  saver->saveCameraGroups(groups);
  const KUtils::CharString first = saver->saveToString();

  // Created after the save, so the check for an empty log speaks for the load.
  CapturedLog log;
  const auto loader = parsed(first.ptr());
  std::vector<SavedCameraRecord> loaded;
  loader->loadCameras(loaded, SceneProps());
  GroupList list;
  loader->loadCameraGroups(list);
  EXPECT_TRUE(log.lines().empty());

  // The camera without keyframes is not written.
  ASSERT_EQ(loaded.size(), 2u);
  expectSameCamera(loaded[0], cameras[0], "still");
  expectSameCamera(loaded[1], cameras[1], "animated");
  // (2, 1) is the last pixel of the 3 by 2 image, and its exact colour shows that the stored form
  // loses nothing here.
  EXPECT_EQ(loaded[0].thumbnail.pixelColor(2, 1), QColor(200, 10, 30));
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_STREQ(list.entries[1].name.ptr(), "Interior");
  EXPECT_FALSE(list.entries[1].visible);
  EXPECT_EQ(list.entries[1].sceneStateIndex, -1);
  EXPECT_EQ(list.entries[1].groupIndex, 1);

  // Saving what was loaded must repeat the first text. This also catches differences in stored
  // values that expectSameCamera does not compare.
  auto again = createConfigSaver();
  again->saveCameras(loaded);
  again->saveCameraGroups(list.entries);
  EXPECT_STREQ(again->saveToString().ptr(), first.ptr());
}

TEST(SceneConfigSavedCameras, KeyframesAreWrittenOnlyForAnimatedCameras) {
  const std::pair<size_t, bool> cases[] = {{1, false}, {2, true}, {4, true}};
  for (const auto& [count, listed] : cases) {
    // A new saver for each count keeps the camera under test at index 0 of the array.
    auto saver = createConfigSaver();
    const std::vector<SavedCameraRecord> cameras{richCamera("C", count)};
    saver->saveCameras(cameras);
    rapidjson::Document doc;
    doc.Parse(saver->saveToString().ptr());
    const rapidjson::Value& camera = doc["cameras"][0];
    EXPECT_EQ(camera.HasMember("keyframes"), listed) << count;
    if (listed) {
      EXPECT_EQ(camera["keyframes"].Size(), count);
    }
  }
  // The two empty lists are treated differently: cameras leave an empty array behind, groups leave
  // no member at all.
  auto saver = createConfigSaver();
  saver->saveCameras({});
  saver->saveCameraGroups({});
  EXPECT_STREQ(saver->saveToString().ptr(), "{\"cameras\":[],\"version\":12}");
}

// Slot 3 stands before slot 0 in the text, and both stand after the array, yet the result starts
// with S0 and S3. Slot 12 is not read, and the empty object still becomes a camera, named
// "Camera", which makes four.
TEST(SceneConfigSavedCameras, LegacySlotsComeFirstInSlotOrder) {
  const auto cameras = loadedCameras(
      "{\"cameras\": [{\"name\": \"A\"}, {}], \"camera_slot3\": {\"name\": \"S3\"},"
      " \"camera_slot0\": {\"name\": \"S0\"}, \"camera_slot12\": {\"name\": \"never\"}}");
  ASSERT_EQ(cameras.size(), 4u);
  const char* expected[] = {"S0", "S3", "A", "Camera"};
  for (size_t i = 0; i < cameras.size(); ++i) EXPECT_STREQ(cameras[i].name.ptr(), expected[i]);
}

TEST(SceneConfigSavedCameras, AbsentMembersTakeTheViewCamerasSettings) {
  SceneProps props;
  props.setCamUseFov(false);
  props.setCamFocalLengthMM(55.0);
  props.setCamOrthoWidth(20.0);
  props.setCamClipEnabled(true);
  props.setCamFNumber(4.0);
  // The empty name is deliberate: it gets the default name just as an absent one does.
  const auto cameras = loadedCameras("{\"cameras\": [{\"name\": \"\"}]}", props);
  ASSERT_EQ(cameras.size(), 1u);
  const SavedCameraRecord& camera = cameras[0];
  EXPECT_STREQ(camera.name.ptr(), "Camera");
  EXPECT_EQ(camera.settings.fNumber, 4.0f);
  EXPECT_EQ(camera.settings.focalLength, 55.0f);
  // Clipping is off unless the camera says so.
  EXPECT_EQ(camera.settings.clipEnabled, 0);
  // A camera stored without a keyframe list still gets one keyframe, built from the settings, with
  // an identity matrix and no offset.
  ASSERT_EQ(camera.keyframes.size(), 1u);
  EXPECT_EQ(camera.keyframes[0].focalLength, 55.0f);
  EXPECT_EQ(camera.keyframes[0].orthoWidth, 20.0f);
  EXPECT_EQ(camera.keyframes[0].transform, (KUtils::Transform{KUtils::Matrix::identity(), {}}));
  EXPECT_FALSE(camera.animated);
}

// The horizontal field of view (degrees) a focal length gives with the
// settings' film, zoom and focus, at the default metres scale.
float fovOf(float focalMm, const CameraSettings& settings) {
  // One millimetre is 0.1 scene units here, so a 24 mm film gate becomes 2.4. The focus distance
  // goes in unscaled.
  const float toSceneUnits = 0.001f / 0.01f;
  const CameraLensParams lens{.filmGate = settings.filmGate * toSceneUnits,
                              .focalLength = focalMm * toSceneUnits,
                              .zoomFactor = settings.zoomFactor,
                              .focusDistance = settings.focusDist};
  return cameraHorizontalFov(lens) * 180.0f / 3.1415927f;
}

// The first camera stores just an angle, so its focal length is derived and checked by turning it
// back into 40 degrees. The second stores both, and the focal length of 80 wins. The third mixes
// the two forms from one keyframe to the next.
TEST(SceneConfigSavedCameras, FieldOfViewGivesTheFocalLengthUnlessOneIsStored) {
  const auto cameras = loadedCameras(
      "{\"cameras\": [{\"hfov_deg\": 40.0, \"use_fov\": 1},"
      " {\"hfov_deg\": 40.0, \"focal_length\": 80.0},"
      " {\"keyframes\": [{\"time\": 0, \"focal_length\": 20.0}, {\"time\": 1.5, \"hfov\": 60.0},"
      "   {\"time\": 3, \"focal_length\": 70.0, \"tm\": [1,0,0, 0,1,0, 0,0,1, 5,6,7]}]}]}");
  ASSERT_EQ(cameras.size(), 3u);
  EXPECT_NEAR(fovOf(cameras[0].keyframes[0].focalLength, cameras[0].settings), 40.0f, 0.01f);
  EXPECT_EQ(cameras[1].keyframes[0].focalLength, 80.0f);

  const SavedCameraRecord& animated = cameras[2];
  EXPECT_TRUE(animated.animated);
  ASSERT_EQ(animated.keyframes.size(), 3u);
  EXPECT_EQ(animated.keyframes[0].focalLength, 20.0f);
  EXPECT_NEAR(fovOf(animated.keyframes[1].focalLength, animated.settings), 60.0f, 0.01f);
  EXPECT_EQ(animated.keyframes[1].time, 1.5f);
  EXPECT_EQ(animated.keyframes[2].focalLength, 70.0f);
  // The last three of the twelve `tm` numbers are the offset; the nine before them are the matrix.
  EXPECT_EQ(animated.keyframes[2].transform.offset, (KUtils::Vector{5.0f, 6.0f, 7.0f}));
  // A keyframe without a placement starts zero-filled.
  EXPECT_EQ(animated.keyframes[1].transform, KUtils::Transform{});

  // A list of one keyframe counts as a still camera, so its stored time of 9 becomes 0.
  const auto single = loadedCameras("{\"cameras\": [{\"keyframes\": [{\"time\": 9, \"focal_length\": 20.0}]}]}");
  ASSERT_EQ(single.size(), 1u);
  EXPECT_FALSE(single[0].animated);
  EXPECT_EQ(single[0].keyframes[0].time, 0.0f);
}

// Two of the five elements survive. "Legacy" has a first index but no group index and is marked
// with -2. "NoCount" lacks its count, the next lacks its name, and 7 is no object. "Kept" shows
// that a count of 0 is still complete.
TEST(SceneConfigSavedCameras, IncompleteGroupsAreDroppedAndLegacyOnesMarked) {
  GroupList list;
  parsed(
      "{\"camera_groups\": ["
      "{\"camera_group_name\": \"Legacy\", \"camera_group_visible\": true, \"camera_group_ss_idx\": 0,"
      " \"camera_group_first_idx\": 4, \"camera_group_count\": 2},"
      "{\"camera_group_name\": \"NoCount\", \"camera_group_visible\": true, \"camera_group_ss_idx\": 0,"
      " \"camera_group_index\": 1},"
      "{\"camera_group_visible\": true, \"camera_group_ss_idx\": 0, \"camera_group_index\": 2,"
      " \"camera_group_count\": 1},"
      "7,"
      "{\"camera_group_name\": \"Kept\", \"camera_group_visible\": false, \"camera_group_ss_idx\": 5,"
      " \"camera_group_index\": 3, \"camera_group_count\": 0}]}")
      ->loadCameraGroups(list);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_STREQ(list.entries[0].name.ptr(), "Legacy");
  EXPECT_EQ(list.entries[0].groupIndex, -2);
  EXPECT_EQ(list.entries[0].firstIndex, 4);
  EXPECT_STREQ(list.entries[1].name.ptr(), "Kept");
  EXPECT_EQ(list.entries[1].groupIndex, 3);

  // With no array to read, the listing must not be called, so that it can keep what it has.
  GroupList untouched;
  parsed("{\"camera_groups\": {}}")->loadCameraGroups(untouched);
  parsed("{}")->loadCameraGroups(untouched);
  EXPECT_EQ(untouched.calls, 0);
}

// A skipped element keeps its place in the numbering: the 1 at index 0 yields no camera, and "Ok"
// is still reported as cameras[1]. The unreadable thumbnail leaves a null image and adds no
// warning.
TEST(SceneConfigSavedCameras, ElementsOfAnotherKindAreSkippedWithOneWarningEach) {
  CapturedLog log;
  const auto cameras = loadedCameras(
      "{\"cameras\": [1, {\"name\": \"Ok\", \"dof\": [], \"keyframes\": [3, {\"time\": \"x\"}]},"
      " {\"name\": 5, \"thumbnail\": \"not a png\"}], \"camera_slot1\": null}");
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_STREQ(cameras[0].name.ptr(), "Ok");
  EXPECT_STREQ(cameras[1].name.ptr(), "Camera");
  EXPECT_TRUE(cameras[1].thumbnail.isNull());
  const char* paths[] = {"cameras[0]", "cameras[1].dof", "cameras[1].keyframes[0]", "cameras[1].keyframes[1].time",
                         "cameras[2].name", "camera_slot1"};
  // The trailing space ends the path, so a message about a longer path with the same start does
  // not match.
  for (const char* path : paths) EXPECT_EQ(log.countContaining(std::string(path) + " "), 1u) << path;
  // With one match per path, an equal total rules out any other message.
  EXPECT_EQ(log.lines().size(), std::size(paths));
}

}  // namespace
}  // namespace kldx::config_test
