// The 3D mouse over a scripted device: the properties it answers from a
// recording renderer, what it applies, the commands of the device's
// buttons, and the program that keeps it only while a device answers and
// flies its render camera by the device's motion.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <string>
#include <vector>

#include "app/render/viewport/core_viewport_rendering.h"
#include "app/navigation/mouse3d_navigation.h"
#include "app_fixture.h"
#include "log_capture.h"
#include "props/scene_props.h"
#include "test_paths.h"

namespace {

// Drives Mouse3DNavigation without hardware. A scripted device supplies motion, a fake renderer
// supplies bounds, hits and the camera pose, and the tests read and write named properties in the
// place of the device's library. The first fixture builds the navigation by itself: make() has to
// come before read(), since the navigation does not exist until then. The second puts the same
// device under a whole application with a loaded scene. The device is moved into whatever uses it,
// so a test keeps only a raw pointer, good for as long as that owner lives.
struct ScriptedMouse final : mouse3d::Device {
  explicit ScriptedMouse(bool present_) : present(present_) {}
  bool open() override { return present; }
  void close() override {}
  // Hands out a pending motion once: it is copied and the slot emptied, so the next poll returns
  // false and leaves the caller's motion untouched.
  bool poll(mouse3d::Motion& motion) override {
    if (!pending) return false;
    motion = *pending;
    pending.reset();
    return true;
  }
  bool present;
  // Holds a single motion; setting it again before a poll replaces the earlier one.
  std::optional<mouse3d::Motion> pending;
};

// Answers from plain fields that a test may change at any time. They start empty, which stands for
// an empty scene, no selection and a ray that meets nothing.
struct Mouse3DRenderer : FakeRenderer {
  Mouse3DRenderer() : FakeRenderer(std::make_shared<Calls>()) {}
  std::optional<Bounds> sceneBounds() const override { return scene; }
  std::optional<Bounds> selectionBounds() const override { return selection; }
  NavigationPick pickNavigationRay(int x, int y) override {
    // Noted before answering, so a test can see which pixel was asked for even when there is no
    // hit.
    picked.emplace_back(x, y);
    return {{0, 0, -1}, hit};
  }
  std::optional<Bounds> scene, selection;
  std::optional<KUtils::Vector> hit;
  std::vector<std::pair<int, int>> picked;
};

// Holds the navigation with everything it works on, and records the key events and uses it
// reports.
class Mouse3DNavigationTest : public AppTest {
 protected:
  Mouse3DNavigationTest() {
    CameraPose pose;
    // Twelve different numbers, so that a swapped axis or component shows up in view.affine.
    pose.transform = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 11, 12}};
    renderer.setCameraPose(pose);
    sceneProps.setCamFov(55.0);
    sceneProps.setCamClipNear(0.1);
    sceneProps.setCamClipFar(1000.0);
  }
  Mouse3DNavigation& make(bool present = true) {
    auto device = std::make_unique<ScriptedMouse>(present);
    // Taken before the move below empties the unique_ptr. A second make() replaces the navigation,
    // and the pointer then has to be the new device's.
    mouse = device.get();
    // The host gives a view of 640 by 360, whose centre is pixel (320, 180), and binds only id 16,
    // to Z; every other id answers 0, meaning no key.
    navigation.emplace(renderer, sceneProps,
                       Mouse3DNavigation::Host{[] { return QSize(640, 360); },
                                               [](int id) { return id == 16 ? int(Qt::Key_Z) : 0; },
                                               [this](const QKeyEvent& event) {
                                                 // Only type and key are kept, so the modifiers and
                                                 // the repeat flag have to be checked here, while the
                                                 // event is at hand.
                                                 keys.emplace_back(event.type(), event.key());
                                                 EXPECT_EQ(event.modifiers(), Qt::NoModifier);
                                                 EXPECT_FALSE(event.isAutoRepeat());
                                               },
                                               [this](Mouse3DNavigation::Use use) { uses.push_back(use); }},
                       std::move(device));
    return *navigation;
  }
  // Checks the status and returns the value. Callers take it out with std::get, which throws when
  // the property was answered with another type, so a wrong type fails the test as well.
  mouse3d::Value read(const char* name, uint32_t expected = mouse3d::kOk) {
    mouse3d::Value value;
    EXPECT_EQ(navigation->readProperty(name, value), expected) << name;
    return value;
  }
  using CameraPose = ViewportRendering::CameraPose;

  // Declared ahead of the navigation, which works on both, so that they are destroyed after it.
  Mouse3DRenderer renderer;
  SceneProps sceneProps;
  ScriptedMouse* mouse = nullptr;
  std::optional<Mouse3DNavigation> navigation;
  std::vector<std::pair<QEvent::Type, int>> keys;
  std::vector<Mouse3DNavigation::Use> uses;
};

