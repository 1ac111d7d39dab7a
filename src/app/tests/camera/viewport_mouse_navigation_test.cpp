// The mouse navigation's gestures on a recording renderer: each preset's
// chords, the degrees a drag of some pixels turns the camera, free look,
// wheel factors, the field-of-view bounds, the end of a gesture, the pivot
// types, the cursor and the remote stream's records.
#include <gtest/gtest.h>

#include <QWheelEvent>

#include <QCursor>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/navigation/input_bindings.h"
#include "app/streaming/stream_navigation_input.h"
#include "app/navigation/viewport_mouse_navigation.h"
#include "app_fixture.h"
#include "props/app_props.h"
#include "kldx/scene/queries/camera_collision.h"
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
    CameraPose pose = renderCameraPose();
    pose.transform.offset = position;
    setCameraPose(pose);
  }
  NavigationPick pickNavigationRay(int x, int y) override {
    picks.emplace_back(x, y);
    return {rayDirection, rayHit};
  }
  std::optional<SelectionCentre> selectionCentre() const override { return selection; }
  struct Move {
    std::string kind;
    float a = 0.0f, b = 0.0f, c = 0.0f;
  };
  std::vector<Move> moves;
  std::vector<float> snapAngles;  // one per input that reached the camera
  KUtils::Vector pivot;
  // What the pivot picks answer, and the render pixels they asked about.
  KUtils::Vector rayDirection{0, 0, -1};
  std::optional<KUtils::Vector> rayHit;
  std::optional<SelectionCentre> selection;
  std::vector<std::pair<int, int>> picks;
};

void expectNear(const KUtils::Vector& actual, const KUtils::Vector& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f);
  EXPECT_NEAR(actual.y, expected.y, 1e-4f);
  EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

constexpr int kGestureLeft = Qt::LeftButton, kGestureRight = Qt::RightButton, kGestureMiddle = Qt::MiddleButton;
constexpr int kGestureAlt = Qt::AltModifier, kGestureCtrl = Qt::ControlModifier, kGestureShift = Qt::ShiftModifier;

