// The timeline's pointer input: what the pointer is over, the press, drag
// and release protocol with its dead zone and undo record, the time cursor,
// the play range handles, the bottom band, trimming, moving boundaries and
// shots, and saved cameras dropped from the camera lists.
#include <QCursor>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <cmath>

#include "anim/animation_group.h"
#include "anim/camera_animation.h"
#include "anim/scene_animation.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/widgets/render/camera_drag_data.h"

// The width between the margins over the seconds in view: 1000 pixels showing 20 s give 50. The
// view must not be empty, as its length is the divisor.
double TirselAnimationEditor::pixelsPerSecond() const {
  const int w = width() - 1 - 2 * marginX;
  return w / (viewEnd - viewStart);
}

// Not limited to the view: an x left of the margin gives a time before viewStart, so callers clamp
// the result themselves.
double TirselAnimationEditor::timeAtX(int x) const {
  const int w = width() - 1 - 2 * marginX;
  return viewStart + (x - marginX) * ((viewEnd - viewStart) / w);
}

// Entering and leaving a state have their effects here, and setting the current state again does
// nothing. The old cursor shape is removed before the new state sets its own.
void TirselAnimationEditor::setInteractionState(int state) {
  if (state == interactionState) return;
  const int old = interactionState;
  // The comparison relies on the order of the enum: states from DragRangeStart upwards repaint
  // when left, because they are drawn highlighted.
  if (old == DragCursor || old >= DragRangeStart) update();
  if (old == TrimItemStart || old == TrimItemEnd || old == MoveItemBoundary || old == DragCursor ||
      old == ScrollView || old == ScrollShots)
    unsetCursor();
  interactionState = state;
  switch (state) {
    case None:
      leftItem = rightItem = nullptr;
      dropTrack = nullptr;
      dropIndex = -1;
      break;
    case TrimItemStart:
    case TrimItemEnd: setCursor(Qt::SizeHorCursor); break;
    case MoveItemBoundary: setCursor(Qt::SplitHCursor); break;
    case MoveCamera:
    case DropCamera:
      dropIndex = -1;
      dropTrack = nullptr;
      break;
    case DragCursor:
      setCursor(Qt::PointingHandCursor);
      update();
      break;
    case ScrollView:
    case ScrollShots: setCursor(Qt::OpenHandCursor); break;
    default:
      if (state >= DragRangeStart) update();
      break;
  }
}

