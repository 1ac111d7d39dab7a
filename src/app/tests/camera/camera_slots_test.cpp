// Camera slots saved from the current view: names, the limit, what a slot
// keeps, merging into a slot of the same name, renaming and deleting.
#include <gtest/gtest.h>

#include <QObject>

#include <bit>
#include <cmath>

#include "anim/camera_config.h"
#include "app_fixture.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Drives the application's camera slots against a fake renderer: a test sets a pose and lens
// settings on the fake, calls a slot operation, then inspects the slot and the calls that reached
// the renderer. The fake pointer is filled while the application is built, so start() has to run
// before a test uses it. The call record belongs to the fixture and outlives an application, which
// is why tests clear it before the step they measure. Slots are destroyed through Qt's deferred
// deletion, so tests that check for it deliver those events by hand.
class CameraSlots : public AppTest {
 protected:
  TirselApp& start() {
    return makeApp(false, [this](FakeRenderer& r) { fake = &r; });
  }
  FakeRenderer* fake = nullptr;
};

}  // namespace

// An automatic name uses the current number of slots, not the next free number. After Camera 001
// is deleted two slots remain, so the next one asks for Camera 002, which is taken, and becomes
// "Camera 002 #2". The suffix starts at 2 because the first holder keeps the plain name.
TEST_F(CameraSlots, AutomaticNamesCountTheSlotsAndClashesGetANumber) {
  TirselApp& application = start();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(application.addCameraSlot(QString()));
  application.onCamDelete(application.findCameraByName("Camera 001"));
  ASSERT_TRUE(application.addCameraSlot(QString()));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(application.addCameraSlot("View"));
  EXPECT_EQ(application.cameraNames(), (QStringList{"Camera 000", "Camera 002", "Camera 002 #2", "View", "View #2",
                                                    "View #3"}));
  EXPECT_EQ(application.lastUsedCamera(), application.findCameraByName("View #3"));
  // An empty name asks for an automatic one when adding, but finds nothing when searching.
  EXPECT_EQ(application.findCameraByName(QString()), nullptr);
  EXPECT_EQ(application.findCameraByName("Camera 001"), nullptr);
}

// A refused slot is reported by a null return and leaves the list as it was, so callers have to
// check the pointer. Numbering starts at 0, hence the last accepted slot is Camera 999.
TEST_F(CameraSlots, TheSlotAfterTheThousandthIsRefusedInBothModes) {
  for (const bool console : {false, true}) {
    SCOPED_TRACE(console ? "console" : "window");
    TirselApp& application = makeApp(console);
    for (size_t i = 0; i < TirselApp::kMaxCameraSlots; ++i) ASSERT_TRUE(application.addCameraSlot(QString()));
    EXPECT_EQ(application.cameraSlots().back()->objectName(), "Camera 999");
    EXPECT_EQ(application.addCameraSlot("One more"), nullptr);
    EXPECT_EQ(application.cameraSlots().size(), TirselApp::kMaxCameraSlots);
    EXPECT_EQ(application.findCameraByName("One more"), nullptr);
    // Destroys this round's application before the next one is built in the other mode.
    app.reset();
  }
}

