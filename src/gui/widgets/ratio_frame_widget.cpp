/*
 * Keeps a child at a fixed aspect ratio by centring it in a three by three grid and turning the
 * spare space into stretch factors of the outer rows or columns. Each resize recomputes them.
 */
#include "gui/widgets/ratio_frame_widget.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <QSpacerItem>

AspectRatioWidget::AspectRatioWidget(QWidget* child, float aspectWidth_, float aspectHeight_)
    : grid(new QGridLayout(this)), aspectWidth(aspectWidth_), aspectHeight(aspectHeight_) {
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  for (const auto& [row, column] : {std::pair{0, 1}, std::pair{2, 1}, std::pair{1, 0}, std::pair{1, 2}})
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), row, column);
  grid->addWidget(child, 1, 1);
}

AspectRatioWidget::~AspectRatioWidget() = default;

// Too wide a widget gets side columns, too tall a one gets rows above and below. For 16:9 in 1000
// x 500, 2.0 exceeds 1.78, so the content is 888 wide and each side 56; in 800 x 600 the content
// is 450 high with 75 above and below.
void AspectRatioWidget::fitToSize(QSize size) {
  if (size.height() <= 0 || aspectWidth <= 0 || aspectHeight <= 0) return;
  const int w = width(), h = height();
  if (float(size.width()) / float(size.height()) > aspectWidth / aspectHeight) {
    // Clears the stretches of the other axis, left over from when the widget had the other shape.
    for (int row = 0; row < 3; ++row) grid->setRowStretch(row, 0);
    const int content = static_cast<int>(h * aspectWidth / aspectHeight);
    const int side = (w - content) / 2;
    grid->setColumnStretch(0, side);
    grid->setColumnStretch(1, content);
    grid->setColumnStretch(2, side);
  } else {
    for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 0);
    const int content = static_cast<int>(w * aspectHeight / aspectWidth);
    const int side = (h - content) / 2;
    grid->setRowStretch(0, side);
    grid->setRowStretch(1, content);
    grid->setRowStretch(2, side);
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