// Finds the state for a pointer position; the first hit wins, from the scroll band through add
// buttons, range handles, cursor and time bar down to the items. It also sets leftItem, rightItem
// and grabOffset, on which a following drag depends.
void TirselAnimationEditor::updateHover(QPoint point) {
  const int x = point.x();
  const int y = point.y();
  if (regions[RegionScrollBand].rect.contains(point)) {
    if (zoom > 1.0)
      setInteractionState(ScrollView);
    else if (shotScale > 1.0)
      setInteractionState(ScrollShots);
    return;
  }
  grabOffset = 0;
  // The buttons are those of the last painting. The button's kind is added to the state, and the
  // release subtracts it again to find the button.
  for (const AddButton& button : addButtons)
    if (std::hypot(button.x - x, button.y - y) <= addButtonInset) {
      setInteractionState(OverAddButton + button.kind);
      return;
    }
  const int bandBottom = shotMode ? regions[RegionCameraTrack].rect.top() : regions[RegionScrollBand].rect.top();
  if (y < bandBottom) {
    const int right = width() - 1 - marginX;
    const auto inRow = [&](int handleX) { return handleX >= marginX && handleX <= right; };
    const int rangeHalf = regions[RegionRangeStartHandle].rect.width() / 2;
    const int cursorHalf = regions[RegionCursorHandle].rect.width() / 2;
    // The start handle is caught from its line to the right and the end handle from its line to
    // the left, just as they are painted. So both stay reachable when the range is short.
    if (inRow(trimStartX) && x - trimStartX >= -1 && x - trimStartX <= rangeHalf) {
      setInteractionState(DragRangeStart);
      grabOffset = x - trimStartX;
      return;
    }
    if (inRow(trimEndX) && x - trimEndX >= -rangeHalf && x - trimEndX <= 1) {
      setInteractionState(DragRangeEnd);
      grabOffset = x - trimEndX;
      return;
    }
    if (inRow(currentTimeX) && std::abs(x - currentTimeX) <= cursorHalf) {
      setInteractionState(DragCursor);
      return;
    }
  }
  if (regions[RegionTimeBar].rect.contains(point)) {
    setInteractionState(TimeBar);
    return;
  }
  if (interactionState == DragCursor || interactionState == TimeBar || interactionState == DragRangeStart ||
      interactionState == DragRangeEnd)
    setInteractionState(None);

  QRect rect;
  Animation* item = itemAt(point, &rect);
  if (!item) {
    setInteractionState(None);
    return;
  }
  const int L = x - rect.left();
  const int R = rect.right() - x;
  // The lower half of an item's edge moves the boundary with its neighbour; the upper half changes
  // this item alone.
  const bool lowerHalf = rect.bottom() - y < (rect.bottom() - rect.top() + 1) / 2;
  AnimationGroup* track = trackAt(point);
  Animation* prev = nullptr;
  Animation* next = nullptr;
  if (track) {
    const qsizetype i = track->children().indexOf(item);
    if (i > 0) prev = track->children()[i - 1];
    if (i >= 0 && i + 1 < track->children().size()) next = track->children()[i + 1];
  }
  // Only items more than 31 pixels wide have edge zones, 15 pixels at either end; on narrower ones
  // a shot can still be grabbed to move it.
  if (L + R > 30 && L < 15) {
    // The pointer minus grabOffset is the edge itself: 206 - 6 = 200 at a left edge, and 296 + 4 =
    // 300 at a right edge, where the offset is negative.
    grabOffset = L;
    rightItem = item;
    if (lowerHalf && prev && prev->durationFrames() > 0) {
      leftItem = prev;
      setInteractionState(MoveItemBoundary);
    } else if (isTrimmable(item)) {
      leftItem = nullptr;
      setInteractionState(TrimItemStart);
    } else {
      setInteractionState(None);
    }
  } else if (L + R > 30 && R < 15) {
    grabOffset = -R;
    leftItem = item;
    if (lowerHalf && next && next->durationFrames() > 0) {
      rightItem = next;
      setInteractionState(MoveItemBoundary);
    } else {
      rightItem = nullptr;
      setInteractionState(TrimItemEnd);
    }
  } else if (qobject_cast<CameraAnimation*>(item)) {
    setInteractionState(MoveCamera);
    leftItem = prev;
    rightItem = next;
  } else {
    setInteractionState(None);
  }
}

// Ending a drag completes a camera move, which needs the state to be MoveCamera still. Callers
// therefore set Idle before they set the state to None, which would also clear the drop target.
void TirselAnimationEditor::setPressPhase(int phase) {
  if (phase == pressPhase) return;
  if (phase != Idle) {
    if (interactionState == TrimItemStart || interactionState == TrimItemEnd || interactionState == MoveItemBoundary) {
      itemDragLimits();
    } else if (interactionState == ScrollView || interactionState == ScrollShots) {
      dragMinX = -INT_MAX;
      dragMaxX = INT_MAX;
    } else {
      dragMinX = marginX;
      dragMaxX = width() - 1 - marginX;
    }
  }
  if (phase == Dragging &&
      (interactionState == MoveCamera || interactionState == ScrollView || interactionState == ScrollShots))
    setCursor(Qt::ClosedHandCursor);
  const int old = pressPhase;
  pressPhase = phase;
  if (phase == Idle && old == Dragging) {
    QToolTip::hideText();
    completeCameraMove();
  }
  update();
}