TEST_F(Mouse3DNavigationTest, WithoutADeviceEnablingFailsWithAnInformationLine) {
  // Has to exist before enable() runs, or the line would be missed.
  const RenderLogCapture log;
  EXPECT_FALSE(make(false).enable());
  ASSERT_EQ(log.lines.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the line open.
  EXPECT_EQ(log.lines[0].rfind("Cannot create a connection to the 3DMouse", 0), 0u) << log.lines[0];
}

TEST_F(Mouse3DNavigationTest, EnablingOpensUnderTheProfileAndExportsTheCommands) {
  ASSERT_TRUE(make().enable());
  EXPECT_EQ(navigation->profileName(), "Morvo Pellorn");
  EXPECT_TRUE(navigation->isOpen());
  EXPECT_EQ(navigation->activeCommandSet(), "Shortcuts");
  const mouse3d::CommandSet& tree = navigation->commandTree();
  EXPECT_EQ(tree.label, "Morvo Pellorn");
  ASSERT_EQ(tree.categories.size(), 1u);
  const std::vector<mouse3d::Command>& commands = tree.categories[0].commands;
  // 7 to 55 without 11 and 38 to 49.
  ASSERT_EQ(commands.size(), 36u);
  EXPECT_EQ(commands.front().id, "7");
  EXPECT_EQ(commands.front().label, "Toggle First Person Mode");
  // Index 8 is id 16 because 11 is left out: 7 to 10 take indices 0 to 3, and 12 to 16 take 4 to
  // 8.
  EXPECT_EQ(commands[8].id, "16");
  EXPECT_EQ(commands[8].label, "Frame Selected/Scene");
  EXPECT_EQ(commands.back().id, "55");
  for (const mouse3d::Command& command : commands) EXPECT_NE(command.id, "11");
  // Again after a load: closed, opened, exported again.
  navigation->closeConnection();
  EXPECT_TRUE(navigation->enable());
  EXPECT_TRUE(navigation->isOpen());
}

TEST_F(Mouse3DNavigationTest, TheViewIsAnsweredFromTheRenderCameraAndTheSceneProperties) {
  make();
  // With z up the answer is a quarter turn about x; with y up, further down, it is the identity.
  EXPECT_EQ(std::get<mouse3d::Matrix>(read("coordinateSystem")),
            (mouse3d::Matrix{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(std::get<mouse3d::Matrix>(read("views.front")), std::get<mouse3d::Matrix>(read("coordinateSystem")));
  CameraPose yUp = renderer.renderCameraPose();
  // The pose is looked at on each read, so changing the up axis shows in the next answer without a
  // new make().
  yUp.zUp = false;
  renderer.setCameraPose(yUp);
  EXPECT_EQ(std::get<mouse3d::Matrix>(read("coordinateSystem")),
            (mouse3d::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  // Right, up, back and position, each followed by its fourth value.
  EXPECT_EQ(std::get<mouse3d::Matrix>(read("view.affine")),
            (mouse3d::Matrix{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1}));
  const mouse3d::Box extents = std::get<mouse3d::Box>(read("view.extents"));
  // Half the view's size to each side of the centre, 640 / 2 and 360 / 2, with the far clip
  // distance negated as the lower z.
  EXPECT_EQ(extents.min, (mouse3d::Point{-320, -180, -1000}));
  // The near distance passes through a float, and 0.1f widened to double is not 0.1, so the exact
  // comparison needs the cast.
  EXPECT_EQ(extents.max, (mouse3d::Point{320, 180, static_cast<double>(0.1f)}));
  EXPECT_EQ(std::get<double>(read("view.fov")), 55.0);
  EXPECT_TRUE(std::get<bool>(read("view.rotatable")));
  // This name is known but has no value at the moment, unlike the names below, which are not
  // supplied at all.
  read("view.target", mouse3d::kNoDataAvailable);
  for (const char* unsupplied : {"view.frustum", "view.perspective", "pointer.position", "hit.aperture", "motion"})
    read(unsupplied, mouse3d::kInvalidFunction);
}

// An empty scene and an empty selection give no data, and neither does a
// look at nothing, so that the library takes its own choice.
TEST_F(Mouse3DNavigationTest, EmptySceneSelectionAndHitAnswerNoData) {
  make();
  read("model.extents", mouse3d::kNoDataAvailable);
  // Whether the selection is empty can always be told, so this succeeds where the extents have no
  // data.
  EXPECT_TRUE(std::get<bool>(read("selection.empty")));
  read("selection.extents", mouse3d::kNoDataAvailable);
  read("hit.lookat", mouse3d::kNoDataAvailable);
  // One entry only: the look-at query casts a single ray, through the centre of the view, and the
  // other reads cast none.
  EXPECT_EQ(renderer.picked, (std::vector<std::pair<int, int>>{{320, 180}}));

  renderer.scene = ViewportRendering::Bounds{{-1, -2, -3}, {4, 5, 6}};
  renderer.selection = ViewportRendering::Bounds{{0, 0, 0}, {2, 0, 0}};
  renderer.hit = KUtils::Vector{1, 2, 3};
  EXPECT_EQ(std::get<mouse3d::Box>(read("model.extents")).max, (mouse3d::Point{4, 5, 6}));
  EXPECT_FALSE(std::get<bool>(read("selection.empty")));
  // The cube about the selection's centre as wide as its bounding sphere.
  const mouse3d::Box selected = std::get<mouse3d::Box>(read("selection.extents"));
  // The selection spans 0 to 2 on x alone, so its centre is (1, 0, 0) and its bounding sphere has
  // radius 1. One unit to each side gives 0 to 2 on x and -1 to 1 on y and z.
  EXPECT_EQ(selected.min, (mouse3d::Point{0, -1, -1}));
  EXPECT_EQ(selected.max, (mouse3d::Point{2, 1, 1}));
  EXPECT_EQ(std::get<mouse3d::Point>(read("hit.lookat")), (mouse3d::Point{1, 2, 3}));
}

TEST_F(Mouse3DNavigationTest, TheLibrarysCameraFieldOfViewAndPivotAreApplied) {
  make();
  // Laid out as view.affine is read: right, up, back and position in groups of four, so 5, 6, 7
  // becomes the camera's offset.
  EXPECT_EQ(navigation->writeProperty("view.affine", mouse3d::Matrix{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 6, 7, 1}),
            mouse3d::kOk);
  const KUtils::Transform placed = renderer.renderCameraPose().transform;
  EXPECT_EQ(placed.m.c0, (KUtils::Vector{0, 0, -1}));
  EXPECT_EQ(placed.m.c2, (KUtils::Vector{1, 0, 0}));
  EXPECT_EQ(placed.offset, (KUtils::Vector{5, 6, 7}));
  navigation->writeProperty("view.fov", 40.0);
  EXPECT_EQ(sceneProps.camFov(), 40.0);
  // The pivot is kept while still hidden; making it visible then shows it at this point.
  navigation->writeProperty("pivot.position", mouse3d::Point{1, 1, 1});
  EXPECT_EQ(std::get<mouse3d::Point>(read("pivot.position")), (mouse3d::Point{1, 1, 1}));
  navigation->writeProperty("pivot.visible", true);
  // Mode 1 shows the pivot and -1 hides it.
  EXPECT_EQ(renderer.navigationDisplayMode(), 1);
  EXPECT_EQ(renderer.navigationDisplayPivot(), (KUtils::Vector{1, 1, 1}));
  EXPECT_TRUE(std::get<bool>(read("pivot.visible")));
  // Hidden even while a mouse gesture had shown its pivot.
  renderer.setNavigationDisplay(0, {});
  navigation->writeProperty("pivot.visible", false);
  EXPECT_EQ(renderer.navigationDisplayMode(), -1);
  EXPECT_FALSE(std::get<bool>(read("pivot.visible")));
  // Both names refuse a write with the same code, although reading them gives two different ones.
  EXPECT_EQ(navigation->writeProperty("view.target", mouse3d::Point{}), mouse3d::kInvalidOperation);
  EXPECT_EQ(navigation->writeProperty("pointer.position", mouse3d::Point{}), mouse3d::kInvalidOperation);
}

// A button's command presses and releases the key bound to it; only the
// decimal text of an exported command does anything.
TEST_F(Mouse3DNavigationTest, ACommandPressesAndReleasesItsKey) {
  make().enable();
  navigation->runCommand("16");
  EXPECT_EQ(keys, (std::vector<std::pair<QEvent::Type, int>>{{QEvent::KeyPress, Qt::Key_Z},
                                                             {QEvent::KeyRelease, Qt::Key_Z}}));
  keys.clear();
  // 99 is out of range, 11 and 40 are not exported, and the texts with a space, sign, letter or
  // prefix are not plain decimals. 17 is exported, but the host has no key for it.
  for (const char* other : {"99", "11", "40", "16 ", "+16", "016x", "", "0x10", "17"}) navigation->runCommand(other);
  EXPECT_TRUE(keys.empty());
  // Only the command that ran counts as a use.
  EXPECT_EQ(uses, std::vector<Mouse3DNavigation::Use>{Mouse3DNavigation::Use::Command});
}

TEST_F(Mouse3DNavigationTest, DeviceMotionMovesTheRenderCameraEachFrame) {
  make().enable();
  // Drops the fixture's pose, so that the offset below comes from the motion alone.
  renderer.setCameraPose({});
  mouse->pending = mouse3d::Motion{{300, 0, 0}, {0, 0, 0}, 16};
  // Setting the frame time is what runs a frame: the pending motion is polled and applied within
  // this call, and 300 along x moves the camera by 3.
  navigation->setNavigationProperty("frame.time", 100.0);
  EXPECT_FLOAT_EQ(renderer.renderCameraPose().transform.offset.x, 3.0f);
  // Without motion the camera stays.
  navigation->setNavigationProperty("frame.time", 116.0);
  EXPECT_FLOAT_EQ(renderer.renderCameraPose().transform.offset.x, 3.0f);
}

// The program keeps the 3D mouse only while its device answers; with one,
// the device's motion flies the camera of the loaded scene frame by frame.
class Mouse3DAppTest : public AppTest {
 protected:
  // Starts the application with a scripted device and, if asked, gives back a pointer to it that
  // is good only until the application is destroyed.
  void start(bool present, ScriptedMouse** device = nullptr) {
    auto mouse = std::make_unique<ScriptedMouse>(present);
    if (device) *device = mouse.get();
    app = std::make_unique<TirselApp>(makeSystemRenderer, false, true);
    app->appProps().setStartLiveLinkServerWithApp(false);
    // Handed over before init(), so the device is in place when the program starts up.
    app->setMouse3DDevice(std::move(mouse));
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(app->init());
  }
};

TEST_F(Mouse3DAppTest, WithoutADeviceTheProgramHasNoMouse) {
  // Starting up still succeeds without a device; just the navigation is absent.
  start(false);
  EXPECT_EQ(app->mouse3DNavigation(), nullptr);
}

TEST_F(Mouse3DAppTest, TheDevicesMotionFliesTheLoadedScenesCamera) {
  ScriptedMouse* device = nullptr;
  start(true, &device);
  ASSERT_NE(app->mouse3DNavigation(), nullptr);
  ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
  // Enabled again after the load.
  ASSERT_NE(app->mouse3DNavigation(), nullptr);
  EXPECT_TRUE(app->mouse3DNavigation()->isOpen());
  // Taken after the load, so that only the device's motion can account for a difference.
  const KUtils::Transform before = app->cameraTransform();
  // A pure rotation, which is why the camera's back axis is compared below and not its position.
  device->pending = mouse3d::Motion{{0, 0, 0}, {0, 2000, 0}, 16};
  QThread::msleep(2);
  app->updateAndRenderFrame();
  EXPECT_GT(KUtils::length(app->cameraTransform().m.c2 - before.m.c2), 1e-3f);
}

// Flying with the device and running a command from its buttons are noted
// in the usage record, only while usage telemetry is on.
TEST_F(Mouse3DAppTest, TheDevicesNavigationAndCommandsAreNotedOnlyWithTelemetryOn) {
  for (const bool telemetry : {false, true}) {
    ScriptedMouse* device = nullptr;
    start(true, &device);
    app->appProps().setTelemetryEnabled(telemetry);
    ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
    ASSERT_NE(app->mouse3DNavigation(), nullptr);
    device->pending = mouse3d::Motion{{0, 0, 0}, {0, 2000, 0}, 16};
    QThread::msleep(2);
    app->updateAndRenderFrame();
    app->mouse3DNavigation()->runCommand("16");  // frame the view
    // There may be no record at all, so the pointer is tested before its fields; with telemetry
    // off, a missing record and unset fields both pass.
    const telemetry::FeaturesUsed* used = app->usageTelemetry().recorded();
    EXPECT_EQ(used && used->space_mouse_navigation(), telemetry);
    EXPECT_EQ(used && used->space_mouse_shortcut(), telemetry);
    // Ends this application before the next round. The assignment in start() builds the new one
    // first, so without this two would exist at once.
    app.reset();
  }
}

}  // namespace
