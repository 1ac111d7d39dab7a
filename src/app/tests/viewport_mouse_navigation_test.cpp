// The mouse navigation's gestures on a recording renderer: each preset's
// chords, the degrees a drag of some pixels turns the camera, free look,
// wheel factors, the field-of-view bounds and the end of a gesture.
#include <gtest/gtest.h>

#include <QWheelEvent>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/input_bindings.h"
#include "app/viewport_mouse_navigation.h"
#include "app_fixture.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Records every camera move of the navigation as a line.
struct NavigationRecordingRenderer : FakeRenderer {
  NavigationRecordingRenderer() : FakeRenderer(std::make_shared<Calls>()) {
    // At the origin, looking along -z.
    setCameraPose({});
  }
  void orbitCamera(float yaw, float pitch, const KUtils::Vector& at) override {
    moves.push_back({"orbit", yaw, pitch});
    pivot = at;
  }
  void panCamera(float dx, float dy, float aspect, const KUtils::Vector& at) override {
    moves.push_back({"pan", dx, dy, aspect});
    pivot = at;
  }
  void zoomCamera(float factor, const std::optional<KUtils::Vector>& target) override {
    moves.push_back({"zoom", factor});
    pivot = target.value_or(KUtils::Vector{});
  }
  void turnCamera(float yaw, float pitch) override { moves.push_back({"turn", yaw, pitch}); }
  void setCameraRoll(float degrees) override { moves.push_back({"roll", degrees}); }
  void setCameraRollSnapAngle(float degrees) override { snapAngles.push_back(degrees); }
  void setCameraPosition(const KUtils::Vector& position) override {
    moves.push_back({"move", position.x, position.y, position.z});
  }
  struct Move {
    std::string kind;
    float a = 0.0f, b = 0.0f, c = 0.0f;
  };
  std::vector<Move> moves;
  std::vector<float> snapAngles;  // one per input that reached the camera
  KUtils::Vector pivot;
};

constexpr int kGestureLeft = Qt::LeftButton, kGestureRight = Qt::RightButton, kGestureMiddle = Qt::MiddleButton;
constexpr int kGestureAlt = Qt::AltModifier, kGestureCtrl = Qt::ControlModifier, kGestureShift = Qt::ShiftModifier;

class ViewportMouseNavigationTest : public AppTest {
 protected:
  ViewportMouseNavigationTest() {
    viewport.resize(400, 200);
    sceneProps.setCamFov(60.0);
  }
  // Navigation under `preset`; remembers the camera property changes.
  ViewportMouseNavigation& make(int preset) {
    appProps.setNavigationPreset(preset);
    navigation.emplace(renderer, viewport, sceneProps, appProps,
                       [this](const QByteArray& key, const QVariant& value) {
                         changes.emplace_back(key, value.toDouble());
                         sceneProps.setProperty(key.constData(), value);
                       },
                       [this](const KUtils::Transform&, float roll) { gestureEnds.push_back(roll); });
    return *navigation;
  }
  // A drag of `chord` from (100, 100) by (dx, dy): the press's first move
  // and the moved one.
  void drag(int chord, int dx, int dy) {
    navigation->handleInput(chord, {100, 100}, nullptr);
    navigation->handleInput(chord, {100.0 + dx, 100.0 + dy}, nullptr);
  }
  void wheel(int modifiers, QPoint angle) {
    const QWheelEvent event({10, 10}, {10, 10}, {}, angle, Qt::NoButton, Qt::KeyboardModifiers(modifiers),
                            Qt::NoScrollPhase, false);
    navigation->handleInput(modifiers, {10, 10}, &event);
  }

  NavigationRecordingRenderer renderer;
  QWidget viewport;
  SceneProps sceneProps;
  AppProps appProps;
  std::optional<ViewportMouseNavigation> navigation;
  std::vector<std::pair<QByteArray, double>> changes;
  std::vector<float> gestureEnds;  // the start rolls of the ended gestures
};

}  // namespace

// Half a degree a pixel at full sensitivity, about the point the orbit
// distance puts in front of the camera.
TEST_F(ViewportMouseNavigationTest, ADragOfFortyPixelsOrbitsTwentyDegreesAboutTheTarget) {
  make(0);
  drag(kGestureAlt | kGestureMiddle, 40, -10);
  ASSERT_EQ(renderer.moves.size(), 1u);
  EXPECT_EQ(renderer.moves[0].kind, "orbit");
  EXPECT_FLOAT_EQ(renderer.moves[0].a, 20.0f);
  EXPECT_FLOAT_EQ(renderer.moves[0].b, -5.0f);
  EXPECT_EQ(renderer.pivot, (KUtils::Vector{0, 0, -400}));
  EXPECT_TRUE(navigation->dragging());
  // Fine mouse moves: a sixth.
  navigation->sensitivity = 0.167f;
  navigation->handleInput(kGestureAlt | kGestureMiddle, {112, 100}, nullptr);
  EXPECT_FLOAT_EQ(renderer.moves.back().a, 12 * 0.167f * 0.5f);
}

