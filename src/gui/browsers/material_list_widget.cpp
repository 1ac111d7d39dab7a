/*
 * Sizes the list's thumbnails and handles its menu, drags and drops. A resize stores the viewport
 * size and runs relayout, which turns width and column count into icon and grid sizes, picks a
 * picture for each item and hands the delegate the same icon size and column count. When an item
 * is painted, the delegate passes these to the browser as a thumbnail request. setColumns only
 * stores the count, so relayout has to run after it before the list shows the change.
 */
#include "gui/browsers/material_list_widget.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QScrollBar>

#include "gui/browsers/material_browser.h"

namespace {

// The text of the list's own drag, which the viewport's drop target knows.
constexpr const char* kAssignMaterialDragText = "assign-material-with-ptr";

}  // namespace

void TirselMaterialListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  // The size starts at -1 by -1, so nothing is requested before relayout has set a usable one.
  // Requests come only from painting, so items that are not drawn ask for nothing.
  if (iconSize.width() >= 0 && iconSize.height() >= 0 && index.isValid())
    browser.requestThumbnail(index, iconSize, columns);
  QStyledItemDelegate::paint(painter, option, index);
}

// Splits the width evenly and keeps 2 pixels of each cell free of the picture. With no spacing and
// 2 columns, a width of 401 gives a cell of 200, an icon of 198 and a grid step of 200. At 400 the
// division is exact, so the icon drops to 197 and the step to 199, which keeps the columns
// together narrower than the viewport. `columns` must not be 0.
TirselMaterialListWidget::Layout TirselMaterialListWidget::layoutFor(int width, int spacing, int columns,
                                                                     int lineHeight) {
  const int cell = (width - spacing) / columns;
  const bool exact = cell * columns == width - spacing;
  const int side = cell - 2 - (exact ? 1 : 0);
  return {QSize(side, side), QSize(side + 2, side + lineHeight + 6)};
}

// Walks outward from the wanted count, the smaller neighbour first, and drops counts outside 1 to
// 4. For 2 columns the order is 2, 1, 3, 4; for 4 it is 4, 3, 2, 1.
std::vector<int> TirselMaterialListWidget::candidateColumns(int columns) {
  std::vector<int> out;
  for (const int step : {0, -1, 1, -2, 2, -3, 3, -4, 4}) {
    const int c = columns + step;
    if (c >= 1 && c <= 4) out.push_back(c);
  }
  return out;
}

TirselMaterialListWidget::TirselMaterialListWidget(TirselMaterialBrowserWidget& browser)
    : browser(browser), delegate(browser) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  policy.setVerticalStretch(1);
  setSizePolicy(policy);
  setResizeMode(QListView::Adjust);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setUniformItemSizes(true);
  setTextElideMode(Qt::ElideMiddle);
  setViewMode(QListView::IconMode);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDropIndicatorShown(false);
  // Has to come after setDragDropMode, because DragOnly switches accepting drops off again.
  setAcceptDrops(true);
  // A scroll bar that came and went would change the viewport width, and with it every thumbnail
  // size.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  verticalScrollBar()->setSingleStep(16);
  setItemDelegate(&delegate);
}