TEST_F(CameraSlots, ASlotKeepsTheViewItsSettingsAndTheRequestedResolution) {
  TirselApp& application = start();
  ViewportRendering::CameraPose pose;
  pose.transform = {KUtils::Matrix::identity(), {4.0f, 5.0f, 6.0f}};
  pose.rollDegrees = 12.0f;
  pose.cameraType = 3;
  fake->setCameraPose(pose);
  kldx::CameraSettingsCache& settings = fake->editView();
  settings.lensMode = 0;
  settings.focalLength = 35.0f;
  settings.aperture = 0.5f;
  application.sceneProps().setRenderMetersScale(0.01);
  // The orthographic width is set on the scene properties rather than on the renderer's settings;
  // it comes back as element 14 of the keyframe.
  application.sceneProps().setCamOrthoWidth(250.0);

  const CameraConfig* slot = application.addCameraSlot("Front", -1, false, 1);
  ASSERT_TRUE(slot);
  ASSERT_EQ(slot->keyframes.size(), 1u);
  const CameraKeyframe& view = slot->keyframes.front();
  // A keyframe starts with the pose's transform as twelve floats, nine of the matrix and then the
  // offset in elements 9 to 11. The bit_cast compiles only while the transform has exactly that
  // size. Roll, focal length and orthographic width follow in 12, 13 and 14.
  const auto transform = std::bit_cast<std::array<float, 12>>(pose.transform);
  EXPECT_TRUE(std::equal(transform.begin(), transform.end(), view.begin()));
  EXPECT_EQ(view[12], 12.0f);
  EXPECT_EQ(view[13], 35.0f);
  EXPECT_EQ(view[14], 250.0f);
  EXPECT_EQ(view[kCameraKeyframeTime], 0.0f);
  EXPECT_EQ(slot->cameraType, 3);
  EXPECT_EQ(slot->tiedObject, 1);
  EXPECT_EQ(slot->sceneCamera, -1);
  EXPECT_FALSE(slot->sceneFileCamera);
  EXPECT_EQ(slot->resolution, QSize(1280, 720));  // the requested viewport resolution
  // The aperture is converted from scene units to millimetres with the scale set above: 0.5 * 0.01
  // m = 0.005 m = 5 mm. The unconverted 0.5 is kept next to it in apertureSize.
  EXPECT_FLOAT_EQ(slot->settings.apertureSizeMm, 5.0f);
  EXPECT_EQ(slot->settings.initialized, 1);
  EXPECT_EQ(slot->settings.focalLength, 35.0f);
  EXPECT_EQ(slot->settings.apertureSize, 0.5f);
}

TEST_F(CameraSlots, ASceneCamerasSlotIsCapturedThroughItAndKeepsOrGivesItsResolution) {
  TirselApp& application = start();
  fake->setActiveSceneCamera(2);
  fake->cameraResolutions[5] = QSize(640, 480);
  // Forgets the switch to camera 2 made during setup, so that the list holds just the switches
  // caused by the capture.
  fake->calls->activeSceneCameras.clear();
  const CameraConfig* own = application.addCameraSlot("Own", 5);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->sceneFileCamera);
  EXPECT_EQ(own->resolution, QSize(640, 480));
  // No frame of it yet: a black thumbnail of its shape.
  EXPECT_EQ(own->thumbnail.size(), QSize(108, 81));
  EXPECT_EQ(own->thumbnail.toImage().pixel(54, 40), qRgb(0, 0, 0));
  // The render camera showed it for the capture, then the shown one again.
  EXPECT_EQ(fake->calls->activeSceneCameras, (std::vector<int32_t>{5, 2}));

  // A camera without a resolution of its own takes the slot's; the shown
  // camera needs no switch.
  fake->calls->activeSceneCameras.clear();
  // Camera 2 is the one already shown, and it has no entry in cameraResolutions. The slot
  // therefore falls back to the requested 1280 x 720 and also writes that size to the camera.
  const CameraConfig* shown = application.addCameraSlot("Shown", 2);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->resolution, QSize(1280, 720));
  EXPECT_EQ(fake->cameraResolutions.at(2), QSize(1280, 720));
  EXPECT_TRUE(shown->thumbnail.isNull());
  EXPECT_TRUE(fake->calls->activeSceneCameras.empty());
}

TEST_F(CameraSlots, OverwritingATiedSlotWritesItIntoItsCameraObject) {
  TirselApp& application = start();
  CameraConfig* slot = application.addCameraSlot("Tied", 3, false, 1);
  ASSERT_TRUE(slot);
  slot->sceneFileCamera = false;  // a camera the program made: no question
  ViewportRendering::CameraPose pose;
  pose.transform = {KUtils::Matrix::identity(), {7.0f, 8.0f, 9.0f}};
  pose.rollDegrees = 30.0f;
  pose.cameraType = 2;
  fake->setCameraPose(pose);
  kldx::CameraSettingsCache& settings = fake->editView();
  settings.fieldOfViewDeg = 60.0f;
  settings.orthoWidth = 12.0f;
  // Creating the slot may have written to the camera object as well; clearing here leaves the
  // overwrite's write as the one counted below.
  calls->sceneCameraWrites.clear();
  application.onCamOverwrite(slot);
  ASSERT_EQ(calls->sceneCameraWrites.size(), 1u);
  const auto& [object, values] = calls->sceneCameraWrites.front();
  EXPECT_EQ(object, 3);
  EXPECT_EQ(values.resolution, QSize(1280, 720));
  ASSERT_TRUE(values.transform);
  EXPECT_EQ(values.transform->offset, (KUtils::Vector{7.0f, 8.0f, 9.0f}));
  EXPECT_EQ(values.rollDegrees, 30.0f);
  EXPECT_EQ(values.cameraType, 2);
  EXPECT_EQ(values.tiedObject, 1);
  // The write has to carry the settings the slot ended up with, so they are compared with the slot
  // and not with the numbers given to the fake.
  EXPECT_EQ(values.settings.hfovDeg, slot->settings.hfovDeg);
  EXPECT_EQ(values.settings.orthoWidth, slot->settings.orthoWidth);
  // An untied slot has no object to write.
  CameraConfig* untied = application.addCameraSlot("Free");
  calls->sceneCameraWrites.clear();
  application.onCamOverwrite(untied);
  EXPECT_TRUE(calls->sceneCameraWrites.empty());
}