void TirselAnimationEditor::mousePressEvent(QMouseEvent* event) {
  event->accept();
  pressPos = event->position().toPoint();
  updateHover(pressPos);
  if (event->button() == Qt::LeftButton) {
    // A press on an edge, a handle or a button leaves the selection as it is.
    if (interactionState == None || interactionState == MoveCamera) {
      Animation* picked = itemAt(pressPos);
      if (picked != selectedItem) {
        selectedItem = picked;
        update();
      }
    }
    if (interactionState != None) {
      // The drag's undo record opens here, so that a first move already
      // past the dead zone is recorded too; an add button's click records
      // its own command.
      if (interactionState < OverAddButton)
        pendingEditAction = app.openEditRecord(this, "Changing animation duration", false);
      setPressPhase(Pressed);
      const int x = pressPos.x();
      // Cursor and time bar skip the dead zone: the time jumps to the pointer at once, kept within
      // the play range. The limits tested here were set by the step to Pressed.
      if ((interactionState == DragCursor || interactionState == TimeBar) && dragMinX <= x && x <= dragMaxX) {
        setInteractionState(DragCursor);
        setPressPhase(Dragging);
        double t = timeAtX(x);
        if (!event->modifiers().testFlag(Qt::ShiftModifier)) t = snapTime(t);
        t = std::max(t, root->start() + root->trimStart());
        t = std::min(t, root->end() - root->trimEnd());
        root->setTime(t, false);
        // Playback would move the time away from under the pointer, so the speed is 0 until the
        // release or a loss of focus brings savedSpeed back.
        scrubbing = true;
        savedSpeed = root->speed();
        root->setSpeed(0.0);
      }
    }
  } else if (event->button() == Qt::RightButton) {
    if (interactionState == DragRangeStart) {
      root->setTrimStart(0.0);
      onChange();
    } else if (interactionState == DragRangeEnd) {
      root->setTrimEnd(0.0);
      onChange();
    }
  }
  lastPos = pressPos;
}

void TirselAnimationEditor::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  QPoint point = event->position().toPoint();
  if (pressPhase == Idle) {
    updateHover(point);
    lastPos = point;
    return;
  }
  // Movement inside the dead zone goes into grabOffset, so the drag starts without a jump: pressed
  // at 206 with offset 6, then moved to 208, gives offset 8 and the edge is still at 200.
  if (pressPhase == Pressed && (point - pressPos).manhattanLength() < 3) {
    grabOffset += point.x() - lastPos.x();
    lastPos = point;
    return;
  }
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  const bool snapsX = interactionState == DragCursor || interactionState == DragRangeStart ||
                      interactionState == DragRangeEnd || interactionState == TrimItemStart ||
                      interactionState == TrimItemEnd || interactionState == MoveItemBoundary;
  if (snapsX && !shift && snapSeconds > 0.0 && viewEnd > viewStart) {
    const double p = pixelsPerSecond();
    // Rounds the pointer to the snap grid. At 50 pixels per second, a margin of 10, a view from 0
    // and a snap of 0.5 s, x = 98 gives 3.52 steps, rounded to 4, and thus x = 110.
    const double q = ((point.x() - marginX) / p + viewStart) / snapSeconds;
    double n = std::trunc(q);
    if (q - n > 0.5) n += 1.0;
    point.setX(static_cast<int>(n * snapSeconds * p + (marginX - static_cast<int>(viewStart * p))));
    // The snapped point stands for the edge, not for the pointer. The offset is taken off the last
    // position once and then cleared, or applyDrag() would subtract it from both.
    lastPos.setX(lastPos.x() - grabOffset);
    grabOffset = 0;
  }
  applyDrag(point, event->modifiers());
  lastPos = point;
}

