// The timeline editor offscreen, over a fake application's tracks: its
// metrics and rows, the ruler and time texts, the item layout, wheel zoom,
// pointer scripts, commands, dialogs and the painted pixels.
#include "gui/timeline/tirsel_animation_editor.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QMenu>
#include <QTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <set>
#include <memory>

#include "animation_editor_fakes.h"
#include "gui/widgets/theme/accent_colors.h"
#include "gui/widgets/render/camera_drag_data.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "gui/main_window/window_host.h"
#include "gui_test_app.h"

namespace {

using gui_test::FakeTimelineEditing;

// Gives the same answer to each box until a test changes it, with No as the start value, and keeps
// the titles to show how often the user was asked.
class ScriptedBoxes final : public MessageBoxes {
 public:
  QMessageBox::StandardButton show(QMessageBox::Icon, QWidget*, const QString& title, const QString&,
                                   QMessageBox::StandardButtons) override {
    titles.push_back(title);
    return answer;
  }
  QMessageBox::StandardButton answer = QMessageBox::No;
  std::vector<QString> titles;
};

class AnimationEditorTest : public gui_test::GuiTest {
 protected:
  AnimationEditorTest() {
    editor = std::make_unique<TirselAnimationEditor>(tracks, new QToolButton, boxes);
    editor->setExpanded(true);
    // Taken after expanding, because the hint is taller then. The size of 400 by 196 is what the
    // pixel positions in the tests below are worked out from.
    editor->resize(400, editor->minimumSizeHint().height());
  }

  // Renders into a pixmap that is dropped at once, which runs the paint code without a visible
  // window. Tests call it after changing tracks and before they read item rectangles or add
  // buttons.
  void paint() { (void)editor->grab(); }
  // A camera track of shots and pauses of these seconds (negative: a
  // pause), at 25 fps, the whole track in view, painted.
  void fillCameras(std::initializer_list<double> seconds) {
    // Counts shots and not pauses, so {2.0, -1.0, 2.0} gives "Shot 0", a pause and "Shot 1". The
    // number also spaces the cameras three units apart.
    int i = 0;
    for (double length : seconds) {
      Animation* item = nullptr;
      if (length < 0) {
        item = tracks.createNullAnimation();
        item->setSpan(0.0, -length);
      } else {
        // Must be set before the shot is created, since the fake takes the length of a new shot
        // from it.
        tracks.shotSeconds = length;
        const int n = i++;
        item = tracks.createCameraAnimation(tracks.addSlot(QStringLiteral("Shot %1").arg(n), 3.0f * n));
      }
      // Index -1 appends, which keeps the items in the order of the list.
      tracks.cameras->insertAnimation(item, -1);
    }
    tracks.root.setFps(25.0, false);
    editor->resetView();
    paint();
  }
  QRect itemRect(int track, int index) const {
    // Track 0 is the scene row and 2 the sun row; any other number means the camera row. An index
    // past the last item gives a null rectangle instead of failing.
    const auto row = track == 0   ? TirselAnimationEditor::RegionSceneTrack
                     : track == 2 ? TirselAnimationEditor::RegionSunTrack
                                  : TirselAnimationEditor::RegionCameraTrack;
    return editor->region(row).content.children.value(index).rect;
  }
  void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Follows Qt's rule for held buttons: a release no longer holds the button, a move holds it
    // only after a press, and a press already includes its own button.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : type == QEvent::MouseMove && !pressed ? Qt::NoButton
                                                                          : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), QPointF(editor->mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
    // Updated after the held buttons were worked out, so the flag describes the time before this
    // event. A test that presses must also release, or later hover moves would count as drags.
    if (type == QEvent::MouseButtonPress) pressed = true;
    if (type == QEvent::MouseButtonRelease) pressed = false;
    // Delivered directly and not queued, so the editor has handled the event when this returns.
    QApplication::sendEvent(editor.get(), &event);
  }
  void drag(QPoint from, std::initializer_list<QPoint> steps, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Hovers over the start first, so the editor can settle what lies under the pointer before the
    // press arrives, as it would with a real mouse.
    mouse(QEvent::MouseMove, from);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    for (QPoint step : steps) mouse(QEvent::MouseMove, step, Qt::LeftButton, modifiers);
    // Releases at the last step. The list must not be empty, as this reads the element before its
    // end.
    mouse(QEvent::MouseButtonRelease, *(steps.end() - 1), Qt::LeftButton, modifiers);
  }
  AnimationGroup* cameraTrack() { return tracks.cameras; }
  Animation* camera(int index) { return tracks.cameras->children().value(index); }
  // The kinds of the camera track's items: S shot, T transition, P pause.
  std::string cameraKinds() {
    std::string kinds;
    for (Animation* item : tracks.cameras->children())
      kinds += qobject_cast<CameraTransitionAnimation*>(item) ? 'T' : qobject_cast<NullAnimation*>(item) ? 'P' : 'S';
    return kinds;
  }

  FakeTimelineEditing tracks;
  ScriptedBoxes boxes;
  std::unique_ptr<TirselAnimationEditor> editor;
  bool pressed = false;
};

TEST_F(AnimationEditorTest, MetricsAndRegionRows) {
  EXPECT_EQ(editor->minimumSizeHint(), QSize(250, 196));
  editor->setExpanded(false);
  EXPECT_EQ(editor->minimumSizeHint(), QSize(250, 36));
  editor->setExpanded(true);
  editor->onChange();
  struct Row {
    TirselAnimationEditor::Region region;
    int top, bottom;
  };
  for (const Row& row : {Row{TirselAnimationEditor::RegionTimeBar, 12, 21}, Row{TirselAnimationEditor::RegionTicks, 24, 33},
                         Row{TirselAnimationEditor::RegionSceneTrack, 45, 79},
                         Row{TirselAnimationEditor::RegionSunTrack, 82, 116},
                         Row{TirselAnimationEditor::RegionCameraTrack, 119, 178},
                         Row{TirselAnimationEditor::RegionScrollBand, 187, 193}}) {
    const QRect rect = editor->region(row.region).rect;
    EXPECT_EQ(rect.top(), row.top) << row.region;
    EXPECT_EQ(rect.bottom(), row.bottom) << row.region;
    EXPECT_EQ(rect.left(), 5);
    // At a width of 400 each row runs from pixel 5 to 394, both included.
    EXPECT_EQ(rect.right(), 394);
  }
}