class ViewportMouseNavigationTest : public AppTest {
 protected:
  ViewportMouseNavigationTest() {
    viewport.resize(400, 200);
    sceneProps.setCamFov(60.0);
  }
  // Navigation under `preset` about `pivotType`; remembers the camera
  // property changes.
  ViewportMouseNavigation& make(int preset, int pivotType = 1) {
    appProps.setNavigationPreset(preset);
    appProps.setNavigationPivotType(pivotType);
    navigation.emplace(renderer, viewport, sceneProps, appProps,
                       [this](const QByteArray& key, const QVariant& value) {
                         changes.emplace_back(key, value.toDouble());
                         sceneProps.setProperty(key.constData(), value);
                       },
                       [this](const KUtils::Transform&, float roll, double) { gestureEnds.push_back(roll); },
                       [] { return QSize(800, 400); });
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

// Each pivot type, with the pick hitting or missing and under either
// camera type, gives the point the orbit turns about. The viewport is 400 x
// 200 over a render of 800 x 400, so the drag's start (100, 100) is the
// render pixel (200, 200).
TEST_F(ViewportMouseNavigationTest, ThePivotTypeChoosesThePointTheOrbitTurnsAbout) {
  using Selection = ViewportRendering::SelectionCentre;
  struct PivotCase {
    const char* name;
    int pivotType;
    std::optional<KUtils::Vector> hit;
    int cameraType;
    int tool;
    std::optional<Selection> selection;
    KUtils::Vector pivot;
  };
  const KUtils::Vector centre{3, 4, -20};
  const PivotCase cases[] = {
      {"a hit", 0, KUtils::Vector{1, 2, -30}, 0, 0, {}, {1, 2, -30}},
      {"a miss at the focus distance", 0, {}, 0, 0, {}, {0, 0, -50}},
      // u = 0.25, v = 0.5 of a width of 100 at the focus distance.
      {"an orthographic miss", 0, {}, 5, 0, {}, {-25, 0, -50}},
      {"the target", 1, KUtils::Vector{1, 2, -30}, 0, 0, {}, {0, 0, -400}},
      {"the selection in view", 2, {}, 0, 2, Selection{centre, true}, centre},
      {"the selection out of view", 2, {}, 0, 2, Selection{centre, false}, {0, 0, -400}},
      {"the selection without a tool", 2, {}, 0, 0, Selection{centre, true}, {0, 0, -400}},
      {"the selection under the focus picker", 2, {}, 0, 9, Selection{centre, true}, {0, 0, -400}},
      {"no selection", 2, {}, 0, 2, {}, {0, 0, -400}},
      {"another type", 7, KUtils::Vector{1, 2, -30}, 0, 0, {}, {0, 0, 0}},
  };
  sceneProps.setCamFocusDistance(50.0);
  sceneProps.setCamOrthoWidth(100.0);
  for (const PivotCase& c : cases) {
    SCOPED_TRACE(c.name);
    renderer.rayHit = c.hit;
    renderer.selection = c.selection;
    renderer.picks.clear();
    sceneProps.setCamType(c.cameraType);
    appProps.setCurrentTool(c.tool);
    make(0, c.pivotType);
    drag(kGestureAlt | kGestureMiddle, 8, 0);
    EXPECT_EQ(renderer.pivot, c.pivot);
    if (c.pivotType == 0) {
      EXPECT_EQ(renderer.picks, (std::vector<std::pair<int, int>>{{200, 200}}));
    } else {
      EXPECT_TRUE(renderer.picks.empty());
    }
  }
}

// A miss keeps the distance of the last pivot, along the cursor's ray; a
// scene load forgets it, so the next miss lies at the focus distance again.
TEST_F(ViewportMouseNavigationTest, AMissKeepsTheLastPivotsDistanceUntilASceneLoad) {
  sceneProps.setCamFocusDistance(50.0);
  make(0, 0);
  renderer.rayHit = KUtils::Vector{0, 0, -30};
  drag(kGestureAlt | kGestureMiddle, 8, 0);
  navigation->handleInput(0, {0, 0}, nullptr);
  renderer.rayHit.reset();
  renderer.rayDirection = {0.6f, 0.0f, -0.8f};
  drag(kGestureAlt | kGestureMiddle, 8, 0);
  expectNear(navigation->currentPivot(), {18, 0, -24});
  sceneProps.setCamFocusDistance(10.0);
  navigation->resetAfterSceneLoad();
  EXPECT_FALSE(navigation->dragging());
  EXPECT_FLOAT_EQ(navigation->orbitDistance, 10.0f);
  drag(kGestureAlt | kGestureMiddle, 8, 0);
  expectNear(navigation->currentPivot(), {6, 0, -8});
}

// The wheel over an orthographic view keeps the scene point under the
// cursor where it is, as the width shrinks by the square root of the factor.
TEST_F(ViewportMouseNavigationTest, TheOrthographicWheelZoomKeepsThePointUnderTheCursor) {
  sceneProps.setCamType(5);
  sceneProps.setCamOrthoWidth(100.0);
  make(0);
  // The point under the render pixel (20, 20) of 800 x 400 at a width.
  const auto underCursor = [this](double width) {
    const KUtils::Transform camera = renderer.renderCameraPose().transform;
    const auto sx = static_cast<float>(width * (20.0 / 800.0 - 0.5));
    const auto sy = static_cast<float>(width * 0.5 * (0.5 - 20.0 / 400.0));
    return camera.offset + camera.m.c0 * sx + camera.m.c1 * sy;
  };
  const KUtils::Vector before = underCursor(100.0);
  wheel(0, {0, 120});
  EXPECT_NEAR(sceneProps.camOrthoWidth(), 100.0 / std::sqrt(1.5), 1e-4);
  const KUtils::Vector after = underCursor(sceneProps.camOrthoWidth());
  EXPECT_NEAR(after.x, before.x, 1e-3f);
  EXPECT_NEAR(after.y, before.y, 1e-3f);
  EXPECT_NE(renderer.renderCameraPose().transform.offset, KUtils::Vector{});
}

// Pan and roll show their cursor shapes and wrap the cursor at the screen's
// edge; orbit hides the cursor; the gesture's end restores the shape.
TEST_F(ViewportMouseNavigationTest, PanAndRollWrapTheCursorAtTheScreenEdgeAndGesturesSetTheirCursors) {
  viewport.setCursor(Qt::CrossCursor);
  make(0);
  ASSERT_FALSE(navigation->remoteDesktopMode());
  const QRect screen = viewport.screen()->geometry();
  navigation->handleInput(kGestureMiddle, {static_cast<double>(screen.left()), 100}, nullptr);
  EXPECT_EQ(QCursor::pos(), QPoint(screen.right(), 100));
  EXPECT_EQ(viewport.cursor().shape(), Qt::ClosedHandCursor);
  navigation->handleInput(0, {static_cast<double>(screen.right()), 100}, nullptr);
  EXPECT_EQ(viewport.cursor().shape(), Qt::CrossCursor);
  navigation->handleInput(kGestureCtrl | kGestureMiddle, {300, static_cast<double>(screen.bottom())}, nullptr);
  EXPECT_EQ(QCursor::pos(), QPoint(300, screen.top()));
  EXPECT_EQ(viewport.cursor().shape(), Qt::SizeBDiagCursor);
  navigation->handleInput(kGestureAlt | kGestureMiddle, {300, 300}, nullptr);
  EXPECT_EQ(viewport.cursor().shape(), Qt::BlankCursor);
  navigation->handleInput(0, {300, 300}, nullptr);
  EXPECT_EQ(viewport.cursor().shape(), Qt::CrossCursor);
}

// In a remote session the cursor stays where the user moves it and stays
// visible.
TEST_F(ViewportMouseNavigationTest, ARemoteDesktopKeepsTheCursor) {
  qputenv("KLDX_REMOTE_DESKTOP", "1");
  make(0);
  qunsetenv("KLDX_REMOTE_DESKTOP");
  ASSERT_TRUE(navigation->remoteDesktopMode());
  const QRect screen = viewport.screen()->geometry();
  QCursor::setPos(QPoint(screen.left(), 100));
  navigation->handleInput(kGestureMiddle, {static_cast<double>(screen.left()), 100}, nullptr);
  EXPECT_EQ(QCursor::pos(), QPoint(screen.left(), 100));
  navigation->handleInput(0, {0, 100}, nullptr);
  QCursor::setPos(QPoint(200, 100));
  drag(kGestureAlt | kGestureMiddle, 40, 0);
  EXPECT_EQ(QCursor::pos(), QPoint(200, 100));
  EXPECT_NE(viewport.cursor().shape(), Qt::BlankCursor);
  // The next move is measured from where the cursor went.
  navigation->handleInput(kGestureAlt | kGestureMiddle, {144, 100}, nullptr);
  EXPECT_FLOAT_EQ(renderer.moves.back().a, 2.0f);
}

// The stream's records: a press of the orbit or pan button starts that
// gesture about the surface at the record's pointer, motion without a
// button looks, the wheel zooms along the view by the record's keys.
TEST_F(ViewportMouseNavigationTest, StreamRecordsOrbitPanLookAndZoom) {
  make(0, 1);
  renderer.rayHit = KUtils::Vector{5, 0, -10};
  navigation->handleStreamInput({.x = 400, .y = 100, .dx = 10, .dy = -4, .kind = 1, .pressed = true});
  ASSERT_EQ(renderer.moves.size(), 1u);
  EXPECT_EQ(renderer.moves[0].kind, "orbit");
  EXPECT_FLOAT_EQ(renderer.moves[0].a, 5.0f);
  EXPECT_FLOAT_EQ(renderer.moves[0].b, -2.0f);
  EXPECT_EQ(renderer.pivot, (KUtils::Vector{5, 0, -10}));
  EXPECT_EQ(renderer.picks, (std::vector<std::pair<int, int>>{{400, 100}}));
  // The record's press made the pivot type the surface under the pointer.
  navigation->handleStreamInput({.x = 0, .y = 0, .dx = 80, .dy = 40, .kind = 2, .pressed = true});
  EXPECT_EQ(renderer.moves.back().kind, "pan");
  EXPECT_FLOAT_EQ(renderer.moves.back().a, 0.1f);
  EXPECT_FLOAT_EQ(renderer.moves.back().b, 0.1f);
  EXPECT_FLOAT_EQ(renderer.moves.back().c, 2.0f);
  navigation->handleStreamInput({.dx = 10, .kind = 0, .pressed = true});
  EXPECT_EQ(renderer.moves.back().kind, "turn");
  EXPECT_NEAR(renderer.moves.back().a, 10 * 0.0809f, 1e-5f);
  for (const auto& [input, factor] :
       {std::pair{StreamNavigationInput{.wheel = 1}, 1.5f}, std::pair{StreamNavigationInput{.wheel = -1}, 1 / 1.5f},
        std::pair{StreamNavigationInput{.wheel = 1, .ctrl = true}, 3.0f},
        std::pair{StreamNavigationInput{.wheel = -1, .alt = true}, 1 / 1.15f}}) {
    renderer.pivot = {1, 1, 1};
    navigation->handleStreamInput(input);
    EXPECT_EQ(renderer.moves.back().kind, "zoom");
    EXPECT_FLOAT_EQ(renderer.moves.back().a, factor);
    EXPECT_EQ(renderer.pivot, KUtils::Vector{});  // along the view
  }
  // Motion under a button kind the navigation does not know does nothing.
  const size_t before = renderer.moves.size();
  navigation->handleStreamInput({.dx = 10, .kind = 3});
  EXPECT_EQ(renderer.moves.size(), before);
}

// A record a peer made to do harm is dropped whole; pointers outside the
// render are kept inside it.
TEST(StreamNavigationRecord, HostileRecordsAreDroppedAndPointersClampToTheRender) {
  const auto record = [](auto change) {
    StreamLib::StreamInputRecord made{};
    made.cursorX = 10;
    made.cursorY = 20;
    made.moveX = 3.7;
    made.moveY = -2.2;
    made.dragMode = 1;
    change(made);
    return made;
  };
  const QSize render(160, 96);
  const std::optional<StreamNavigationInput> plain = streamNavigationInput(record([](auto&) {}), render);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->x, 10);
  EXPECT_EQ(plain->dx, 3);
  EXPECT_EQ(plain->dy, -2);
  EXPECT_EQ(plain->kind, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const StreamLib::StreamInputRecord& hostile :
       {record([&](auto& r) { r.moveX = nan; }), record([](auto& r) { r.moveY = 1e300; }),
        record([](auto& r) { r.cursorX = std::numeric_limits<double>::infinity(); }),
        record([](auto& r) { r.wheel = -1e300; }), record([](auto& r) { r.dragMode = 7; }),
        record([](auto& r) { r.dragMode = -1; })})
    EXPECT_FALSE(streamNavigationInput(hostile, render));
  const std::optional<StreamNavigationInput> outside =
      streamNavigationInput(record([](auto& r) { r.cursorX = 1e9;
        r.cursorY = -5; }), render);
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->x, 159);
  EXPECT_EQ(outside->y, 0);
}

// The record's keys become the walk navigation's bits: forward and back
// fly through walls when collisions are off.
TEST(StreamNavigationRecord, TheKeyFlagsBecomeMovementBits) {
  StreamLib::StreamInputRecord keys{};
  keys.keys[0] = 1;
  keys.keys[3] = 1;
  keys.further = 1;
  EXPECT_EQ(streamMovementBits(keys, true), kldx::kMoveForward | kldx::kMoveRight | kldx::kMoveRun);
  EXPECT_EQ(streamMovementBits(keys, false),
            kldx::kMoveForward | kldx::kMoveRight | kldx::kMoveRun | kldx::kMoveFly);
  StreamLib::StreamInputRecord sideways{};
  sideways.keys[2] = sideways.keys[4] = sideways.keys[5] = 1;
  EXPECT_EQ(streamMovementBits(sideways, false), kldx::kMoveLeft | kldx::kMoveUp | kldx::kMoveDown);
}