// Merging a new view into an existing slot also updates the tied camera object, except when that
// object is a scene file's camera. The exception is lifted when the renderer names this very
// camera, 4, as the original one. The slot count stays 1 in each case, because the second "Shot"
// is merged and not added.
TEST_F(CameraSlots, AnUpdatedSlotIsWrittenToItsCameraUnlessItHoldsTheSceneFilesOwnData) {
  struct TieCase {
    const char* what;
    bool sceneFileCamera;
    int32_t originalCamera;
    bool written;
  };
  for (const TieCase& c : {TieCase{"a program camera", false, -1, true},
                           TieCase{"a scene file's camera", true, -1, false},
                           TieCase{"the scene file's original camera", true, 4, true}}) {
    SCOPED_TRACE(c.what);
    TirselApp& application = start();
    fake->originalCamera = c.originalCamera;
    CameraConfig* slot = application.addCameraSlot("Shot", 4);
    ASSERT_TRUE(slot);
    slot->sceneFileCamera = c.sceneFileCamera;
    calls->sceneCameraWrites.clear();
    application.addCameraSlot("Shot", -1, true);
    EXPECT_EQ(application.cameraSlots().size(), 1u);
    // Asserted rather than expected, since front() on an empty list below would be undefined.
    ASSERT_EQ(calls->sceneCameraWrites.size(), c.written ? 1u : 0u);
    if (c.written) {
      EXPECT_EQ(calls->sceneCameraWrites.front().first, 4);
    }
    app.reset();
  }
}

// With lensMode 1 the focal length has to be derived from the angle, and the stored 10 mm must be
// ignored. Half the 36 mm film is 18 mm, and an angle of 2 * atan(18 / 50) belongs to a 50 mm
// lens. The tolerance leaves room for the finite focus distance and float rounding.
TEST_F(CameraSlots, InFieldOfViewModeTheKeyframeHoldsTheFocalLengthOfThatView) {
  TirselApp& application = start();
  kldx::CameraSettingsCache& settings = fake->editView();
  settings.lensMode = 1;
  settings.metersPerSceneUnit = 0.01f;
  settings.filmWidth = 36.0f;
  settings.focalLength = 10.0f;
  settings.zoomFactor = 1.0f;
  settings.focusDistance = 1e6f;  // focused far away: the pinhole's view
  settings.fieldOfViewDeg = static_cast<float>(2.0 * std::atan(18.0 / 50.0) * 180.0 / 3.141592653589793);
  const CameraConfig* slot = application.addCameraSlot("Wide");
  ASSERT_TRUE(slot);
  EXPECT_NEAR(slot->keyframes.front()[13], 50.0f, 0.05f);
}