TEST_F(AnimationEditorTest, TheRulerOfTenSecondsAtWidth391) {
  tracks.sunAnimation->setSpan(0.0, 10.0);
  editor->resize(391, 196);
  editor->onTimelineChange();
  // Of the 391 pixels 380 are left after two margins of 5 and one more pixel, so 10 s run at 38
  // pixels each. Ticks 76 pixels apart stand for 2 s, six of them from 0 to 10, and every second
  // one is labelled.
  EXPECT_EQ(editor->tickCountValue(), 6);
  EXPECT_DOUBLE_EQ(editor->tickSpacingValue(), 76.0);
  EXPECT_EQ(editor->tickLabelTexts(), QStringList({"0m:00.00s", "0m:04.00s", "0m:08.00s"}));
}

TEST_F(AnimationEditorTest, TimeTextsAndSnapping) {
  tracks.root.setFps(24.0, false);
  struct Case {
    int display;
    double seconds;
    int decimals;
    bool minutes;
    const char* text;
  };
  // At 24 fps 1.25 s are 30 frames. The combined display gives the whole seconds followed by all
  // 30 frames, not the 6 left after the second. With minutes, 75.5 s splits into 1 and 15.5, and a
  // negative time keeps its sign.
  for (const Case& c : {Case{0, 1.25, 3, false, "1.250s"}, Case{1, 1.25, 3, false, "30f"},
                        Case{2, 1.25, 3, false, "1s; 30f"}, Case{0, 75.5, 3, true, "1m:15.500s"},
                        Case{0, 4.0, 2, true, "0m:04.00s"}, Case{0, -0.5, 3, false, "-0.500s"}}) {
    editor->setTimeDisplayMode(c.display);
    EXPECT_EQ(editor->formatTime(c.seconds, c.decimals, c.minutes).toStdString(), c.text);
  }
  tracks.root.setFps(25.0, false);
  editor->setSnapFrames(5);  // 0.2 s
  // 0.35 is 1.75 steps and goes up to 0.4, while 0.29 is 1.45 steps and goes down to 0.2. 0.1 lies
  // exactly halfway and goes down to 0.
  for (auto [t, snapped] : {std::pair{0.35, 0.4}, std::pair{0.1, 0.0}, std::pair{0.31, 0.4}, std::pair{0.29, 0.2}})
    EXPECT_NEAR(editor->snapTime(t), snapped, 1e-12) << t;
}

TEST_F(AnimationEditorTest, ItemsLandOnTheirEndTimesAndShotsTakeFixedWidths) {
  fillCameras({2.0, 1.0, 2.0});
  struct Span {
    int left, right;
  };
  // The 5 s fill the row at about 78 pixels a second, so the first 2 s end at 161. Neighbours
  // share that boundary pixel, and the last item stops at the row's edge.
  const Span expected[] = {{5, 161}, {161, 239}, {239, 394}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(itemRect(1, i).left(), expected[i].left) << i;
    EXPECT_EQ(itemRect(1, i).right(), expected[i].right) << i;
  }
  // Takes the pause out, so that index 1 below is the second shot and a transition can go between
  // the two.
  tracks.cameras->removeAnimation(camera(1), 0);
  auto* a = qobject_cast<CameraAnimation*>(camera(0));
  auto* b = qobject_cast<CameraAnimation*>(camera(1));
  tracks.cameras->insertAnimation(tracks.createCameraTransitionAnimation(a, b), 1);
  editor->setShotMode(true);
  paint();
  // In shot mode the widths no longer follow time: a 2 s shot was 156 pixels wide above and is 103
  // now, with 64 for the transition.
  for (auto [i, width] : {std::pair{0, 103}, std::pair{1, 64}, std::pair{2, 103}}) EXPECT_EQ(itemRect(1, i).width(), width);
}

TEST_F(AnimationEditorTest, AltWheelZoomsAboutThePointerAndBack) {
  tracks.sunAnimation->setSpan(0.0, 10.0);
  editor->resize(401, 196);
  editor->onTimeSpanChange();
  // Of 401 pixels 390 carry the ruler, starting at 5, so x 200 is its middle and stands for 5 s of
  // the 10 in view.
  const QPointF middle(5 + 195, 100);
  const auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers) {
    // The windowing system reports an Alt wheel as horizontal.
    const QPoint delta = modifiers & Qt::AltModifier ? QPoint(120 * notches, 0) : QPoint(0, 120 * notches);
    QWheelEvent event(middle, editor->mapToGlobal(middle), QPoint(), delta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor.get(), &event);
  };
  wheel(1, Qt::NoModifier);
  EXPECT_DOUBLE_EQ(editor->viewStartTime(), 0.0) << "without zoom the plain wheel does nothing";
  for (int i = 0; i < 3; ++i) wheel(1, Qt::AltModifier);
  // Three notches raise the level from 1 to 4 and cut the view from 10 s to 1.25 s, an eighth,
  // which is a halving for each notch. The level is therefore not the factor by which the view
  // shrinks.
  EXPECT_DOUBLE_EQ(editor->zoomLevel(), 4.0);
  EXPECT_NEAR(editor->viewEndTime() - editor->viewStartTime(), 1.25, 1e-9);
  EXPECT_LT(editor->viewStartTime(), 5.0);
  EXPECT_GT(editor->viewEndTime(), 5.0);
  const double start = editor->viewStartTime();
  wheel(1, Qt::NoModifier);
  EXPECT_NEAR(editor->viewStartTime(), start + 0.3125, 1e-9) << "a quarter of the view per notch";
  // Zooming fully out brings back 0 to 10 s, although the view was scrolled in between; the scroll
  // leaves no offset behind.
  for (int i = 0; i < 3; ++i) wheel(-1, Qt::AltModifier);
  EXPECT_DOUBLE_EQ(editor->zoomLevel(), 1.0);
  EXPECT_DOUBLE_EQ(editor->viewStartTime(), 0.0);
  EXPECT_DOUBLE_EQ(editor->viewEndTime(), 10.0);
}