void TirselMaterialListWidget::relayout() {
  const Layout sizes = layoutFor(viewportSize.width(), spacing(), columnCount, fontMetrics().lineSpacing());
  // The sizes of the queued requests no longer hold.
  browser.clearThumbnailRequests();
  const std::vector<int> candidates = candidateColumns(columnCount);
  const int64_t current = browser.generation();
  // Each item keeps one picture and one stamp per column count, under the role plus that count.
  // The first pass takes the nearest picture whose stamp is at least the current generation.
  for (int row = 0; row < count(); ++row) {
    QListWidgetItem* entry = item(row);
    QPixmap chosen;
    for (const int c : candidates) {
      const QPixmap picture = entry->data(TirselMaterialBrowserWidget::kPixmapRole + c).value<QPixmap>();
      if (!picture.isNull() && entry->data(TirselMaterialBrowserWidget::kStampRole + c).toLongLong() >= current) {
        chosen = picture;
        break;
      }
    }
    // With no current picture, a stale one is shown until painting brings a new one.
    if (chosen.isNull()) {
      for (const int c : candidates) {
        chosen = entry->data(TirselMaterialBrowserWidget::kPixmapRole + c).value<QPixmap>();
        if (!chosen.isNull()) break;
      }
    }
    // An item without any picture keeps the icon it has.
    if (chosen.isNull()) continue;
    if (chosen.size() != sizes.icon) chosen = chosen.scaled(sizes.icon, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QIcon icon;
    icon.addPixmap(chosen, QIcon::Normal);
    // The same picture is set for the selected state, so that Qt does not derive a tinted one.
    icon.addPixmap(chosen, QIcon::Selected);
    entry->setIcon(icon);
  }
  setIconSize(sizes.icon);
  delegate.iconSize = sizes.icon;
  delegate.columns = columnCount;
  setGridSize(sizes.grid);
}

void TirselMaterialListWidget::resizeEvent(QResizeEvent* event) {
  // The size is stored and applied before the base class handles the event, so it arranges the
  // items with the new grid.
  viewportSize = event->size();
  relayout();
  QListWidget::resizeEvent(event);
}

// The entries that act on a material appear only with a selection, and the two that assign it are
// enabled only while objects are selected. The caller owns the menu and has to keep it alive while
// it is open.
std::unique_ptr<QMenu> TirselMaterialListWidget::contextMenu() {
  auto menu = std::make_unique<QMenu>(&browser);
  if (!selectedItems().isEmpty()) {
    menu->addAction(QListWidget::tr("Select objects with this material"), &browser,
                    [this] { browser.onSelectByMtl(); });
    QAction* assign = menu->addAction(QListWidget::tr("Assign this material to the selection"), &browser,
                                      [this] { browser.onAssignMtlToSel(false); });
    QAction* withChildren = menu->addAction(QListWidget::tr("Assign this material to the selection and its children"),
                                            &browser, [this] { browser.onAssignMtlToSel(true); });
    assign->setEnabled(browser.objectSelected());
    withChildren->setEnabled(browser.objectSelected());
    menu->addSeparator();
  }
  menu->addAction(QListWidget::tr("Delete unused Ambrel material assets"), &browser,
                  [this] { browser.browsing().onMaterialDeleteUnusedAmbrel(); });
  return menu;
}

void TirselMaterialListWidget::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu = contextMenu();
  menu->exec(event->globalPos());
}

void TirselMaterialListWidget::startDrag(Qt::DropActions /*supportedActions*/) {
  const QModelIndexList selected = selectedIndexes();
  if (selected.isEmpty()) return;
  kldx::Material* material = TirselMaterialBrowserWidget::materialOfItem(item(selected.first().row()));
  const TirselMaterialBrowserWidget::MaterialEntry* entry = browser.entryOf(material);
  if (material == nullptr || entry == nullptr) return;
  // A material whose name is not unique is not dragged; the user gets the warning instead.
  if (entry->material.duplicateName) {
    browser.browsing().showDuplicateMaterialNameWarning();
    return;
  }
  // Set before exec, which returns only when the drag is over. The pointer is therefore valid for
  // a drop target during the drag and null outside it.
  dragMaterial = material;
  auto* data = new QMimeData;
  data->setText(QString::fromLatin1(kAssignMaterialDragText));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  if (!item(selected.first().row())->icon().isNull())
    drag->setPixmap(item(selected.first().row())->icon().pixmap(iconSize() / 2));
  drag->exec(Qt::LinkAction, Qt::LinkAction);
  dragMaterial = nullptr;
}

void TirselMaterialListWidget::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data != nullptr && data->hasText() && browser.browsing().acceptsMaterialPackageDrop(data->text())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return;
  }
  event->ignore();
}

// Move events follow only an accepted enter event, so the text is not checked again here.
void TirselMaterialListWidget::dragMoveEvent(QDragMoveEvent* event) { event->accept(); }

void TirselMaterialListWidget::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data == nullptr || !data->hasText()) return event->ignore();
  browser.browsing().importMaterialPackageDrop(data->text());
  event->accept();
  scrollToBottom();
}
