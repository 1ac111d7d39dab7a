/*
 * Centres the child in the middle of a three-by-three grid and sizes the empty cells beside it on
 * each resize. Bars appear on one axis only, left and right or above and below. A new aspect from
 * setAspect counts from the next fitToSize on.
 */
#include "gui/widgets/layout/ratio_frame_widget.h"

#include <QGridLayout>
#include <QLayout>
#include <QResizeEvent>
#include <QSpacerItem>

#include <cmath>

AspectRatioWidget::AspectRatioWidget(QWidget* child_, float aspectWidth_, float aspectHeight_)
    : grid(new QGridLayout(this)), child(child_), aspectWidth(aspectWidth_), aspectHeight(aspectHeight_) {
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  for (const auto& [row, column] : {std::pair{0, 1}, std::pair{2, 1}, std::pair{1, 0}, std::pair{1, 2}})
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), row, column);
  grid->addWidget(child, 1, 1);
}

AspectRatioWidget::~AspectRatioWidget() = default;

QSize AspectRatioWidget::childBorder() const {
  // Adds the child's own frame and its layout's margins, both sides together.
  QSize border = child->size() - child->contentsRect().size();
  if (const QLayout* inner = child->layout()) {
    const QMargins margins = inner->contentsMargins();
    border += QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  }
  return border;
}

void AspectRatioWidget::fitToSize(QSize size) {
  if (aspectWidth <= 0 || aspectHeight <= 0) return;
  // What the child shows inside its border (a frame's line, its layout's
  // margins) keeps the aspect, not the child's outline. The stretches of a
  // row or column add up to the room they share, so that the layout hands
  // each cell its stretch in pixels.
  const QSize border = childBorder();
  const int innerWidth = size.width() - border.width(), innerHeight = size.height() - border.height();
  // With no room inside the border, the earlier stretches stay.
  if (innerWidth <= 0 || innerHeight <= 0) return;
  const auto setStretches = [this](bool columns, int room, int content) {
    const int before = (room - content) / 2;
    // An odd remainder goes to the last cell: room 101 and content 50 give 25, 50 and 26.
    const int stretches[] = {before, content, room - content - before};
    for (int i = 0; i < 3; ++i) {
      // Zeroing the other axis clears the bars of an earlier fit.
      grid->setColumnStretch(i, columns ? stretches[i] : 0);
      grid->setRowStretch(i, columns ? 0 : stretches[i]);
    }
  };
  if (float(innerWidth) / float(innerHeight) > aspectWidth / aspectHeight) {
    // Example at 16:9 with 420 by 220 and a border of 20 each way: inside, 400 by 200 is too wide,
    // so the content is 356 + 20 = 376, with 22 on either side.
    const int content = static_cast<int>(std::lround(innerHeight * aspectWidth / aspectHeight)) + border.width();
    setStretches(true, size.width(), content);
  } else {
    const int content = static_cast<int>(std::lround(innerWidth * aspectHeight / aspectWidth)) + border.height();
    setStretches(false, size.height(), content);
  }
}

bool AspectRatioWidget::event(QEvent* event) {
  if (event->type() == QEvent::Enter) Q_EMIT hovered();
  return QWidget::event(event);
}

void AspectRatioWidget::resizeEvent(QResizeEvent* event) {
  fitToSize(event->size());
  QWidget::resizeEvent(event);
}