TEST_F(AnimationEditorTest, AClickSelectsWithoutARecord) {
  fillCameras({2.0, 2.0});
  const QPoint inside = itemRect(1, 1).center();
  mouse(QEvent::MouseMove, inside);
  mouse(QEvent::MouseButtonPress, inside);
  mouse(QEvent::MouseButtonRelease, inside);
  EXPECT_EQ(editor->selected(), camera(1));
  // Selecting is not an edit, so no undo record may come from it.
  EXPECT_TRUE(tracks.records.empty());
  const QPoint empty(200, 60);  // the scene row holds nothing
  mouse(QEvent::MouseButtonPress, empty);
  mouse(QEvent::MouseButtonRelease, empty);
  EXPECT_EQ(editor->selected(), nullptr);
}

TEST_F(AnimationEditorTest, TheDeadZoneEditsNothingAndTheEdgeFollowsWithoutAJump) {
  fillCameras({2.0, -1.0, 2.0});
  Animation* pause = camera(1);
  const QRect rect = itemRect(1, 1);
  // Two pixels inside the right border takes hold of the end. The height matters too: the lower
  // half would take hold of the boundary shared with the next item.
  const QPoint edge(rect.right() - 2, rect.top() + 5);  // upper half: the pause's own end
  for (int moved : {1, 2}) {
    drag(edge, {edge + QPoint(moved, 0)});
    EXPECT_DOUBLE_EQ(pause->duration(), 1.0) << moved;
  }
  EXPECT_TRUE(tracks.records.empty());
  // 3 px leave the dead zone: from there the edge follows the pointer,
  // without catching up the 2 px moved inside the zone.
  // The view follows the shorter track after the first step.
  const double firstStep = 5.0 / 389.0;
  // The first counted pixel is worth 5 / 389 s, about 0.0129. The track in view is then that much
  // shorter, so the next ten pixels are worth about 0.1282 s and the pause ends near 0.859 s.
  const double secondStep = 10 * (5.0 - firstStep) / 389.0;
  drag(edge, {edge - QPoint(1, 0), edge - QPoint(2, 0), edge - QPoint(3, 0), edge - QPoint(13, 0)});
  EXPECT_NEAR(pause->duration(), 1.0 - firstStep - secondStep, 1e-6);
  // Four moves within one press make one record, not one for each move.
  ASSERT_EQ(tracks.recordNames(), std::vector<std::string>{"Changing animation duration"});
  // A drag whose first move is already out of the zone is recorded too.
  drag(edge, {edge - QPoint(10, 0)});
  EXPECT_EQ(tracks.records.size(), 2u);
}

TEST_F(AnimationEditorTest, TheCursorSnapsToFiveFramesAtTwentyFiveFpsUnlessShiftIsHeld) {
  fillCameras({4.0});
  editor->setSnapFrames(5);
  // A speed other than the usual 1 makes it visible that scrubbing returns the value it found.
  tracks.root.setSpeed(1.5);
  const int barY = editor->region(TirselAnimationEditor::RegionTimeBar).rect.center().y();
  for (int x : {37, 61, 100, 173, 250}) {
    drag({20, barY}, {{x, barY}});
    // The time measured in snaps of 0.2 s; a snapped time is a whole number. Pixel 37, for
    // example, is about 0.33 s and lands on 0.4, or 2 steps.
    const double steps = tracks.root.time() / 0.2;
    EXPECT_NEAR(steps, std::round(steps), 1e-9) << x;
  }
  EXPECT_DOUBLE_EQ(tracks.root.speed(), 1.5) << "scrubbing gives the speed back";
  drag({20, barY}, {{101, barY}}, Qt::ShiftModifier);
  const double steps = tracks.root.time() / 0.2;
  // Pixel 101 is about 0.99 s, near 4.9 steps. Had it snapped, the distance to a whole step would
  // be 0.
  EXPECT_GT(std::abs(steps - std::round(steps)), 0.01) << tracks.root.time();
}

TEST_F(AnimationEditorTest, TheRangeStartPushesTheTimeAndStopsOneSnapShort) {
  fillCameras({4.0});
  editor->setSnapFrames(5);
  // Placed before the range start that the drag below sets, so that the time has to be pushed
  // along.
  tracks.root.setTime(1.0);
  editor->onChange();
  const int barY = editor->region(TirselAnimationEditor::RegionTimeBar).rect.center().y();
  // Pixel 6 takes hold of the start handle while it still sits at the left edge; the move to 9
  // leaves the dead zone before the long move.
  drag({6, barY}, {{9, barY}, {250, barY}});
  // 250 px is 2.52 s: the nearest 0.2 s step.
  EXPECT_NEAR(tracks.root.trimStart(), 2.6, 1e-9);
  EXPECT_NEAR(tracks.root.time(), 2.6, 1e-9) << "the time is pushed inside the range";
  editor->onChange();
  // The handle's place is read again, as it moved with the range. The drag goes to the last pixel
  // of the widget, past the end of the row, to run into the limit.
  drag({editor->region(TirselAnimationEditor::RegionRangeStartHandle).rect.center().x() + 1, barY},
       {{300, barY}, {399, barY}});
  // The track is 4 s long, so with a snap of 0.2 s the start stops at 3.8 and the play range
  // cannot become empty.
  EXPECT_NEAR(tracks.root.trimStart(), 4.0 - 0.2, 1e-9) << "one snap short of the end";
  mouse(QEvent::MouseMove, {editor->region(TirselAnimationEditor::RegionRangeStartHandle).rect.center().x() + 1, barY});
  mouse(QEvent::MouseButtonPress, {editor->region(TirselAnimationEditor::RegionRangeStartHandle).rect.center().x() + 1, barY},
        Qt::RightButton);
  mouse(QEvent::MouseButtonRelease, {0, 0}, Qt::RightButton);
  EXPECT_DOUBLE_EQ(tracks.root.trimStart(), 0.0) << "a right press resets it";
}