// Applies the step since the last event. Both ends of the step are clamped, so with a limit at 500
// a move from 490 to 520 counts 10 pixels, and one from 520 to 530 counts none.
void TirselAnimationEditor::applyDrag(QPoint point, Qt::KeyboardModifiers modifiers) {
  // This comes first because the change of phase computes the limits used below; on later steps it
  // does nothing.
  setPressPhase(Dragging);
  Q_EMIT animationEdited(shotMode);
  const int e = std::clamp(point.x() - grabOffset, dragMinX, dragMaxX);
  const int f = std::clamp(lastPos.x() - grabOffset, dragMinX, dragMaxX);
  // A camera move goes on without a horizontal step, since its drop target depends on the
  // pointer's real position, the row included.
  if (dragMinX >= dragMaxX || (e == f && interactionState != MoveCamera)) return;
  const int w = width() - 1 - 2 * marginX;
  const double s = (viewEnd - viewStart) / w;
  const double dt = (e - f) * s;
  const bool snap = snapSeconds > 0.0 && !modifiers.testFlag(Qt::ShiftModifier);
  switch (interactionState) {
    case TrimItemStart:
    case TrimItemEnd:
    case MoveItemBoundary: applyTrim(point, dt); break;
    case MoveCamera: updateDropTarget(selectedItem, trackOf(selectedItem), point); break;
    case DragCursor:
    case TimeBar: {
      double t = snap ? snapTime(timeAtX(e)) : root->time() + dt;
      // Unlike the press, a drag may take the time outside the play range, up to the ends of the
      // whole animation.
      t = std::clamp(t, root->start(), root->end());
      if (t < 0.001) t = 0.0;
      if (std::abs(t - root->end()) < 0.001) t = root->end();
      root->setTime(t, false);
      break;
    }
    case ScrollView: {
      const double range = viewEnd - viewStart;
      // The band shows the whole duration, so a pixel there is worth more than in the view: with
      // 100 s in all, 20 s in view and 1000 pixels, 10 pixels are 0.2 s of the view but scroll it
      // by 1 s.
      const double o = root->duration() / range * dt;
      viewStart += o;
      viewEnd += o;
      if (o > 0.0 && root->end() < viewEnd) {
        viewEnd = root->end();
        viewStart = viewEnd - range;
      } else if (o <= 0.0 && root->start() > viewStart) {
        viewStart = root->start();
        viewEnd = viewStart + range;
      }
      onTimelineChange();
      break;
    }
    case ScrollShots:
      if (shotScale != 0.0) {
        // k is the thumb's width, so the divisor is the distance it can travel. With w = 1002 and
        // a scale of 4, k is 250, and 75 pixels change shotScroll by 0.1.
        const int k = static_cast<int>((w - 2) / shotScale + 0.5);
        shotScroll = std::clamp(shotScroll + double(e - f) / (w - 2 - k), 0.0, 1.0);
      }
      break;
    case DragRangeStart: {
      double t = snap ? snapTime(timeAtX(e)) : root->trimStart() + dt;
      // One snap step always stays between the start and the end of the range; the current time is
      // pushed along when the start passes it.
      t = std::min(std::max(t, 0.0), root->end() - root->trimEnd() - snapSeconds);
      if (t < 0.001) t = 0.0;
      root->setTrimStart(t);
      if (t > root->time()) root->setTime(t, false);
      onChange();
      break;
    }
    case DragRangeEnd: {
      // trimEnd counts back from the end, so a drag to the right makes it smaller.
      double t = snap ? root->end() - snapTime(timeAtX(e)) : root->trimEnd() - dt;
      t = std::min(std::max(t, 0.0), root->trimEnd() + root->trimmedDuration() - snapSeconds);
      if (t < 0.001) t = 0.0;
      root->setTrimEnd(t);
      if (root->time() > root->end() - t) root->setTime(root->end() - t, false);
      onChange();
      break;
    }
    default: return;
  }
  update();
}

