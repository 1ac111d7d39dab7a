#pragma once
// The material browser's list: square thumbnails with their names in 1 to
// 4 columns that fill its width. Each item shows the best picture the
// thumbnail cache holds; painting asks for missing or stale ones. Its drag
// ("assign-material-with-ptr") assigns the dragged material in the
// viewport, which reads the material from `draggedMaterial`; it takes drops
// of asset-library material packages.

#include <QListWidget>
#include <QSize>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

class QMenu;
class TirselMaterialBrowserWidget;

namespace kldx {
class Material;
}

class TirselMaterialListItemDelegate final : public QStyledItemDelegate {
 public:
  explicit TirselMaterialListItemDelegate(TirselMaterialBrowserWidget& browser) : browser(browser) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  QSize iconSize{-1, -1};
  int columns = 2;

 private:
  TirselMaterialBrowserWidget& browser;
};

class TirselMaterialListWidget final : public QListWidget {
 public:
  // The sizes of one layout of `columns` over a viewport `width` wide.
  struct Layout {
    QSize icon;
    QSize grid;
  };
  static Layout layoutFor(int width, int spacing, int columns, int lineHeight);
  // The candidate column counts for pictures, best first.
  static std::vector<int> candidateColumns(int columns);

  explicit TirselMaterialListWidget(TirselMaterialBrowserWidget& browser);

  // Icon and grid sizes from the width, each item's best picture.
  void relayout();
  void setColumns(int columns) { columnCount = columns; }
  int columns() const { return columnCount; }
  kldx::Material* draggedMaterial() const { return dragMaterial; }
  // The context menu for the list as it stands.
  std::unique_ptr<QMenu> contextMenu();
  // Drags the current item's material (link action only): the viewport
  // reads it from `draggedMaterial` until the drag ends.
  void startDrag(Qt::DropActions supportedActions) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TirselMaterialBrowserWidget& browser;
  TirselMaterialListItemDelegate delegate;
  int columnCount = 2;
  QSize viewportSize{-1, -1};
  kldx::Material* dragMaterial = nullptr;
};