TEST_F(AnimationEditorTest, AShotAndAPauseTradeTimeAcrossTheirBoundary) {
  fillCameras({3.0, -1.0});
  auto* shot = camera(0);
  // The trim is measured from the end of the recording. Shortening the shot makes the track 3 s
  // long, so the view is fitted and painted again before positions are read.
  shot->setTrimEnd(1.0);  // a recording of 3 s playing 2 s
  editor->resetView();
  paint();
  const QRect rect = itemRect(1, 0);
  const QPoint boundary(rect.right() - 3, rect.bottom() - 5);  // lower half
  mouse(QEvent::MouseMove, boundary);
  // Hovering alone decides the interaction; no button is down yet.
  EXPECT_EQ(editor->interaction(), TirselAnimationEditor::MoveItemBoundary);
  drag(boundary, {boundary + QPoint(4, 0), boundary + QPoint(40, 0)});
  // The shot gives up this much of its end trim and so plays longer, while the pause shrinks by
  // the same amount. The sum of both stays 2 + 1 = 3 s.
  const double trade = 1.0 - shot->trimEnd();
  EXPECT_GT(trade, 0.3);
  EXPECT_NEAR(camera(1)->duration(), 1.0 - trade, 1e-6);
  EXPECT_NEAR(shot->trimmedDuration() + camera(1)->duration(), 3.0, 1e-6) << "the track keeps its length";
}

