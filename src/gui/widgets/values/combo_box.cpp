/*
 * Paints a combo box in two passes: the style draws frame and arrow from an option stripped of its
 * label, then the icon and the shortened text are drawn by hand from the right. A separate helper
 * sizes the pop-up list of any combo box, not just this class.
 */
#include "gui/widgets/values/combo_box.h"

#include <QAbstractItemView>
#include <QStylePainter>
#include <QWheelEvent>

#include <algorithm>

TirselComboBox::TirselComboBox(QWidget* parent) : QComboBox(parent) {
  // The QWidget rule also matches child widgets, so the scroll bar needs its own rule to stay
  // without a border.
  setStyleSheet(QStringLiteral("QWidget {border:1px solid transparent;} QScrollBar:vertical {border:none;}"));
}

void TirselComboBox::wheelEvent(QWheelEvent* event) {
  if (event->modifiers().testFlag(Qt::ControlModifier))
    QComboBox::wheelEvent(event);
  else
    event->ignore();  // the parent scrolls instead
}

void TirselComboBox::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // Frame and arrow only: the label goes to the right below.
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // Without a current entry the placeholder shows, as in Qt's own box.
  if (currentIndex() < 0) {
    painter.drawText(field, Qt::AlignRight | Qt::AlignVCenter, placeholderText());
    return;
  }
  // A text wider than the field keeps its start and ends in an ellipsis.
  const QIcon icon = itemIcon(currentIndex());
  // The 3 pixels are the gap between icon and text: a 16-pixel icon in a field 100 wide leaves 81
  // for the text.
  const int iconWidth = icon.isNull() ? 0 : icon.actualSize(option.iconSize).width() + 3;
  const QString text = fontMetrics().elidedText(currentText(), Qt::ElideRight, field.width() - iconWidth);
  const int textWidth = fontMetrics().horizontalAdvance(text);
  if (!icon.isNull()) {
    const QSize size = icon.actualSize(option.iconSize);
    const QRect place(field.width() - size.width() - textWidth - 3, field.height() - size.height(), size.width(),
                      size.height());
    // Confines the clip to the icon; the text is drawn after it is lifted.
    painter.save();
    painter.setClipRect(field);
    icon.paint(&painter, place, Qt::AlignRight | Qt::AlignVCenter, QIcon::Normal, QIcon::Off);
    painter.restore();
  }
  painter.translate(field.topLeft());
  painter.drawText(QRect(QPoint(0, 0), field.size()), Qt::AlignRight | Qt::AlignVCenter, text);
}

// The width is measured at the time of the call, so entries added later need another call.
void fitComboBoxPopupWidth(QComboBox& comboBox) {
  QAbstractItemView* view = comboBox.view();
  int width = view->sizeHintForColumn(0) + 14;
  // The bar counts only when there are more entries than fit. A column hint of 100 with a 16-pixel
  // bar gives 130; a hint of 50 without one gives 64, raised to 80.
  if (comboBox.count() > comboBox.maxVisibleItems()) width += comboBox.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  view->setMinimumWidth(std::max(width, 80));
}