// Takes over the menu and deletes it afterwards. Dismissing it returns no action and reports no
// edit.
void TirselAnimationEditor::runMenu(QMenu* menu, QPoint globalPos) {
  if (menu->exec(globalPos)) Q_EMIT animationEdited(shotMode);
  menu->deleteLater();
}

void TirselAnimationEditor::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  const QPoint point = event->position().toPoint();
  const QPoint global(static_cast<int>(std::round(event->globalPosition().x())),
                      static_cast<int>(std::round(event->globalPosition().y())));
  if (scrubbing && event->button() == Qt::LeftButton) {
    scrubbing = false;
    root->setSpeed(savedSpeed);
  }
  const bool buttonState = interactionState >= OverAddButton && interactionState <= OverAddButton + int(Append);
  if (buttonState && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
    const int kind = interactionState - OverAddButton;
    for (int i = 0; i < addButtons.size(); ++i) {
      // The first button of the kind is the one used, and the loop must end after it: the menu
      // runs an event loop, in which a repaint can refill addButtons.
      if (addButtons[i].kind != kind) continue;
      if (kind == SplitTransition) {
        Animation* transition = addButtons[i].item;
        recorded("Adding animation camera", true, true, [&] { insertCameraInTransition(transition); });
        Q_EMIT animationEdited(shotMode);
      } else
        runMenu(buildAddButtonMenu(i), global);
      break;
    }
    pressPhase = Idle;
  } else if (event->button() == Qt::LeftButton) {
    if (pressPhase != Idle) {
      setPressPhase(Idle);
      setInteractionState(None);
      // The hover state is found again right away, so the cursor shape is correct before the mouse
      // moves.
      updateHover(point);
    }
  } else if (event->button() == Qt::RightButton) {
    Animation* picked = itemAt(point);
    if (picked != selectedItem) {
      selectedItem = picked;
      update();
    }
    if (picked) runMenu(buildItemMenu(global, trackAt(point), picked), global);
  }
  finishRecord(pendingEditAction);
}

// Compares the state now with that of the opening and keeps the record only if something changed,
// so a plain click leaves no undo step. A null record is accepted.
void TirselAnimationEditor::finishRecord(std::unique_ptr<AnimationEditRecord>& record) {
  if (!record) return;
  record->captureAfter();
  if (record->hasChanges())
    app.addEditRecord(std::move(record));
  else
    record.reset();
}

void TirselAnimationEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  AnimationGroup* track = trackAt(pressPos);
  Animation* item = itemAt(pressPos);
  if (!track || !item) return;
  double T = 0.0;
  for (Animation* child : track->children()) {
    if (child == item) break;
    // The played lengths before the item add up to its start: after items of 3 and 2 s, the third
    // starts at 5 s.
    T += child->trimmedDuration();
  }
  if (T - track->trimStart() >= 0.0) onGoToTime(T);
}

void TirselAnimationEditor::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  setPressPhase(Idle);
  setInteractionState(None);
  // The release may never arrive once the focus is gone, so the speed is restored here too.
  if (scrubbing) {
    scrubbing = false;
    root->setSpeed(savedSpeed);
  }
}

// --- Item dragging ---

bool TirselAnimationEditor::isTrimmable(const Animation* item) {
  // Null and all other kinds give false; applyTrim() then changes an existing item's duration
  // instead of its trim.
  if (qobject_cast<const SceneAnimation*>(item)) return true;
  const auto* shot = qobject_cast<const CameraAnimation*>(item);
  return shot && shot->duration() > 0.0;
}

// The pixels the item would cover without its trims. Starting at 4 s with 1 s trimmed off a
// duration of 5 s, at 50 pixels per second, a margin of 10 and a view from 0, it reaches from 160
// to 410.
bool TirselAnimationEditor::untrimmedExtentX(Animation* item, int& left, int& right) const {
  if (!trackOf(item)) return false;
  const double p = pixelsPerSecond();
  const double u = itemStartTime(item) - item->trimStart();
  left = static_cast<int>((u - viewStart) * p + marginX);
  right = static_cast<int>(marginX + (item->duration() + u - viewStart) * p);
  return true;
}