TEST_F(AnimationEditorTest, ASavedCameraIsRefusedOnTheSunTrackAndLandsOnTheNearerSide) {
  fillCameras({2.0, 2.0});
  CameraConfig* saved = tracks.addSlot(QStringLiteral("Saved"), 9.0f);
  // Carries the camera as a drag from elsewhere in the program would. The saved camera is not on
  // the track yet.
  TirselMimeData data(CameraConfigGroupIdxPair{saved, -1});
  QDragEnterEvent enter({200, 100}, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  // An enter event comes before the moves, as Qt delivers a drag.
  QApplication::sendEvent(editor.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  const QPoint sunRow(200, editor->region(TirselAnimationEditor::RegionSunTrack).rect.center().y());
  QDragMoveEvent overSun(sunRow, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(editor.get(), &overSun);
  // Refused because of the row under the pointer: the same data is accepted below over the camera
  // row.
  EXPECT_FALSE(overSun.isAccepted());
  // Right of the first shot's middle: after it.
  const QRect first = itemRect(1, 0);
  const QPoint near(first.right() - 10, first.center().y());
  QDragMoveEvent over(near, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(editor.get(), &over);
  EXPECT_TRUE(over.isAccepted());
  EXPECT_EQ(editor->dropInsertIndex(), 1);
  QDropEvent drop(QPointF(near), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(editor.get(), &drop);
  // The new shot goes in at index 1, and a transition is placed on either side of it. It is
  // therefore found at index 2, and the insertion with both transitions is one record.
  EXPECT_EQ(qobject_cast<CameraAnimation*>(camera(2))->camera, saved);
  EXPECT_EQ(cameraKinds(), "STSTS");
  EXPECT_EQ(tracks.recordNames(), std::vector<std::string>{"Adding animation camera"});
}

TEST_F(AnimationEditorTest, FocusLossRestoresTheSpeed) {
  fillCameras({4.0});
  tracks.root.setSpeed(2.0);
  const QPoint bar(100, editor->region(TirselAnimationEditor::RegionTimeBar).rect.center().y());
  mouse(QEvent::MouseMove, bar);
  mouse(QEvent::MouseButtonPress, bar);
  // The speed is held at 0 for as long as the press lasts; the editor has to remember the 2.0 for
  // the end of the scrub.
  EXPECT_DOUBLE_EQ(tracks.root.speed(), 0.0) << "scrubbing holds the playback";
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(editor.get(), &out);
  EXPECT_DOUBLE_EQ(tracks.root.speed(), 2.0);
  // Ends the press that the focus loss interrupted, which also clears the fixture's own flag.
  mouse(QEvent::MouseButtonRelease, bar);
}

TEST_F(AnimationEditorTest, AutoTransitionsSplitsAndDeletes) {
  fillCameras({2.0, 2.0});
  CameraConfig* added = tracks.addSlot(QStringLiteral("New"), 5.0f);
  editor->onAddCamera(cameraTrack(), 1, added, true);
  EXPECT_EQ(cameraKinds(), "STSTS") << "A, T, new, T, B";
  EXPECT_EQ(qobject_cast<CameraAnimation*>(camera(2))->camera, added);
  ASSERT_EQ(tracks.records.size(), 1u);

  // Split the first transition at its middle: its easing and length stay.
  auto* transition = qobject_cast<CameraTransitionAnimation*>(camera(1));
  // An easing and a length of its own make it possible to tell whether both halves took them over.
  // Time 1.0 of 2.0 s puts the split in the middle.
  transition->easing = 1;
  transition->setSpan(0.0, 2.0);
  transition->setTime(1.0);
  editor->insertCameraInTransition(transition);
  // Runs deletions posted with deleteLater. No event loop runs in the test, so they would
  // otherwise stay pending.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(cameraKinds(), "STSTSTS");
  // The halves stand at 1 and 3 around the new shot. The transition at 5 is the second one from
  // before and is left out.
  for (int i : {1, 3}) {
    auto* half = qobject_cast<CameraTransitionAnimation*>(camera(i));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->easing, 1);
    EXPECT_DOUBLE_EQ(half->duration(), 1.0);
  }
  // The easing taken from the split transition also becomes the default for the next ones.
  EXPECT_EQ(editor->defaultTransitionEasing(), 1);

  // Deleting a shot takes both its transitions, in one step.
  tracks.records.clear();
  // Index 2 of "STSTSTS" goes together with the transitions at 1 and 3. The shots on either side
  // then meet without a transition, which leaves "SSTS".
  editor->onDelete(cameraTrack(), camera(2), true);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // A second pass takes care of deletions that were posted while the first one ran.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(cameraKinds(), "SSTS");
  ASSERT_EQ(tracks.recordNames(), std::vector<std::string>{"Deleting animation item"});
  // The state stored as the step's result must equal the tracks as they are now. If the
  // transitions went after the record was taken, redo would bring them back.
  EXPECT_EQ(tracks.records[0]->after, tracks.snapshot()) << "the step holds the transitions' going too";
}

// Chooses the entry `path` (submenu titles, then the entry) of the next
// menu that pops up, then closes it.
void chooseInNextMenu(QStringList path) {
  // The zero timer fires inside the loop that the open menu runs, while the call that opened it is
  // still waiting. Call this before sending the click. The path is captured by value because this
  // function has returned by then.
  QTimer::singleShot(0, [path] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QMenu* level = menu;
    for (const QString& text : path) {
      QAction* found = nullptr;
      for (QAction* action : level->actions())
        if (action->text() == text) found = action;
      ASSERT_TRUE(found) << text.toStdString();
      // An entry with a submenu is only stepped into: {"Insert Camera", "Saved"} looks up the
      // first text in the menu and the second in its submenu, without opening the submenu.
      if (found->menu()) {
        level = found->menu();
        continue;
      }
      // trigger does nothing on a disabled action, so this check tells a greyed entry from one
      // that had no effect.
      EXPECT_TRUE(found->isEnabled()) << text.toStdString();
      found->trigger();
    }
    // Closing the menu ends its loop and lets the click that opened it return to the test.
    menu->close();
  });
}

TEST_F(AnimationEditorTest, TheSplitButtonPutsACameraOfTheViewIntoATransition) {
  fillCameras({1.0, 1.0});
  auto* a = qobject_cast<CameraAnimation*>(camera(0));
  auto* b = qobject_cast<CameraAnimation*>(camera(1));
  editor->onAddTransition(cameraTrack(), a, b, false);
  camera(1)->setSpan(0.0, 2.0);
  tracks.root.setTime(1.5);  // the middle of the transition
  paint();
  // The list of add buttons is read after the paint above, and the button is found by its kind and
  // not by a fixed pixel.
  const auto split = std::find_if(editor->addButtonList().begin(), editor->addButtonList().end(),
                                  [](const auto& button) { return button.kind == TirselAnimationEditor::SplitTransition; });
  ASSERT_NE(split, editor->addButtonList().end());
  const QPoint at(split->x, split->y);
  mouse(QEvent::MouseMove, at);
  mouse(QEvent::MouseButtonPress, at);
  mouse(QEvent::MouseButtonRelease, at);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(cameraKinds(), "STSTS");
  // The split hands out the 2 s between the two halves and neither loses nor adds time.
  EXPECT_DOUBLE_EQ(camera(1)->duration() + camera(3)->duration(), 2.0);
  EXPECT_EQ(tracks.recordNames(), std::vector<std::string>{"Adding animation camera"});
}

TEST_F(AnimationEditorTest, TheAddButtonsOfTheSelectedShotOfferCamerasAndPauses) {
  fillCameras({2.0, 2.0});
  tracks.addSlot(QStringLiteral("Saved"), 9.0f);
  // The add buttons belong to the selected shot, so it is clicked first, and painted again before
  // the buttons are looked up.
  const QPoint inside = itemRect(1, 0).center();
  mouse(QEvent::MouseMove, inside);
  mouse(QEvent::MouseButtonPress, inside);
  mouse(QEvent::MouseButtonRelease, inside);
  paint();
  const auto after = std::find_if(editor->addButtonList().begin(), editor->addButtonList().end(),
                                  [](const auto& button) { return button.kind == TirselAnimationEditor::InsertAfter; });
  ASSERT_NE(after, editor->addButtonList().end());
  const QPoint at(after->x, after->y);
  // Set up before the click, since the click does not return until the menu it opens is closed.
  chooseInNextMenu({"Insert Camera", "Saved"});
  mouse(QEvent::MouseMove, at);
  mouse(QEvent::MouseButtonPress, at);
  mouse(QEvent::MouseButtonRelease, at);
  EXPECT_EQ(cameraKinds(), "STSTS");
  EXPECT_EQ(qobject_cast<CameraAnimation*>(camera(2))->camera->objectName(), "Saved");
  EXPECT_EQ(tracks.recordNames(), std::vector<std::string>{"Adding animation camera"});

  // The item menu of the last shot: no pause beside a transition or at the
  // end; its path can be made straight.
  paint();
  const QPoint last = itemRect(1, 4).center();
  // Looks at the menu by hand, because here the state of the entries is checked and nothing is
  // chosen.
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith(QLatin1String("Add Pause"))) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
      }
    }
    menu->close();
  });
  mouse(QEvent::MouseMove, last);
  mouse(QEvent::MouseButtonPress, last, Qt::RightButton);
  mouse(QEvent::MouseButtonRelease, last, Qt::RightButton);
  // A right click selects the shot as well as opening its menu.
  EXPECT_EQ(editor->selected(), camera(4));
  chooseInNextMenu({"Linear Path"});
  mouse(QEvent::MouseButtonPress, last, Qt::RightButton);
  mouse(QEvent::MouseButtonRelease, last, Qt::RightButton);
  EXPECT_EQ(qobject_cast<CameraAnimation*>(camera(4))->bendiness, 0.0f);
  EXPECT_EQ(tracks.recordNames().back(), "Changing path to Linear");
}