TEST_F(ViewportMouseNavigationTest, EachPresetsChordsChooseTheirGesture) {
  struct ChordCase {
    int preset;
    int chord;
    const char* gesture;  // the first move's kind; empty: none
  };
  for (const ChordCase& c : {
           ChordCase{0, kGestureMiddle, "pan"},           ChordCase{0, kGestureAlt | kGestureMiddle, "orbit"},
           ChordCase{0, kGestureCtrl | kGestureAlt | kGestureMiddle, "move"}, ChordCase{0, kGestureCtrl | kGestureMiddle, "roll"},
           ChordCase{0, kGestureAlt | kGestureLeft, ""},         ChordCase{1, kGestureAlt | kGestureLeft, "orbit"},
           ChordCase{1, kGestureAlt | kGestureMiddle, "pan"},    ChordCase{1, kGestureAlt | kGestureRight, "move"},
           ChordCase{2, kGestureMiddle, "orbit"},         ChordCase{2, kGestureShift | kGestureMiddle, "pan"},
           ChordCase{2, kGestureCtrl | kGestureAlt | kGestureMiddle, ""}, ChordCase{0, kGestureLeft, ""},
       }) {
    SCOPED_TRACE(testing::Message() << "preset " << c.preset << " chord " << c.chord);
    renderer.moves.clear();
    make(c.preset);
    drag(c.chord, 8, 6);
    ASSERT_EQ(renderer.moves.empty(), std::string(c.gesture).empty());
    if (!renderer.moves.empty()) {
      EXPECT_EQ(renderer.moves.front().kind, c.gesture);
    }
  }
}

// The chords the binding table holds for the navigation commands under a
// preset are the ones that start the gestures; with an id bound to nothing
// a plain move without buttons starts nothing.
TEST_F(ViewportMouseNavigationTest, TheNavigationCommandsBindingsStartTheirGestures) {
  struct CommandGesture {
    size_t id;
    const char* gesture;  // "fov": a field-of-view change
  };
  const CommandGesture commands[] = {{2, "fov"}, {3, "pan"}, {4, "orbit"}, {5, "move"}, {6, "roll"}};
  for (int preset = 0; preset <= 2; ++preset) {
    ShortcutBindings table{};
    applyNavigationPreset(table, preset);
    for (const CommandGesture& command : commands) {
      const int chord = table[command.id];
      SCOPED_TRACE(testing::Message() << "preset " << preset << " id " << command.id << " chord " << chord);
      renderer.moves.clear();
      changes.clear();
      make(preset);
      // An unbound id (0 or -1) is tried as a plain move without buttons.
      drag(std::max(chord, 0), -8, 6);
      if (chord <= 0) {
        EXPECT_TRUE(renderer.moves.empty());
        EXPECT_TRUE(changes.empty());
        EXPECT_FALSE(navigation->dragging());
      } else if (std::string(command.gesture) == "fov") {
        EXPECT_EQ(changes.size(), 1u);
      } else {
        ASSERT_FALSE(renderer.moves.empty());
        EXPECT_EQ(renderer.moves.front().kind, command.gesture);
      }
    }
  }
}

TEST_F(ViewportMouseNavigationTest, AnUnmatchedChordEndsTheRunningGesture) {
  make(0);
  drag(kGestureAlt | kGestureMiddle, 4, 0);
  ASSERT_TRUE(navigation->dragging());
  navigation->handleInput(kGestureAlt | kGestureLeft, {120, 100}, nullptr);
  EXPECT_FALSE(navigation->dragging());
  EXPECT_EQ(renderer.moves.size(), 1u);
  EXPECT_EQ(gestureEnds.size(), 1u);
  // Further unmatched moves end nothing more.
  navigation->handleInput(0, {130, 100}, nullptr);
  EXPECT_EQ(gestureEnds.size(), 1u);
}

