/*
 * Attaches one helper object to each scroll area, which recomputes the area's minimum height
 * whenever the area or its content is shown, hidden, resized or laid out anew.
 */
#include "gui/widgets/layout/content_height.h"

#include <QEvent>
#include <QScrollArea>

#include <algorithm>

namespace {

// Keeps a scroll area's minimum height at its content's while it shows.
class ContentHeight final : public QObject {
 public:
  static constexpr char kName[] = "contentHeight";

  // The area is the parent and deletes the helper with itself. The content is watched only if it
  // is already set at this point.
  explicit ContentHeight(QScrollArea& area) : QObject(&area), area_(area) {
    setObjectName(QLatin1String(kName));
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.installEventFilter(this);
    if (QWidget* content = area.widget()) content->installEventFilter(this);
    follow();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::LayoutRequest:
      case QEvent::Resize:
        if (watched == &area_ || watched == area_.widget()) follow();
        break;
      default:
        break;
    }
    // The filter only observes; returning true would keep the events from the widgets.
    return false;
  }

 private:
  void follow() {
    const QWidget* content = area_.widget();
    const int frame = 2 * area_.frameWidth();
    int height = 0;
    // Hidden by its owner (a tab widget hides the pages not shown); a new
    // area not yet shown counts as showing.
    const bool hidden = area_.isHidden() && area_.testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (content != nullptr && !hidden) {
      const int width = area_.viewport()->width();
      const int forWidth = content->hasHeightForWidth() ? content->heightForWidth(width) : 0;
      // With 300 for the width, a hint of 120 and a frame of 1, the result is 302.
      height = std::max(forWidth, content->minimumSizeHint().height()) + frame;
    }
    // Setting the height can cause a resize that leads back here; an unchanged value ends it.
    if (area_.minimumHeight() != height) area_.setMinimumHeight(height);
  }

  QScrollArea& area_;
};

}  // namespace

void growScrollAreasToContent(QWidget& root) {
  for (QScrollArea* area : root.findChildren<QScrollArea*>()) {
    // The name marks areas already served, so repeated calls add no second helper.
    if (area->findChild<QObject*>(QLatin1String(ContentHeight::kName), Qt::FindDirectChildrenOnly) == nullptr)
      new ContentHeight(*area);
  }
}