TEST_F(AnimationEditorTest, DraggingAShotToTheEndMovesItThereAndDropsItsTransition) {
  fillCameras({2.0, 2.0});
  auto* a = qobject_cast<CameraAnimation*>(camera(0));
  auto* b = qobject_cast<CameraAnimation*>(camera(1));
  // Makes the track "STS", so the two shots are at 0 and 2 and the dragged one has a transition to
  // lose.
  editor->onAddTransition(cameraTrack(), a, b, false);
  paint();
  const QRect first = itemRect(1, 0);
  const QRect last = itemRect(1, 2);
  const QPoint body = first.center();
  mouse(QEvent::MouseMove, body);
  EXPECT_EQ(editor->interaction(), TirselAnimationEditor::MoveCamera);
  // The 5 pixels leave the dead zone and start the move. The second step ends near the right
  // border of the last shot, past its middle, so the dragged shot lands behind it.
  drag(body, {body + QPoint(5, 0), QPoint(last.right() - 5, body.y())});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The transition ran from a to b and does not fit the new order, so it is removed and not turned
  // round.
  EXPECT_EQ(cameraKinds(), "SS");
  EXPECT_EQ(camera(0), b);
  EXPECT_EQ(camera(1), a);
  EXPECT_EQ(editor->selected(), a) << "the moved shot stays selected";
  EXPECT_EQ(tracks.recordNames(), std::vector<std::string>{"Changing animation duration"});
}

TEST_F(AnimationEditorTest, TheFramesRulerLabelsByTheTickDistance) {
  tracks.root.setFps(25.0, false);
  editor->setTimeDisplayMode(TirselAnimationEditor::Frames);
  struct Case {
    double seconds;  // in view over 389 px
    int labels;      // of the ticks
  };
  // 10 frames: 38.9 px apart, every second labelled; 5 frames: every one;
  // 16 frames: 24 px apart, every fifth.
  for (const Case& c : {Case{0.4, 6}, Case{0.2, 6}, Case{0.64, 4}}) {
    tracks.sunAnimation->setSpan(0.0, c.seconds);
    editor->resetView();
    EXPECT_EQ(editor->tickLabelTexts().size(), c.labels) << c.seconds;
  }
  // Still shows the last case, 16 frames with every fifth labelled, so the second label is 5.
  EXPECT_EQ(editor->tickLabelTexts().value(1), "5");
}

// However long the view, the ruler keeps its ticks apart: at most one per
// 20 pixels of frames, one per 40 of time.
TEST_F(AnimationEditorTest, TheRulerKeepsItsTicksApartOverAnyLength) {
  tracks.root.setFps(25.0, false);
  struct Case {
    int mode;
    double seconds;
    int most;
  };
  // 400 - 1 - 10 leaves 389 pixels, which allows at most 19 + 2 = 21 ticks for frames and 9 + 2 =
  // 11 for time. The 2 leaves room for the ticks at both ends.
  const int w = editor->width() - 1 - 2 * 5;
  for (const Case& c : {Case{TirselAnimationEditor::Frames, 1.0e3, w / 20 + 2},
                        Case{TirselAnimationEditor::Frames, 1.0e6, w / 20 + 2},
                        Case{TirselAnimationEditor::Frames, 4.0e6, w / 20 + 2},
                        Case{TirselAnimationEditor::Time, 1.0e4, w / 40 + 2},
                        Case{TirselAnimationEditor::Time, 4.0e6, w / 40 + 2}}) {
    SCOPED_TRACE(c.seconds);
    editor->setTimeDisplayMode(c.mode);
    tracks.sunAnimation->setSpan(0.0, c.seconds);
    editor->resetView();
    EXPECT_GE(editor->tickCountValue(), 2);
    EXPECT_LE(editor->tickCountValue(), c.most);
    EXPECT_FALSE(editor->tickLabelTexts().isEmpty());
    // Painted as well, so that drawing the longest ruler, 4.0e6 s or a hundred million frames, is
    // also run.
    paint();
  }
}

// No tick is drawn across a label, and labels keep clear of the next
// labelled tick; the labels of a million frames are wider than the ticks
// are apart.
TEST_F(AnimationEditorTest, NoTickCrossesALabel) {
  tracks.root.setFps(25.0, false);
  // The editor's own font, so that the label widths measured here match the marks made with the
  // same metrics.
  const QFontMetrics metrics(editor->font());
  for (const int mode : {int{TirselAnimationEditor::Frames}, int{TirselAnimationEditor::Time}}) {
    // 40050 s at 25 fps are 1001250 frames, which gives labels of up to seven digits; 10 s gives
    // short ones.
    for (const double seconds : {10.0, 40050.0}) {
      SCOPED_TRACE(seconds);
      editor->setTimeDisplayMode(mode);
      tracks.sunAnimation->setSpan(0.0, seconds);
      editor->resetView();
      const QList<TirselAnimationEditor::RulerMark> marks = editor->rulerMarks(metrics);
      int labels = 0;
      for (const TirselAnimationEditor::RulerMark& mark : marks) {
        // A negative label marks a tick without text. Otherwise it is the index into the list of
        // label texts.
        if (mark.label < 0) continue;
        ++labels;
        const int end = mark.labelX + metrics.horizontalAdvance(editor->tickLabelTexts()[mark.label]);
        // A gap from its own tick on either side, inside the ruler.
        constexpr int gap = TirselAnimationEditor::kLabelGap;
        // The label may stand to the right of its tick or to the left of it, which lets one near
        // the right end stay inside the ruler.
        EXPECT_TRUE(mark.labelX >= mark.x + gap || end <= mark.x - gap) << mark.labelX << " for a tick at " << mark.x;
        EXPECT_GE(mark.labelX, 0);
        EXPECT_LE(end, editor->region(TirselAnimationEditor::RegionTicks).rect.width());
        // Compares with all marks, not just the next one. One pixel on either side of the text
        // must be free too, and the label's own tick is exempt through its position.
        for (const TirselAnimationEditor::RulerMark& other : marks)
          EXPECT_FALSE(other.x >= mark.labelX - 1 && other.x <= end + 1 && other.x != mark.x)
              << "tick at " << other.x << " crosses label " << editor->tickLabelTexts()[mark.label].toStdString();
      }
      // Without this the loop could pass because there were no labels to look at.
      EXPECT_GE(labels, 2) << mode;
    }
  }
}