// Free look turns by 1.618 x min(0.05, fov / 1000) degrees a pixel with no
// button held; only Alt+Right (field of view) leaves it.
TEST_F(ViewportMouseNavigationTest, FreeLookTurnsByTheFieldOfViewsRate) {
  make(0);
  navigation->setFreeLook(true);
  for (const auto& [fov, rate] : {std::pair{60.0, 0.0809f}, std::pair{20.0, 1.618f * 0.02f}}) {
    renderer.moves.clear();
    sceneProps.setCamFov(fov);
    drag(0, 10, -4);
    ASSERT_EQ(renderer.moves.size(), 1u);
    EXPECT_EQ(renderer.moves[0].kind, "turn");
    EXPECT_NEAR(renderer.moves[0].a, 10 * rate, 1e-5f);
    EXPECT_NEAR(renderer.moves[0].b, -4 * rate, 1e-5f);
  }
  EXPECT_TRUE(navigation->freeLook());
  navigation->setFreeLook(false);
  EXPECT_FALSE(navigation->freeLook());
  renderer.moves.clear();
  drag(0, 10, 0);
  EXPECT_TRUE(renderer.moves.empty());
}

TEST_F(ViewportMouseNavigationTest, TheFieldOfViewDragStaysWithinItsBoundsOnTheCameraUndo) {
  make(0);
  drag(kGestureAlt | kGestureRight, -30, 0);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, "camFov");
  EXPECT_DOUBLE_EQ(changes[0].second, 63.0);
  navigation->handleInput(kGestureAlt | kGestureRight, {100 - 5000, 100}, nullptr);
  EXPECT_DOUBLE_EQ(sceneProps.camFov(), 140.0);
  navigation->handleInput(kGestureAlt | kGestureRight, {100 + 5000, 100}, nullptr);
  EXPECT_DOUBLE_EQ(sceneProps.camFov(), 0.01);
}

// The modifiers must match exactly: Ctrl+Shift zooms as no modifier does.
TEST_F(ViewportMouseNavigationTest, WheelFactorsFollowTheExactModifiers) {
  make(0);
  struct WheelCase {
    int modifiers;
    QPoint angle;
    float factor;
  };
  for (const WheelCase& c : {WheelCase{0, {0, 120}, 1.5f}, WheelCase{0, {0, -120}, 1.0f / 1.5f},
                             WheelCase{kGestureCtrl, {0, 120}, 3.0f}, WheelCase{kGestureCtrl | kGestureShift, {0, 120}, 1.5f},
                             WheelCase{kGestureAlt, {0, 120}, 1.15f}, WheelCase{kGestureAlt, {-120, 0}, 1.0f / 1.15f}}) {
    renderer.moves.clear();
    wheel(c.modifiers, c.angle);
    ASSERT_EQ(renderer.moves.size(), 1u);
    EXPECT_EQ(renderer.moves[0].kind, "zoom");
    EXPECT_FLOAT_EQ(renderer.moves[0].a, c.factor);
  }
  // The wheel turns stay one gesture, towards the pivot chosen at its start.
  EXPECT_TRUE(navigation->dragging());
  EXPECT_EQ(renderer.pivot, (KUtils::Vector{0, 0, -400}));
}

// The user's sensitivity multiplies every gesture's movement; each input
// hands the camera the roll snap angle in effect, none without a preset.
TEST_F(ViewportMouseNavigationTest, TheMouseSensitivityScalesGesturesAndEachInputCarriesTheRollSnapAngle) {
  make(0);
  navigation->setMouseSensitivity(2.0f);
  drag(kGestureAlt | kGestureMiddle, 40, -10);
  ASSERT_EQ(renderer.moves.size(), 1u);
  EXPECT_FLOAT_EQ(renderer.moves[0].a, 40.0f);
  EXPECT_FLOAT_EQ(renderer.moves[0].b, -10.0f);
  // Roll: s x (w / h) x 0.5 degrees a pixel upwards.
  navigation->reset();
  renderer.moves.clear();
  drag(kGestureCtrl | kGestureMiddle, 0, -5);
  ASSERT_EQ(renderer.moves.size(), 1u);
  EXPECT_EQ(renderer.moves[0].kind, "roll");
  EXPECT_FLOAT_EQ(renderer.moves[0].a, 10.0f);
  EXPECT_EQ(renderer.snapAngles, std::vector<float>(4, 0.0f));
  renderer.snapAngles.clear();
  navigation->setRollSnapAngle(5.0f);
  navigation->handleInput(kGestureCtrl | kGestureMiddle, {100, 90}, nullptr);
  navigation->handleInput(0, {100, 90}, nullptr);
  EXPECT_EQ(renderer.snapAngles, (std::vector<float>{5.0f, 5.0f}));
  renderer.snapAngles.clear();
  make(7);
  navigation->setRollSnapAngle(5.0f);
  drag(kGestureMiddle, 4, 4);
  EXPECT_TRUE(renderer.snapAngles.empty());
}