void TirselAnimationEditor::itemDragLimits() {
  int left = 0;
  int right = 0;
  switch (interactionState) {
    case TrimItemStart:
      if (!isTrimmable(rightItem)) {
        dragMinX = -INT_MAX;
        dragMaxX = INT_MAX;
      } else if (untrimmedExtentX(rightItem, left, right)) {
        dragMinX = left;
        dragMaxX = right;
      }
      break;
    case TrimItemEnd:
      if (untrimmedExtentX(leftItem, left, right)) {
        dragMinX = left;
        // A trimmable item ends at its material; any other can grow without limit.
        dragMaxX = isTrimmable(leftItem) ? right : INT_MAX;
      }
      break;
    case MoveItemBoundary: {
      int rightLeft = 0;
      int rightRight = 0;
      if (!untrimmedExtentX(leftItem, left, right) || !untrimmedExtentX(rightItem, rightLeft, rightRight)) break;
      // A trimmable right item cannot start before its material, nor a trimmable left one end
      // after its own. An item without trims sets no such limit, so the far edge of the pair is
      // used.
      dragMinX = isTrimmable(rightItem) ? rightLeft : left;
      dragMaxX = isTrimmable(leftItem) ? right : rightRight;
      break;
    }
    default: break;
  }
}

void TirselAnimationEditor::applyTrim(QPoint point, double dt) {
  auto d = static_cast<float>(dt);
  if (snapSeconds > 0.0) {
    Animation* pivot = rightItem ? rightItem : leftItem;
    const double E = itemStartTime(pivot) + pivot->trimmedDuration();
    const double h = snapSeconds / 2;
    // Rounds d so that E + d is a multiple of the snap: with E = 5.2, d = 0.4 and a snap of 0.5,
    // the remainder is 0.1 and d becomes 0.3, giving 5.5.
    d = static_cast<float>(d - (std::fmod(d + E + h, snapSeconds) - h));
  }
  if (isTrimmable(rightItem))
    d = dt < 0 ? std::max(d, static_cast<float>(-rightItem->trimStart()))
               : std::min(d, static_cast<float>(rightItem->trimmedDuration()));
  if (isTrimmable(leftItem))
    d = dt < 0 ? std::max(d, static_cast<float>(-leftItem->trimmedDuration()))
               : std::min(d, static_cast<float>(leftItem->trimEnd()));
  // Rounding leftovers below a millisecond become exactly 0, as any trim above 0 gets a corner
  // mark in the painting.
  const auto clean = [](double v) { return std::abs(v) < 0.001 ? 0.0 : v; };
  QString leftText;
  QString rightText;
  if (leftItem) {
    if (isTrimmable(leftItem)) {
      const double v = clean(leftItem->trimEnd() - d);
      leftItem->setTrimEnd(v);
      leftText = tr("Trim end ") + formatTime(-v, 3, false);
    } else {
      const double a = leftItem->start();
      const double b = std::max(a, leftItem->end() + d);
      leftItem->setSpan(a, b);
      leftText = tr("Duration ") + formatTime(b - a, 3, false);
    }
  }
  if (rightItem) {
    if (isTrimmable(rightItem)) {
      const double v = clean(rightItem->trimStart() + d);
      rightItem->setTrimStart(v);
      rightText = tr("Trim start ") + formatTime(v, 3, false);
    } else {
      const double a = rightItem->start();
      // Next to a left item the change is reversed, so what one gains the other loses and the
      // items after them stay put: d = 1 makes a 4 s transition 3 s long. Alone, the item grows by
      // d.
      const double b = std::max(a, rightItem->end() + (leftItem ? -d : d));
      rightItem->setSpan(a, b);
      rightText = tr("Duration ") + formatTime(b - a, 3, false);
    }
  }
  const QString tip = !leftText.isEmpty() && !rightText.isEmpty()
                          ? tr("Left: ") + leftText + QStringLiteral("\n") + tr("Right: ") + rightText
                          : leftText + rightText;
  QToolTip::showText(mapToGlobal(point), tip, this);
}