TEST_F(AnimationEditorTest, DeleteAllAsksFirst) {
  fillCameras({2.0, -1.0});
  editor->onDeleteAllWithDialog(cameraTrack());
  EXPECT_EQ(cameraKinds(), "SP") << "No keeps the track";
  boxes.answer = QMessageBox::Yes;
  editor->onDeleteAllWithDialog(cameraTrack());
  EXPECT_EQ(cameraKinds(), "");
  // The refused attempt left no record, so the one from the confirmed attempt stands alone,
  // although the box was shown twice.
  EXPECT_EQ(tracks.recordNames(), std::vector<std::string>{"Deleting all animations"});
  EXPECT_EQ(boxes.titles.size(), 2u);
}

// A handle on an open tool dialog that reaches its fields by row and its buttons by object name,
// so the tests do not depend on label texts. It owns nothing and is of no use once the dialog is
// deleted.
struct DialogFields {
  TirselToolDialog* dialog = nullptr;
  QGridLayout* grid = nullptr;
  template <typename T>
  T* field(int row) const {
    // The fields sit in column 1. The row must exist, while a widget of another type than asked
    // for gives null.
    return qobject_cast<T*>(grid->itemAtPosition(row, 1)->widget());
  }
  void press(const char* objectName) const {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->objectName() == QLatin1String(objectName)) button->click();
  }
};

DialogFields openedDialog(QWidget& editor) {
  DialogFields fields;
  // Closed dialogs can remain children of the editor until their deletion runs, so the visible one
  // is taken.
  for (auto* dialog : editor.findChildren<TirselToolDialog*>())
    if (dialog->isVisible()) fields.dialog = dialog;
  // Returns with a null dialog when none is open, which tests use to check that no dialog came up.
  // Looking for the grid would need a dialog.
  if (!fields.dialog) return fields;
  fields.grid = qobject_cast<QGridLayout*>(fields.dialog->findChild<QGroupBox*>("toolBox")->layout());
  return fields;
}

TEST_F(AnimationEditorTest, TheDurationDialogInSecondsAndFrames) {
  fillCameras({2.0, -2.5});
  tracks.root.setFps(24.0, false);
  Animation* pause = camera(1);
  editor->onDurationDialog({300, 300}, pause);
  DialogFields fields = openedDialog(*editor);
  ASSERT_TRUE(fields.dialog);
  EXPECT_DOUBLE_EQ(fields.field<QDoubleSpinBox>(0)->value(), 2.5);
  // 2.5 s at 24 fps are 60 frames. The two fields follow each other: 48 frames set the other one
  // to 2 s.
  EXPECT_EQ(fields.field<QSpinBox>(1)->value(), 60);
  fields.field<QSpinBox>(1)->setValue(48);
  EXPECT_DOUBLE_EQ(pause->duration(), 2.0);
  EXPECT_DOUBLE_EQ(fields.field<QDoubleSpinBox>(0)->value(), 2.0);
  // 1.234 s is no whole number of frames, so a cancel that went back through the frame count could
  // not be told from an exact one without it.
  fields.field<QDoubleSpinBox>(0)->setValue(1.234);
  fields.press("secondaryButton");
  EXPECT_DOUBLE_EQ(pause->duration(), 2.5) << "Cancel restores the seconds exactly";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(tracks.records.empty());

  editor->onDurationDialog({300, 300}, pause);
  // Nothing was typed since the dialog opened, so OK must not leave an empty undo step.
  openedDialog(*editor).press("primaryButton");
  EXPECT_TRUE(tracks.records.empty()) << "OK without a change records nothing";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  editor->setTimeDisplayMode(TirselAnimationEditor::Frames);
  editor->onDurationDialog({300, 300}, pause);
  fields = openedDialog(*editor);
  // With the frames display a typed time is rounded to whole frames: 2.51 * 24 is 60.24, so 60
  // frames or 2.5 s remain.
  fields.field<QDoubleSpinBox>(0)->setValue(2.51);
  EXPECT_EQ(pause->durationFrames(), 60);
  EXPECT_DOUBLE_EQ(pause->duration(), 2.5);
  fields.field<QSpinBox>(1)->setValue(30);
  fields.press("primaryButton");
  EXPECT_EQ(tracks.recordNames(), std::vector<std::string>{"Changing animation duration"});
}

TEST_F(AnimationEditorTest, TheMoveSpeedOfATransition) {
  fillCameras({2.0});
  tracks.root.setFps(24.0, false);
  auto* a = qobject_cast<CameraAnimation*>(camera(0));
  tracks.shotSeconds = 2.0;
  // Placed ten units from the first camera, so that the distance the transition covers is known.
  auto* b = tracks.createCameraAnimation(tracks.addSlot(QStringLiteral("Far"), a->camera->keyframes[0][9] + 10.0f));
  tracks.cameras->insertAnimation(b, -1);
  editor->onAddTransition(cameraTrack(), a, b, false);
  Animation* transition = camera(1);
  transition->setSpan(0.0, 5.0);
  editor->onDurationDialog({300, 300}, transition);
  DialogFields fields = openedDialog(*editor);
  ASSERT_TRUE(fields.dialog);
  // 10 units at 1 m each in 5 s (the path's samples start one thirtieth in).
  EXPECT_NEAR(fields.field<QDoubleSpinBox>(2)->value(), 2.0, 0.01);
  fields.field<QDoubleSpinBox>(2)->setValue(4.0);
  // The distance stays and the time follows: about 10 m at 4 m/s take 2.5 s. The field in row 0
  // shows the result rounded to its decimals.
  EXPECT_NEAR(transition->duration(), 2.5, 0.01);
  EXPECT_NEAR(fields.field<QDoubleSpinBox>(0)->value(), transition->duration(), 1e-3);
  fields.press("secondaryButton");
  EXPECT_DOUBLE_EQ(transition->duration(), 5.0);
}

