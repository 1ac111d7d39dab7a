// The timeline's painting: the ruler, the time bar with the play range and
// its handles, the track rows with their items (recording where each item
// and add button went, for the hit tests), the bottom band and the lines
// and buttons laid over the rows.
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "anim/animation_group.h"
#include "anim/camera_animation.h"
#include "anim/scene_animation.h"
#include "anim/sun_animation.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/widgets/theme/accent_colors.h"
#include "gui/widgets/theme/dark_palette.h"

namespace {

// Keeps the row's clip fixed on screen while the painter moves from item
// to item.
class ClipStack {
 public:
  explicit ClipStack(QPainter& painter) : painter(painter) {}
  // Leaves the painter without a clip; one set before the first push is not brought back.
  ~ClipStack() { painter.setClipping(false); }
  ClipStack(const ClipStack&) = delete;
  ClipStack& operator=(const ClipStack&) = delete;

  void pushClip(const QRect& rect) {
    painter.setClipping(true);
    // The first rectangle replaces the painter's clip, and nested ones can only narrow it.
    painter.setClipRect(rect, entries.empty() ? Qt::ReplaceClip : Qt::IntersectClip);
    // The painter's origin on screen is kept with the rectangle, so that popClip() can tell how
    // far the painter has moved since.
    const QPointF at = painter.transform().map(QPointF(0, 0));
    entries.push_back({rect, static_cast<int>(at.x()), static_cast<int>(at.y())});
  }
  void popClip() {
    entries.pop_back();
    if (entries.empty()) {
      painter.setClipping(false);
      return;
    }
    const Entry& last = entries.back();
    const QPointF at = painter.transform().map(QPointF(0, 0));
    // Rectangles are in the painter's coordinates, so the movement is taken off: pushed at x = 10
    // and popped at 60, the rectangle shifts by -50 and covers the same pixels.
    painter.setClipRect(last.rect.translated(last.x - static_cast<int>(at.x()), last.y - static_cast<int>(at.y())),
                        Qt::ReplaceClip);
  }

 private:
  struct Entry {
    QRect rect;
    int x;
    int y;
  };
  QPainter& painter;
  std::vector<Entry> entries;
};

// Moves the origin and states the clip anew in the moved coordinates: a clip from 1 to 500 becomes
// -39 to 460 for dx = 40, which is the same place on screen.
void translateKeepingClip(QPainter& painter, int dx) {
  QRect clip = painter.clipBoundingRect().toRect();
  clip.setLeft(clip.left() - dx);
  clip.setRight(clip.right() - dx);
  painter.translate(dx, 0);
  painter.setClipRect(clip, Qt::ReplaceClip);
}

QColor accent(int index) {
  return TirselColors::accentColor(TirselColors::accentPalette(), index);
}

// The origin's position in the widget, as the painter is only ever translated here. paintTrack()
// uses it as its running position along the row.
int painterX(const QPainter& painter) { return static_cast<int>(painter.transform().dx()); }
int painterY(const QPainter& painter) { return static_cast<int>(painter.transform().dy()); }

}  // namespace

void TirselAnimationEditor::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintTicks(painter);
  paintTimeBar(painter);
  if (!expanded || !hasTracks()) return;
  for (int index : {0, 1, 2}) {
    QAction* action = trackAction(index);
    const bool enabled = trackNumber(index)->isEnabled();
    if (action->isChecked() != enabled) {
      // The action only follows the track's state here; its signal would pass for a toggle by the
      // user.
      const QSignalBlocker blocked(action);
      action->setChecked(enabled);
    }
  }
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  // The track rows fill this list while they are painted, and paintOverlays() draws the buttons
  // last, so that no row covers them.
  addButtons.clear();
  paintTrack(painter, 0);
  paintTrack(painter, 2);
  paintTrack(painter, 1);
  paintScrollBand(painter);
  paintOverlays(painter);
}