// Sets dropTrack and dropIndex, where -1 means that a drop would change nothing. The index counts
// the children with the dragged item still among them.
void TirselAnimationEditor::updateDropTarget(Animation* draggedItem, AnimationGroup* expectedTrack, QPoint point) {
  dropIndex = -1;
  dropTrack = nullptr;
  QRect rect;
  Animation* item = itemAt(point, &rect);
  AnimationGroup* track = trackAt(point);
  if (!track || track != expectedTrack) return;
  dropTrack = track;
  const int d = draggedItem ? static_cast<int>(track->children().indexOf(draggedItem)) : INT_MIN;
  if (item) {
    if (item == draggedItem) return;
    int i = static_cast<int>(track->children().indexOf(item));
    // The nearer edge decides: over an item from 100 to 200, x = 160 means behind it.
    if (rect.right() - point.x() < point.x() - rect.left()) ++i;
    // The places directly before and after the dragged item are where it already is.
    dropIndex = (draggedItem && (i == d || i == d + 1)) ? -1 : i;
  } else {
    const int count = static_cast<int>(track->children().size());
    dropIndex = (draggedItem && d == count - 1) ? -1 : count;
  }
}

void TirselAnimationEditor::completeCameraMove() {
  if (interactionState == MoveCamera && dropIndex >= 0 && dropTrack && selectedItem) {
    // The removal forgets the selection; the moved shot stays selected.
    Animation* moved = selectedItem;
    AnimationGroup* track = dropTrack;
    int index = dropIndex;
    const int k = track->removeAnimation(moved, 0);
    // Taking the shot out moves the later ones down by one: A dropped at index 3 of A B C D goes
    // in at 2, giving B C A D.
    if (k >= 0 && k < index) --index;
    track->insertAnimation(moved, index);
    selectedItem = moved;
    repairTransitions(track);
  }
  dropIndex = -1;
  dropTrack = nullptr;
}

// --- Saved cameras dropped from the camera lists ---

void TirselAnimationEditor::dragEnterEvent(QDragEnterEvent* event) {
  const auto* data = qobject_cast<const TirselMimeData*>(event->mimeData());
  if (!data || !data->hasFormat(kCameraMimeType)) {
    event->ignore();
    return;
  }
  if (interactionState != DropCamera) setInteractionState(DropCamera);
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void TirselAnimationEditor::dragMoveEvent(QDragMoveEvent* event) {
  const QPoint point = event->position().toPoint();
  if (regions[RegionSceneTrack].rect.contains(point) || regions[RegionSunTrack].rect.contains(point)) {
    event->ignore();
    return;
  }
  const int before = dropIndex;
  // Passing the track under the pointer as the expected one accepts whichever it is; the scene and
  // sun rows were turned away above.
  updateDropTarget(nullptr, trackAt(point), point);
  if (dropIndex != before) update();
  event->accept();
}

void TirselAnimationEditor::dragLeaveEvent(QDragLeaveEvent*) { setInteractionState(None); }

void TirselAnimationEditor::dropEvent(QDropEvent* event) {
  const auto* data = qobject_cast<const TirselMimeData*>(event->mimeData());
  if (!data) {
    event->ignore();
    return;
  }
  CameraConfig* camera = data->cameraPair().cam;
  // The target was set by the last drag move; without one, or without a camera, nothing is added.
  if (camera && dropTrack && dropIndex >= 0) {
    onAddCamera(dropTrack, dropIndex, camera, true);
    event->accept();
    Q_EMIT animationEdited(shotMode);
  }
  setInteractionState(None);
}