TEST_F(AnimationEditorTest, TheRangeDialogOfAShot) {
  fillCameras({4.0});
  tracks.root.setFps(24.0, false);
  Animation* shot = camera(0);
  // A pause is passed in on purpose; the call has to return without opening anything.
  editor->onTrimRangeDialog({300, 300}, tracks.createNullAnimation());
  EXPECT_FALSE(openedDialog(*editor).dialog) << "only shots have a range";
  editor->onTrimRangeDialog({300, 300}, shot);
  DialogFields fields = openedDialog(*editor);
  ASSERT_TRUE(fields.dialog);
  auto* startTime = fields.field<QDoubleSpinBox>(0);
  auto* startFrame = fields.field<QSpinBox>(1);
  auto* endTime = fields.field<QDoubleSpinBox>(2);
  auto* endFrame = fields.field<QSpinBox>(3);
  // The shot has 4 * 24 = 96 frames and at least one must remain. The start therefore ends at 95,
  // or 4 - 1/24 s, and the end begins at 1.
  EXPECT_NEAR(startTime->maximum(), 4.0 - 1.0 / 24, 1e-3);
  EXPECT_EQ(startFrame->maximum(), 95);
  EXPECT_NEAR(endTime->minimum(), 1.0 / 24, 1e-3);
  EXPECT_EQ(endFrame->minimum(), 1);
  EXPECT_EQ(endFrame->value(), 96);
  startFrame->setValue(24);
  EXPECT_DOUBLE_EQ(shot->trimStart(), 1.0);
  // The end moved before the start: the start follows one frame before it.
  endFrame->setValue(12);
  EXPECT_EQ(startFrame->value(), 11);
  EXPECT_NEAR(shot->trimStart(), 11.0 / 24, 1e-9);
  // The end trim counts back from the end of the recording: frame 12 is 0.5 s, so 3.5 s are cut
  // off.
  EXPECT_NEAR(shot->trimEnd(), 4.0 - 0.5, 1e-9);
  fields.press("primaryButton");
  EXPECT_EQ(tracks.recordNames(), std::vector<std::string>{"Changing animation camera duration"});
}

TEST_F(AnimationEditorTest, HatchingAndTrimCornersArePainted) {
  fillCameras({4.0, 4.0});
  camera(1)->setTrimStart(1.0);
  // The 8 s fill 389 pixels, so the 2 s before the play range reach to about pixel 102. The
  // columns sampled below lie well inside that.
  tracks.root.setTrimStart(2.0);
  editor->resetView();
  const QImage image = editor->grab().toImage();
  // Left of the play range the rows are hatched: two colours along a row.
  const int y = editor->region(TirselAnimationEditor::RegionSunTrack).rect.center().y();
  std::set<QRgb> colours;
  for (int x = 10; x < 40; ++x) colours.insert(image.pixel(x, y));
  EXPECT_GE(colours.size(), 2u);
  // The trimmed start of the second shot has an orange corner.
  const QRect second = itemRect(1, 1);
  // Two pixels in from the corner lands within the marked triangle and off the border. The first
  // shot, not trimmed at its start, is read at the same height for contrast.
  EXPECT_EQ(QColor(image.pixel(second.left() + 2, second.top() + 2)), TirselColors::accentPalette()[0]);
  EXPECT_NE(QColor(image.pixel(itemRect(1, 0).left() + 2, second.top() + 2)), TirselColors::accentPalette()[0]);
}

TEST_F(AnimationEditorTest, ATrackToggleSwitchesTheTrackAndReappliesItsTime) {
  fillCameras({4.0});
  QAction* toggle = editor->trackAction(1);
  ASSERT_TRUE(toggle);
  toggle->trigger();
  EXPECT_FALSE(tracks.cameras->isEnabled());
  int timeChanges = 0;
  // Connected after the track was switched off, so only the signal from switching it on again is
  // counted. The time is sent once more although it did not change.
  QObject::connect(tracks.cameras, &Animation::timeChanged, editor.get(), [&timeChanges] { ++timeChanges; });
  toggle->trigger();
  EXPECT_TRUE(tracks.cameras->isEnabled());
  EXPECT_EQ(timeChanges, 1);
}

// On a screen of two device pixels to the point the editor asks for less
// room across.
class AnimationEditorHighDpiTest : public gui_test::GuiTest {
 protected:
  static void SetUpTestSuite() {
    // Qt reads the scale factor when the application is created, so it must be set before the
    // start on the next line.
    qputenv("QT_SCALE_FACTOR", "2");
    startApplication("offscreen");
  }
  static void TearDownTestSuite() {
    GuiTest::TearDownTestSuite();
    // Cleared after the application has ended, so that suites run later in this process start at
    // normal scale.
    qunsetenv("QT_SCALE_FACTOR");
  }
};

TEST_F(AnimationEditorHighDpiTest, TheMinimumWidthIs150) {
  FakeTimelineEditing tracks;
  ScriptedBoxes boxes;
  TirselAnimationEditor editor(tracks, new QToolButton, boxes);
  // Stops here if the scale did not take effect, as the width below would then be tested on an
  // ordinary screen.
  ASSERT_GT(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
  // The editor is left collapsed, so the height is the same 36 as in the metrics test; just the
  // width drops from 250 to 150.
  EXPECT_EQ(editor.minimumSizeHint(), QSize(150, 36));
}

}  // namespace