// The existing object survives a merge, so pointers and connections to it stay valid. It takes
// over the new view, keeps its own group index and emits each of the two signals once.
TEST_F(CameraSlots, UpdatingAnExistingSlotHandsItTheNewViewAndDropsTheNewOne) {
  TirselApp& application = start();
  CameraConfig* existing = application.addCameraSlot("Hall");
  ASSERT_TRUE(existing);
  existing->cameraGroupIndex = 2;
  int thumbnails = 0;
  int states = 0;
  const QObject scope;  // ends the connections below with the locals they write
  QObject::connect(existing, &CameraConfig::thumbnailUpdated, &scope, [&thumbnails] { ++thumbnails; });
  QObject::connect(existing, &CameraConfig::sceneStateUpdated, &scope, [&states] { ++states; });
  ViewportRendering::CameraPose pose;
  pose.rollDegrees = 40.0f;
  fake->setCameraPose(pose);

  // The call returns the new slot even though it has been merged away and is due for deletion. A
  // caller must not hold on to it past the next event loop pass; the QPointer turns null when it
  // goes.
  QPointer<CameraConfig> merged = application.addCameraSlot("Hall", -1, true);
  EXPECT_EQ(application.cameraNames(), QStringList{"Hall"});
  EXPECT_EQ(existing->keyframes.front()[12], 40.0f);
  EXPECT_EQ(existing->cameraGroupIndex, 2);
  EXPECT_EQ(thumbnails, 1);
  EXPECT_EQ(states, 1);
  EXPECT_EQ(application.lastUsedCamera(), existing);
  // No event loop runs in the test, so the deferred deletion has to be delivered explicitly before
  // the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(merged.isNull());

  // Without a slot of that name the new one is added.
  ASSERT_TRUE(application.addCameraSlot("Stairs", -1, true));
  EXPECT_EQ(application.cameraNames(), (QStringList{"Hall", "Stairs"}));
}

TEST_F(CameraSlots, RenamingMakesTheNameUniqueAndClosingTheSceneDropsEverySlot) {
  TirselApp& application = start();
  CameraConfig* first = application.addCameraSlot("A");
  CameraConfig* second = application.addCameraSlot("B");
  application.onCamRename(second, "A", false);
  EXPECT_EQ(second->objectName(), "A #2");
  // Renaming a slot to the name it already has must not count as a clash with itself, or it would
  // become "A #2" or similar.
  application.onCamRename(first, "A", false);
  EXPECT_EQ(first->objectName(), "A");

  QPointer<CameraConfig> kept = first;
  application.closeScene();
  EXPECT_TRUE(application.cameraSlots().empty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(kept.isNull());
  // Deleting a slot the list does not hold changes nothing.
  CameraConfig stray;
  // The stray slot lives on the stack, so a delete request for it must not schedule its
  // destruction.
  application.onCamDelete(&stray);
  EXPECT_TRUE(application.cameraSlots().empty());
}

namespace {

// An application whose questions get a set answer; it records their titles.
class AnsweringApp final : public TirselApp {
 public:
  using TirselApp::TirselApp;
  // Replaces the message box, so the test never waits for a user. The recorded titles show which
  // questions were asked and in what order.
  QMessageBox::StandardButton ask(QMessageBox::Icon, const QString& title, const QString&,
                                  QMessageBox::StandardButtons) override {
    titles.append(title);
    return answer;
  }
  QMessageBox::StandardButton answer = QMessageBox::NoButton;
  QStringList titles;
};

}  // namespace

// Each case starts from a slot captured at roll 0 and overwrites it with a view at roll 30, so the
// first keyframe's roll tells whether the view was taken. Ok on a scene file's camera stores just
// the resolution: two keyframes and roll 0 remain, while 10 x 10 becomes 1280 x 720. Save All
// takes the view too and clears the scene file flag.
TEST_F(CameraSlots, OverwritingAsksBeforeDroppingAnAnimationOrTheSceneFilesCamera) {
  struct OverwriteCase {
    const char* what;
    bool sceneFile;
    size_t keyframesBefore;
    QMessageBox::StandardButton answer;
    QStringList questions;
    size_t keyframesAfter;
    float rollAfter;  // of the first keyframe
    bool sceneFileAfter;
    bool resolutionSaved;
  };
  const QString sceneQuestion = "Overwrite klscene camera?";
  const QString animationQuestion = "Discard camera animation?";
  const std::vector<OverwriteCase> cases = {
      {"one keyframe: no question", false, 1, QMessageBox::NoButton, {}, 1, 30.0f, false, true},
      {"animation kept on No", false, 3, QMessageBox::No, {animationQuestion}, 3, 0.0f, false, false},
      {"animation dropped on Yes", false, 3, QMessageBox::Yes, {animationQuestion}, 1, 30.0f, false, true},
      {"scene camera: Ok saves the resolution only", true, 2, QMessageBox::Ok, {sceneQuestion}, 2, 0.0f, true, true},
      {"scene camera: Cancel changes nothing", true, 1, QMessageBox::Cancel, {sceneQuestion}, 1, 0.0f, true, false},
      {"scene camera: Save All overwrites", true, 1, QMessageBox::SaveAll, {sceneQuestion}, 1, 30.0f, false, true},
  };
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto renderer = std::make_unique<FakeRenderer>(calls);
    // The reference is taken before the renderer is handed over; moving the unique_ptr does not
    // move the object, so it stays usable while the application lives.
    FakeRenderer& view = *renderer;
    AnsweringApp application(handOver(std::move(renderer)), false, true);
    ASSERT_TRUE(application.init());
    CameraConfig* slot = application.addCameraSlot("Shot");
    ASSERT_TRUE(slot);
    // Growing the list leaves the captured first keyframe in place, so the roll of 0 can still be
    // read from it after a refused overwrite.
    slot->keyframes.resize(c.keyframesBefore);
    slot->sceneFileCamera = c.sceneFile;
    // A size that differs from the requested resolution, so that saving it is visible.
    slot->resolution = {10, 10};
    ViewportRendering::CameraPose pose;
    pose.rollDegrees = 30.0f;
    view.setCameraPose(pose);
    application.answer = c.answer;

    application.onCamOverwrite(slot);
    EXPECT_EQ(application.titles, c.questions);
    ASSERT_EQ(slot->keyframes.size(), c.keyframesAfter);
    EXPECT_EQ(slot->keyframes.front()[12], c.rollAfter);
    EXPECT_EQ(slot->sceneFileCamera, c.sceneFileAfter);
    EXPECT_EQ(slot->resolution, c.resolutionSaved ? QSize(1280, 720) : QSize(10, 10));
    if (c.rollAfter != 0.0f) {
      EXPECT_EQ(application.statusText(), "Updated camera Shot");
    }
  }
}