void TirselAnimationEditor::paintTicks(QPainter& painter) {
  const QPalette& palette = makeDarkPalette();
  painter.resetTransform();
  painter.translate(regions[RegionTicks].rect.topLeft());
  painter.setPen(QPen(palette.color(QPalette::PlaceholderText), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const RulerMark& mark : rulerMarks(painter.fontMetrics())) {
    painter.drawLine(mark.x, 0, mark.x, mark.length - 1);
    if (mark.label >= 0) painter.drawText(mark.labelX, tickRowHeight, tickLabels[mark.label]);
  }
  painter.resetTransform();
}

// Goes through the ticks from left to right and decides which get a line and a label, so that no
// label meets another or a tick. It draws nothing; paintTicks() does.
QList<TirselAnimationEditor::RulerMark> TirselAnimationEditor::rulerMarks(const QFontMetrics& metrics) const {
  QList<RulerMark> marks;
  if (tickCount <= 1) return marks;
  const auto tickX = [this](int i) { return static_cast<int>(i * tickSpacing + firstTickOffset + 0.5); };
  const int rulerEnd = regions[RegionTicks].rect.width();
  int labelEnd = std::numeric_limits<int>::min();  // the right end of the last label drawn
  int majorX = std::numeric_limits<int>::min();    // the last labelled tick
  for (int i = 0; i < tickCount; ++i) {
    const int x = tickX(i);
    // With labelEvery = 5 and firstLabelTick = 2, ticks 2, 7 and 12 are labelled, and the division
    // by 5 below gives them labels 0, 1 and 2.
    const bool labelled = i % labelEvery == firstLabelTick;
    if (!labelled) {
      // A short tick that would run through the last label is left out.
      if (x > labelEnd + 1) marks.append({x, tickLength / 2, -1, 0});
      continue;
    }
    RulerMark mark{x, tickLength, -1, 0};
    if (const int label = i / labelEvery; label < tickLabels.size()) {
      const int width = metrics.horizontalAdvance(tickLabels[label]);
      const int next = i + labelEvery < tickCount ? tickX(i + labelEvery) - kLabelGap : rulerEnd;
      // The label must end before the next labelled tick and the ruler's end. With a gap of 4 and
      // a width of 30, a tick at 100 needs up to 134, and a next one at 150 allows 146. Otherwise
      // the tick stays without a label.
      if (x + kLabelGap + width < std::min(next, rulerEnd)) {
        mark.label = label;
        mark.labelX = x + kLabelGap;
        labelEnd = mark.labelX + width;
      } else if (const int start = x - kLabelGap - width;
                 i + labelEvery >= tickCount && start > std::max(labelEnd, majorX) + kLabelGap) {
        // The ruler ends before the last label would: it goes left of its
        // tick, over the short ticks there.
        mark.label = label;
        mark.labelX = start;
        labelEnd = x;
        // Only short ticks under the label are taken out; the search stops at the first long one,
        // which the condition above keeps clear of the text.
        while (!marks.isEmpty() && marks.back().label < 0 && marks.back().length < tickLength &&
               marks.back().x >= start - 1)
          marks.removeLast();
      }
    }
    // Kept for ticks without a label too, since their long line is drawn and a label set to the
    // left must not cross it.
    majorX = x;
    marks.append(mark);
  }
  return marks;
}

void TirselAnimationEditor::paintTimeBar(QPainter& painter) {
  const QPalette& palette = makeDarkPalette();
  const QColor disabledText = palette.color(QPalette::Disabled, QPalette::WindowText);
  const int W = width();
  const int m = marginX;
  const int R = W - 1 - m;
  const QRect bar = regions[RegionTimeBar].rect;
  const int L = bar.left(), T = bar.top(), Rt = bar.right(), Bt = bar.bottom();
  const int h = Bt - T - 1;
  painter.resetTransform();
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::Button));
  painter.drawRoundedRect(QRect(L, T + 1, Rt - L, h), 4, 4, Qt::AbsoluteSize);
  painter.setBrush(QBrush(palette.color(QPalette::PlaceholderText), Qt::BDiagPattern));
  if (trimStartX > m) painter.drawRect(QRect(L, T + 1, std::min(W - m - 2, trimStartX) - L, h));
  // An empty animation has no part behind its range; without the duration test, an end at the left
  // margin would hatch the whole bar.
  if (trimEndX < W - m - 1 && (trimEndX > m || root->duration() > 0.0)) {
    const int left = std::max(trimEndX, L);
    painter.drawRect(QRect(left, T + 1, Rt - left, h));
  }
  if (currentTimeX >= L) {
    painter.setBrush(palette.color(QPalette::BrightText));
    painter.drawRect(QRect(trimStartX, T + 1, trimEndX - trimStartX, h));
    if (currentTimeX <= Rt) {
      const int c = cursorHandleWidth / 2;
      const int H = cursorHandleHeight;
      const QColor colour = palette.color(interactionState == DragCursor ? QPalette::LinkVisited : QPalette::Highlight);
      painter.save();
      painter.translate(currentTimeX, headerHeight);
      painter.setPen(QPen(colour, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(colour);
      const QPoint marker[] = {{c, 0}, {c, H - 7}, {0, H - 2}, {-c, H - 7}, {-c, 0}};
      painter.drawPolygon(marker, 5);
      painter.drawLine(0, H - 2, 0, H + 8);
      painter.restore();
    }
  }
  QFont small = font();
  small.setPixelSize(timeBarHeight);
  painter.setFont(small);
  painter.setPen(disabledText);
  // The time counts from the start of the play range: at 5 s with 2 s trimmed off, the bar shows 3
  // s, which matches the played length on the right.
  painter.drawText(L, T - 2, formatTime(root->time() - root->trimStart(), 2, true));
  const QString length = formatTime(root->trimmedDuration(), 2, true);
  painter.drawText(Rt - painter.fontMetrics().horizontalAdvance(length), T - 2, length);

  const int c = rangeHandleWidth / 2;
  const int H = rangeHandleHeight;
  const QPoint handle[] = {{c, 0}, {c, H - 2}, {0, H}, {-c, H - 2}, {-c, 0}};
  // Leaves only the inner half of either handle visible, the right half of the start's and the
  // left half of the end's. updateHover() catches the same halves.
  painter.setClipRect(QRect(QPoint(trimStartX, 0), QPoint(trimEndX, regions[RegionTicks].rect.bottom())));
  const int baseline = regions[RegionTicks].rect.bottom() - regions[RegionTicks].rect.top() - 1;
  if (m <= trimStartX && trimStartX <= R) {
    const QColor colour = interactionState == DragRangeStart ? palette.color(QPalette::Text) : disabledText;
    painter.save();
    painter.translate(trimStartX, regions[RegionRangeStartHandle].rect.top());
    // The value shows only while the handle is held. A box in the window's colour goes below it to
    // cover the tick labels, and the handle is drawn afterwards, on top of both.
    if (interactionState == DragRangeStart && pressPhase != Idle) {
      const QString text = formatTime(root->trimStart(), 2, true);
      painter.setPen(palette.color(QPalette::Window));
      painter.setBrush(palette.color(QPalette::Window));
      painter.drawRect(QRect(0, 0, c + painter.fontMetrics().horizontalAdvance(text) + 8, tickRowHeight));
      painter.setPen(colour);
      painter.drawText(6, baseline, text);
    }
    painter.setPen(colour);
    painter.setBrush(colour);
    painter.drawPolygon(handle, 5);
    painter.restore();
  }
  if (m <= trimEndX && trimEndX <= R) {
    const QColor colour = interactionState == DragRangeEnd ? palette.color(QPalette::Text) : disabledText;
    painter.save();
    painter.translate(trimEndX, regions[RegionRangeEndHandle].rect.top());
    if (interactionState == DragRangeEnd && pressPhase != Idle) {
      const QString text = QStringLiteral("-") + formatTime(root->trimEnd(), 2, true);
      const int k = painter.fontMetrics().horizontalAdvance(text) + c + 8;
      painter.setPen(palette.color(QPalette::Window));
      painter.setBrush(palette.color(QPalette::Window));
      painter.drawRect(QRect(-k, 0, k, tickRowHeight));
      painter.setPen(colour);
      painter.drawText(6 - k, baseline, text);
    }
    painter.setPen(colour);
    painter.setBrush(colour);
    painter.drawLine(0, 0, 0, -(timeBarHeight + 2));
    painter.drawPolygon(handle, 5);
    painter.restore();
  }
  // The painter is shared with the rows, which must not inherit the handles' clip.
  painter.setClipping(false);
}

void TirselAnimationEditor::paintScrollBand(QPainter& painter) {
  const QPalette& palette = makeDarkPalette();
  painter.resetTransform();
  painter.translate(regions[RegionScrollBand].rect.topLeft());
  painter.setPen(Qt::NoPen);
  // The same inner width as w - 2 in applyDrag(), whose shot scrolling relies on it to keep the
  // thumb under the pointer.
  const int n = width() - 2 * marginX - 3;
  const double D = root->duration();
  // The zoom goes before the shot scale, in the same order as in updateHover(), so the thumb shown
  // is the one a drag moves.
  if (zoom > 1.0) {
    int thumb = n;
    int x = 0;
    if (D > 0.0) {
      // The thumb is to the band what the view is to the duration: with n = 1000, 100 s in all and
      // a view from 20 to 40 s, it is 200 wide and starts at 200.
      thumb = static_cast<int>(n * (viewEnd - viewStart) / D + 0.5);
      x = static_cast<int>(n * viewStart / D + 0.5);
    }
    painter.setBrush(palette.color(QPalette::BrightText));
    painter.drawRect(QRect(x + 1, 1, thumb, scrollBandHeight - 2));
  } else if (shotScale > 1.0) {
    const int thumb = static_cast<int>(n / shotScale + 0.5);
    const int x = static_cast<int>((n - thumb) * shotScroll);
    painter.setBrush(palette.color(QPalette::Disabled, QPalette::WindowText));
    painter.drawRect(QRect(x + 1, 1, thumb, scrollBandHeight - 2));
  } else if (!shotMode && D > 0.0) {
    QFont hint = font();
    hint.setBold(false);
    hint.setPixelSize(rowSpacing + scrollBandHeight);
    painter.setFont(hint);
    painter.setPen(palette.color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(0, scrollBandHeight, tr(" alt+wheel to zoom timeline"));
  }
  painter.resetTransform();
}

void TirselAnimationEditor::paintOverlays(QPainter& painter) {
  const QPalette& palette = makeDarkPalette();
  const QColor disabledText = palette.color(QPalette::Disabled, QPalette::WindowText);
  painter.resetTransform();
  const int m = marginX;
  const int R = width() - 1 - m;
  // The lines stop just above the first row below them: the camera track in shot mode, else the
  // scroll band.
  const int Y = (shotMode ? regions[RegionCameraTrack].rect.top() : regions[RegionScrollBand].rect.top()) - rowSpacing;
  const auto rangeLine = [&](int x, Region handle, int dragState) {
    if (x < m || x > R) return;
    // The line normally starts at the header's lower edge. Within half a cursor handle of the
    // current time it starts at its own handle, so it does not run through the cursor's marker: at
    // a width of 12, a distance of 5 is too close.
    const int top = cursorHandleWidth < 2 * std::abs(currentTimeX - x) ? headerHeight : regions[handle].rect.top();
    painter.setPen(interactionState == dragState ? palette.color(QPalette::Text) : disabledText);
    painter.drawLine(x, top, x, Y);
  };
  rangeLine(trimStartX, RegionRangeStartHandle, DragRangeStart);
  rangeLine(trimEndX, RegionRangeEndHandle, DragRangeEnd);
  if (m <= currentTimeX && currentTimeX <= R) {
    painter.setPen(palette.color(interactionState == DragCursor ? QPalette::AlternateBase : QPalette::Highlight));
    painter.drawLine(currentTimeX, regions[RegionCursorHandle].rect.bottom() + 1, currentTimeX, Y);
  }
  static const QIcon plain(QStringLiteral(":/res/icons/anim_add_element_icon.svg"));
  static const QIcon hover(QStringLiteral(":/res/icons/anim_add_element_hover_icon.svg"));
  for (const AddButton& button : addButtons) {
    // The state holds only the kind, so all buttons of the hovered kind light up together.
    const QIcon& icon = interactionState == OverAddButton + button.kind ? hover : plain;
    icon.paint(&painter, QRect(QPoint(button.x - 8, button.y - 8), QPoint(button.x + 8, button.y + 8)));
  }
}

// Paints one row by moving the painter's origin from item to item, and stores where each one went.
// Hit tests, add buttons and the drop mark all use these rectangles, so they describe the last
// painting and not yet a change made since.
void TirselAnimationEditor::paintTrack(QPainter& painter, int trackIndex) {
  const QPalette& palette = makeDarkPalette();
  const QColor button = palette.color(QPalette::Button);
  const QColor brightText = palette.color(QPalette::BrightText);
  const QColor highlight = palette.color(QPalette::Highlight);
  const QColor placeholder = palette.color(QPalette::PlaceholderText);
  AnimationGroupSequential* track = trackNumber(trackIndex);
  const Region rowRegion = trackIndex == 0 ? RegionSceneTrack : trackIndex == 2 ? RegionSunTrack : RegionCameraTrack;
  EditorRegion& row = regions[rowRegion];
  const QRect rowRect = row.rect;
  const int H = rowRect.height();
  const int Wr = rowRect.width();
  const int W = width();
  const int mid = H - 1 - (H > 20 ? 1 : 0) - 2;
  const bool resizing = pressPhase != Idle && (interactionState == TrimItemStart || interactionState == TrimItemEnd ||
                                               interactionState == MoveItemBoundary);
  const bool shotLayout = shotMode && trackIndex == 1;
  const bool cameraTrack = trackIndex == 1;
  const QList<Animation*> items = track->children();

  painter.resetTransform();
  painter.setClipping(false);
  painter.translate(rowRect.topLeft());
  row.content.rect = rowRect;
  row.content.animation = track;
  // Rebuilt in full, with one entry per child in the same order, because drop positions index this
  // list like the children.
  row.content.children = QList<ItemRegion>(items.size());
  for (int i = 0; i < items.size(); ++i) row.content.children[i].animation = items[i];

  painter.setPen(palette.color(QPalette::Base));
  painter.setBrush(button);
  painter.drawRoundedRect(QRect(0, 0, Wr - 1, H - 1), 4, 4, Qt::AbsoluteSize);
  ClipStack clips(painter);
  clips.pushClip(QRect(QPoint(1, 0), QPoint(Wr - 2, H - 1)));

  const double span = viewEnd - viewStart;
  // The exact position, summed without rounding, while the painter stands on whole pixels. The
  // difference g corrects the next width, so errors do not add up: of three items 10.4 wide, the
  // first two advance by 10 and the third by 11.
  double ex = painterX(painter);
  if (track->start() > 0.0 && track->start() > viewStart && span > 0.0)
    ex += (track->start() - viewStart) / span * Wr;
  if (shotLayout) {
    const int a = W - 2 * marginX - 1;
    const int e = static_cast<int>(a * shotScale) - a;
    // shotScroll runs from 0 to 1 over the hidden width: 1000 pixels at a scale of 3 hide 2000,
    // and 0.5 moves the row left by 1000.
    translateKeepingClip(painter, -static_cast<int>(e * shotScroll));
  }

  QRect selection;
  double o = track->start();
  for (int i = 0; i < items.size(); ++i) {
    Animation* item = items[i];
    const double d0 = item->trimmedDuration();
    double d = d0;
    double cl = 0.0;
    int I = 0;
    auto* shot = qobject_cast<CameraAnimation*>(item);
    const bool zeroLength = shot && shot->durationFrames() == 0;
    if (shotLayout) {
      // In this layout the width depends on the kind of item alone, not on its duration.
      I = shot ? shotCameraWidth : shotOtherWidth;
    } else {
      // Items outside the view are passed over, but their time still counts for the position of
      // those after them.
      if (o > viewEnd || o + d < viewStart) {
        o += d0;
        continue;  // not drawn: its entry keeps a null rectangle
      }
      // The seconds cut off by the view's left edge; the transition's curve needs them to show the
      // right part.
      cl = std::max(0.0, viewStart - o);
      const double cr = std::max(0.0, o + d - viewEnd);
      d -= cl + cr;
      const double w = span > 0.0 ? d / span * Wr : 0.0;
      const double g = painterX(painter) - ex;
      if (g > 0.5)
        I = static_cast<int>(w) + 1 - static_cast<int>(g + 0.5);
      else if (g < -0.5)
        I = static_cast<int>(w) + 1 + static_cast<int>(0.5 - g);
      else
        I = static_cast<int>(w) + 1;
      I = std::clamp(I, 0, std::max(0, Wr - (painterX(painter) - marginX)));
      // The exact width is added even where the pixels differ. A shot without length advances the
      // painter by 7 but ex by nothing, so the next item finds g = 7 and gives those pixels back.
      ex += w;
      if (zeroLength) {
        const int remaining = marginX + Wr - painterX(painter);
        // A shot without length would be invisible, so it gets a mark 8 pixels wide, or what is
        // left of the row.
        I = std::min(8, std::max(0, remaining));
        const bool inView = cr == 0.0;
        const bool last = i == items.size() - 1;
        const bool secondToLast = i == items.size() - 2;
        const auto* next = secondToLast ? qobject_cast<CameraAnimation*>(items[i + 1]) : nullptr;
        // At the right end of the row there may be no room for the mark, so it moves left over the
        // item before it. Two such shots need 15 pixels, as marks of 8 share one.
        int shift = 0;
        if (last && inView && remaining <= 1)
          shift = std::min(remaining, 8) - 8;
        else if (secondToLast && inView && remaining <= 12 && next && next->durationFrames() == 0)
          shift = remaining - 15;
        if (shift != 0 && i > 0) {
          translateKeepingClip(painter, shift);
          QRect& previous = row.content.children[i - 1].rect;
          // The item before gives up the covered pixels in its stored rectangle as well, so that a
          // click on the mark finds the mark.
          if (!previous.isNull()) previous.setRight(previous.right() + shift);
          I = 8;
        }
      }
    }
    o += d0;

    if (I > 1) {
      painter.setPen(palette.color(QPalette::Mid));
      painter.setBrush(button);
      // The pair being resized takes precedence over the selection, so a selected item has no
      // frame and no add buttons while its edge is dragged.
      if (resizing && (item == leftItem || item == rightItem)) {
        painter.setPen(accent(0));
      } else if (item == selectedItem) {
        // Kept in the widget's x and drawn after the loop, where later items can no longer paint
        // over its right border.
        selection = QRect(QPoint(painterX(painter), 0), QPoint(painterX(painter) + I - 2, H - 2));
        if (cameraTrack) {
          // On a narrow item the buttons sit on its edges, since an inset from both sides would
          // bring them too close together.
          const int s = I > 3 * addButtonInset ? addButtonInset : 0;
          const int y = static_cast<int>(painterY(painter) + H / 2 - 2 * addButtonInset);
          addButtons.append({painterX(painter) + s, y, item, InsertBefore});
          addButtons.append({painterX(painter) - s + I - 1, y, item, InsertAfter});
        }
      }
      QString label;
      bool texts = true;
      if (auto* transition = qobject_cast<CameraTransitionAnimation*>(item)) {
        painter.drawRoundedRect(QRect(0, 0, I - 1, H - 1), 4, 4, Qt::AbsoluteSize);
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(brightText);
        clips.pushClip(QRect(QPoint(1, 1), QPoint(I - 2, H - 2)));
        const double D = transition->duration();
        const double L = shotLayout ? I : (span > 0.0 ? D / span * Wr : 0.0);
        // The curve is laid out for the whole transition and the clip shows the visible part: 4 s
        // over 400 pixels with 1 s cut off on the left runs from -100 to 300.
        const double cut = D > 0.0 ? cl / D * L : 0.0;
        const int x0 = static_cast<int>(-cut);
        const int x1 = static_cast<int>(L - cut);
        QPainterPath ramp(QPointF(x0, H));
        // Case 1 starts flat, case 2 ends flat and case 3 does both; any other value gives a
        // straight ramp.
        switch (transition->easing) {
          case 1: ramp.cubicTo(x1 / 2, H, x1, 0, x1, 1); break;
          case 2: ramp.cubicTo(0, H, x1 / 2, 0, x1, 1); break;
          case 3: ramp.cubicTo(x1 / 2, H, x1 / 2, 0, x1, 1); break;
          default: ramp.lineTo(x1, 1); break;
        }
        ramp.lineTo(x1, H);
        ramp.lineTo(x0, H);
        painter.drawPath(ramp);
        clips.popClip();
        painter.restore();
        label = tr("Transition");
      } else if (shot && zeroLength && !shotLayout) {
        painter.setBrush(accent(0));
        painter.drawRoundedRect(QRect(0, 0, I - 1, H - 1), 3, 3, Qt::AbsoluteSize);
        texts = false;
      } else if (shot) {
        painter.setBrush(zeroLength ? accent(0) : brightText);
        painter.drawRoundedRect(QRect(0, 0, I - 1, H - 1), 4, 4, Qt::AbsoluteSize);
        // A shot whose slot is gone shows no thumbnail.
        if (shot->camera && !shot->camera->thumbnail.isNull()) {
          const QPixmap& thumbnail = shot->camera->thumbnail;
          const qreal ratio = thumbnail.devicePixelRatio();
          const int logicalWidth = static_cast<int>(std::lround(thumbnail.width() / ratio));
          const int logicalHeight = std::max(1, static_cast<int>(std::lround(thumbnail.height() / ratio)));
          // Scales the thumbnail to the row's inner height by its logical size: 320 x 160 at a
          // pixel ratio of 2 counts as 160 x 80 and is 72 wide in a row 40 high.
          const int tw = static_cast<int>(static_cast<float>(logicalWidth) / logicalHeight * (H - 4));
          // At least half of the thumbnail must fit, and the clip cuts the rest; narrower shots go
          // without.
          if (I >= tw / 2) {
            clips.pushClip(QRect(2, 2, I - 4, H - 4));
            painter.drawPixmap(QRect(2, 2, tw, H - 4), thumbnail);
            clips.popClip();
          }
        }
      } else if (qobject_cast<NullAnimation*>(item)) {
        painter.setBrush(brightText);
        label = tr("Pause");
        painter.drawRoundedRect(QRect(0, 0, I - 1, H - 1), 4, 4, Qt::AbsoluteSize);
      } else {
        if (qobject_cast<SceneAnimation*>(item) || qobject_cast<SunAnimation*>(item)) painter.setBrush(brightText);
        painter.drawRoundedRect(QRect(0, 0, I - 1, H - 1), 4, 4, Qt::AbsoluteSize);
      }
      if (texts) {
        // On the camera track the colour tells shots apart: one with at least two frames and a
        // camera not from the scene file gets its own accent, while a shot without a camera falls
        // back to the highlight.
        QColor pen = highlight;
        if (trackIndex == 2)
          pen = accent(3);
        else if (trackIndex == 0)
          pen = accent(2);
        else if (shot)
          pen = shot->durationFrames() >= 2 && shot->camera && !shot->camera->sceneFileCamera ? accent(1) : highlight;
        else
          pen = Qt::white;
        painter.setPen(pen);
        const QString name = label.isEmpty() ? item->objectName() : label;
        if (!name.isEmpty())
          painter.drawText(QRect(QPoint(3, 1), QPoint(I - 2, mid)), Qt::AlignLeft | Qt::AlignBottom, name);
        // The full played length, even when the view cuts the item off.
        painter.drawText(QRect(QPoint(1, 1), QPoint(I - 4, mid)), Qt::AlignRight | Qt::AlignTop,
                         formatTime(d0, 3, false));
        // The corner marks show which ends are trimmed; below this width the two would touch.
        if (I > 16) {
          painter.setPen(accent(0));
          painter.setBrush(accent(0));
          if (item->trimStart() > 0.0) {
            const QPoint corner[] = {{1, 1}, {7, 1}, {1, 7}};
            painter.drawPolygon(corner, 3);
          }
          if (item->trimEnd() > 0.0) {
            const QPoint corner[] = {{I - 8, 1}, {I - 2, 1}, {I - 2, 7}};
            painter.drawPolygon(corner, 3);
            painter.drawPoint(I - 2, 7);
          }
        }
      }
    }
    // Stored after any shift and before the painter moves on, also for an item too narrow to be
    // drawn.
    row.content.children[i].rect =
        QRect(QPoint(painterX(painter), painterY(painter)), QPoint(painterX(painter) + I - 1, painterY(painter) + H - 1));
    // One pixel less than the width, so that neighbours share their border.
    translateKeepingClip(painter, I - 1);
    if (!shotLayout && o > viewEnd) break;  // the rest lies right of the view
  }

  if (cameraTrack) {
    if (track->isEnabled() && !shotMode && marginX < currentTimeX && currentTimeX < W - 1 - marginX) {
      // itemAt() reads the rectangles stored above, so this has to follow the loop.
      if (auto* transition = qobject_cast<CameraTransitionAnimation*>(itemAt({currentTimeX, rowRect.top()}))) {
        const double t = transition->time();
        // A split needs time on both sides, so the button appears only strictly inside the played
        // part. It sits below the middle of the row, clear of the selection's buttons above it.
        if (t > transition->start() + transition->trimStart() && t < transition->end() - transition->trimEnd())
          addButtons.append({currentTimeX, static_cast<int>(rowRect.top() + H / 2 + 2 * addButtonInset), transition,
                             SplitTransition});
      }
    }
    if (track->end() <= viewEnd) {
      Animation* last = items.isEmpty() ? nullptr : items.last();
      // A selected last item already has its button at this place. The size test keeps a split
      // button standing alone from being taken for it. An empty track gets the button at its
      // start, with no item.
      if (!(addButtons.size() >= 2 && addButtons.last().item == last && last))
        addButtons.append({painterX(painter), static_cast<int>(rowRect.top() + H / 2), last, Append});
    }
  }
  clips.popClip();
  // The camera row counts as empty only without items; the others also when their items have no
  // length.
  if (items.isEmpty() || (!cameraTrack && track->duration() == 0.0)) {
    painter.setPen(placeholder);
    painter.drawText(QRect(QPoint(3, 1), QPoint(Wr - 2, mid)), Qt::AlignLeft | Qt::AlignBottom,
                     tr("Empty ") + track->objectName());
  }
  painter.resetTransform();
  // From here on x is the widget's and y the row's, as in the stored selection and the range
  // positions.
  painter.translate(0, rowRect.top());
  // The fixed widths of the shot layout have no relation to time, so the range cannot be marked
  // there.
  if (!shotLayout) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(placeholder, Qt::BDiagPattern));
    if (trimStartX > marginX)
      painter.drawRect(QRect(marginX, 1, std::min(W - marginX - 2, trimStartX) - marginX, H - 2));
    if (trimEndX < W - marginX - 1 && (trimEndX > marginX || root->duration() > 0.0)) {
      const int left = std::max(trimEndX, rowRect.left());
      painter.drawRect(QRect(left, 1, rowRect.right() - left, H - 2));
    }
  }
  if (!selection.isNull()) {
    painter.setPen(highlight);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection.translated(0, 0));
  }
  if (dropTrack == track && dropIndex >= 0) {
    const QList<ItemRegion>& entries = row.content.children;
    int x = marginX;
    // The mark stands at the left edge of the item that the drop would push on, or at the right
    // edge of the last one. An item out of view has a null rectangle, and the mark then goes to
    // that end of the row.
    if (dropIndex < entries.size())
      x = entries[dropIndex].rect.isNull() ? marginX : entries[dropIndex].rect.left();
    else if (!entries.isEmpty())
      x = entries.last().rect.isNull() ? Wr - 1 : entries.last().rect.right();
    painter.setPen(QPen(highlight, 1, Qt::DashLine));
    painter.drawLine(x, 0, x, H);
    painter.drawLine(x + 1, 0, x + 1, H);
  }
  painter.setClipping(false);
  painter.resetTransform();
}