// Nobody can answer a question in console mode, so the overwrite goes ahead. Instead of replacing
// the animation it adds the current view to it, 2 keyframes becoming 3, and the slot stops
// counting as the scene file's camera.
TEST_F(CameraSlots, InConsoleModeOverwritingAsksNothingAndKeepsTheKeyframes) {
  TirselApp& application = makeApp(true, [this](FakeRenderer& r) { fake = &r; });
  CameraConfig* slot = application.addCameraSlot("Shot");
  ASSERT_TRUE(slot);
  slot->keyframes.resize(2);
  slot->sceneFileCamera = true;
  application.onCamOverwrite(slot);
  EXPECT_EQ(slot->keyframes.size(), 3u);
  EXPECT_FALSE(slot->sceneFileCamera);
}

// Trimming removes the standstill at both ends of the path. The offsets 0, 0, 0, 1, 2, 2, 2 become
// 0, 1, 2, and the times are shifted so that the first remaining keyframe is at 0. Without
// trimming the seven keyframes stay as recorded.
TEST_F(CameraSlots, AWalkthroughRecordsOneKeyframePerFrameAndIsTrimmedAtItsEnd) {
  for (const bool autoTrim : {true, false}) {
    SCOPED_TRACE(autoTrim ? "trimmed" : "kept");
    TirselApp& application = start();
    application.appProps().setAutoTrimCamera(autoTrim);
    application.onRecordWalkthrough(true);
    QPointer<CameraConfig> track = application.recordedCamera();
    ASSERT_TRUE(track);
    EXPECT_EQ(track->objectName(), "Recorded Camera");
    ViewportRendering::CameraPose pose;
    const auto frameAt = [&](float x) {
      pose.transform.offset.x = x;
      fake->setCameraPose(pose);
      application.updateAndRenderFrame();
    };
    for (const float x : {0.0f, 0.0f, 1.0f, 2.0f, 2.0f, 2.0f}) frameAt(x);
    ASSERT_EQ(track->keyframes.size(), 7u);  // the slot's own view (at 0) and six frames
    // Compared with "at least", because quick frames may get the same time. Element 1 is the first
    // recorded frame; element 0 is the view taken when the slot was made.
    EXPECT_GE(track->keyframes.back()[kCameraKeyframeTime], track->keyframes[1][kCameraKeyframeTime]);
    application.onRecordWalkthrough(false);
    EXPECT_EQ(application.recordedCamera(), nullptr);
    // A frame rendered after the stop must not reach the track; its offset of 3 would show up at
    // the end of the path.
    frameAt(3.0f);
    ASSERT_TRUE(track);
    std::vector<float> path;
    for (const CameraKeyframe& keyframe : track->keyframes) path.push_back(keyframe[9]);  // offset x
    const std::vector<float> expected =
        autoTrim ? std::vector<float>{0, 1, 2} : std::vector<float>{0, 0, 0, 1, 2, 2, 2};
    EXPECT_EQ(path, expected);
    if (autoTrim) {
      EXPECT_EQ(track->keyframes.front()[kCameraKeyframeTime], 0.0f);
    }
    app.reset();
  }
}

// Deletion has to end the recording as well, or the next frame would add a keyframe to a destroyed
// slot. The deferred deletion is delivered before that frame is rendered, so the slot is really
// gone by then.
TEST_F(CameraSlots, DeletingTheRecordedSlotEndsTheRecording) {
  TirselApp& application = start();
  application.onRecordWalkthrough(true);
  CameraConfig* track = application.recordedCamera();
  ASSERT_TRUE(track);
  application.onCamDelete(track);
  EXPECT_EQ(application.recordedCamera(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  application.updateAndRenderFrame();
  EXPECT_TRUE(application.cameraSlots().empty());
}

// A slot made without a scene camera asks the scene for a new camera object under the slot's name.
// If an id comes back, the view is written to that object and it becomes the active camera. With
// -1 the slot is still added, but nothing is written or activated.
TEST_F(CameraSlots, ASlotOfTheViewGetsACameraObjectOfItsOwnOrStaysUntied) {
  struct MakeCase {
    const char* what;
    int32_t made;  // the id the scene gives the new camera object
  };
  for (const MakeCase& c : {MakeCase{"the scene makes the object", 21}, MakeCase{"the scene makes none", -1}}) {
    SCOPED_TRACE(c.what);
    TirselApp& application = start();
    fake->nextSceneCamera = c.made;
    ViewportRendering::CameraPose pose;
    pose.transform = {KUtils::Matrix::identity(), {1.0f, 2.0f, 3.0f}};
    fake->setCameraPose(pose);
    CameraConfig* slot = application.addCameraSlot("View", -1, false, 2);
    ASSERT_TRUE(slot);
    EXPECT_EQ(calls->createdSceneCameras, std::vector<QString>{"View"});
    EXPECT_EQ(slot->sceneCamera, c.made);
    if (c.made < 0) {
      EXPECT_TRUE(calls->sceneCameraWrites.empty());
      EXPECT_TRUE(calls->activeSceneCameras.empty());
    } else {
      ASSERT_EQ(calls->sceneCameraWrites.size(), 1u);
      const auto& [object, values] = calls->sceneCameraWrites.front();
      EXPECT_EQ(object, c.made);
      ASSERT_TRUE(values.transform);
      EXPECT_EQ(values.transform->offset, (KUtils::Vector{1.0f, 2.0f, 3.0f}));
      EXPECT_EQ(values.tiedObject, 2);
      EXPECT_EQ(calls->activeSceneCameras, std::vector<int32_t>{c.made});
    }
    app.reset();
    // The call record is shared by both rounds and survives the reset, so leftovers of the first
    // would fail the empty checks of the second.
    calls->createdSceneCameras.clear();
    calls->sceneCameraWrites.clear();
    calls->activeSceneCameras.clear();
  }
}

// A slot given an existing scene camera, here 4, needs no object of its own. "Made" gets object
// 30, and merging into it writes to 30 again while the list of created cameras keeps its single
// entry.
TEST_F(CameraSlots, NoCameraObjectIsMadeForASceneCameraOrASlotMergedIntoAnother) {
  TirselApp& application = start();
  fake->nextSceneCamera = 30;
  ASSERT_TRUE(application.addCameraSlot("Scene", 4));
  EXPECT_TRUE(calls->createdSceneCameras.empty());
  CameraConfig* made = application.addCameraSlot("Made");
  ASSERT_TRUE(made);
  ASSERT_EQ(made->sceneCamera, 30);
  // A configuration's camera of the same name updates the slot: its object
  // takes the view, no second object is made.
  calls->sceneCameraWrites.clear();
  application.addCameraSlot("Made", -1, true);
  EXPECT_EQ(calls->createdSceneCameras, std::vector<QString>{"Made"});
  EXPECT_EQ(application.cameraNames(), (QStringList{"Scene", "Made"}));
  ASSERT_EQ(calls->sceneCameraWrites.size(), 1u);
  EXPECT_EQ(calls->sceneCameraWrites.front().first, 30);
}
