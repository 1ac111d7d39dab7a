/*
 * Builds the scene's object tree with its create buttons, filter and sort header, and the Details
 * box for the current row, and keeps rows and scene in step both ways. User actions on rows go to
 * the scene through `scene` and `hooks`; changes from the scene arrive through the update, select
 * and remove methods, which find rows by id in the map behind `objectTree->ids()`. Two guards stop
 * echoes: blocking the tree's signals silences its own reports such as `itemChanged`, while
 * `selectionSyncActive` covers the selection model, which still emits then. A row's entry in the
 * id map and its observer have to go before the row is deleted. Moving rows loses their expanded
 * and selected state, so the sorting and moving code saves it first and gives it back.
 */
#include "gui/browsers/scene_outliner.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cstring>
#include <array>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "gui/property_links/panel_page.h"
#include "gui/widgets/layout/content_height.h"
#include "props/kldx_property_desc.h"
#include "props/kldx_variant.h"

namespace {

// The context is spelled out because these free functions have no `tr()` of the widget class to
// supply it.
QString outlinerText(const char* text) { return QCoreApplication::translate("TirselSceneOutlinerWidget", text); }

QIcon outlinerIcon(const char* name) { return QIcon(QStringLiteral(":/res/icons/") + QString::fromLatin1(name)); }

// The item's kind, beside its id.
constexpr int kKindRole = Qt::UserRole + 1;
// Whether the box last showed the object shown: a change of the row's
// other data is no visibility change.
constexpr int kShownRole = Qt::UserRole + 2;
// The resource of the row's icon.
constexpr int kIconPathRole = Qt::UserRole + 3;
// Set on the row of the scene's multimatte group.
constexpr int kMultimatteGroupRole = Qt::UserRole + 4;

// `name` is the plain caption, which the filter boxes pass through `outlinerText()`; `icon` is a
// file name below `:/res/icons/`, not a full path.
struct OutlinerKind {
  const char* name;
  const char* icon;
};

// By kind; kind 0 is every node without an object of its own.
constexpr std::array<OutlinerKind, TirselSceneOutlinerWidget::kKindCount> kOutlinerKinds{{
    {"Geometry", "objects.svg"},
    {"Light", "lights.svg"},
    {"Scatter", "scatter_icon.svg"},
    {"Fur", "fur_icon.svg"},
    {"MultiMatte", "multimatte_icon.svg"},
    {"Decal", "decal_icon.svg"},
    {"Camera", "camera_settings.svg"},
    {"Clipper", "clipper_icon.svg"},
    {"WaterSurface", "water_icon.svg"},
}};

// The Details box: its panels' tabs and scroll areas lie on the box.
constexpr char kDetailsStyle[] =
    "QTabWidget::pane, QTabBar::tab, QScrollArea { background-color: transparent; } QTabBar::tab { max-width: 16px; "
    "padding: 5px;} QScrollArea#scrollAreaForBasicDetailsTab { padding-left: 0px; } ";
// The width the object's name is elided to in the box's title.
constexpr int kDetailsTitleWidth = 200;
// Has to equal the position of the Camera entry in `kOutlinerKinds`; the icon choice and the row
// colour both test for it.
constexpr int kCameraKind = 6;

// The last value of an entry is the kind handed to the create hook, an index into
// `kOutlinerKinds`: 4 is MultiMatte and 8 is WaterSurface.
constexpr auto kOutlinerCreators = withCommonNewObjects(std::array<NewObjectEntry, 3>{{
    {"Create new Multi Matte object", "create_multimatte_icon.svg", 4},
    {"Create new Light object", "create_light_icon.svg", kNewLightKind},
    {"Create new Water Surface object.", "create_water_icon.svg", 8},
}});


int32_t itemId(const QTreeWidgetItem* item) { return item->data(0, Qt::UserRole).toInt(); }

// The icon of a row: its kind's, a light's by its type, a camera's by
// whether the scene file brought it and whether it is animated, a node's by
// what brought it (an empty one shows as empty).
QString iconPathForObject(const OutlinedObject& object) {
  // Indexed by `lightType`, so the order is fixed. Type 7 gives the rectangle icon, unless the
  // light's `disc` flag is set, which swaps it for the disc icon.
  constexpr std::array<const char*, 12> kLightIcons{
      "light_point_icon.svg",     "light_spot_icon.svg",     "light_directional_icon.svg", "light_point_icon.svg",
      "light_spot_icon.svg",      "light_directional_icon.svg", "light_IES_icon.svg",      "light_rectangle_icon.svg",
      "light_sphere_icon.svg",    "light_disc_icon.svg",     "light_sun_icon.svg",         "light_mesh_icon.svg"};
  // Kinds outside the table, such as -1, take the icon of entry 0 instead of reading past the
  // array.
  const bool knownKind = object.kind >= 0 && object.kind < TirselSceneOutlinerWidget::kKindCount;
  const char* icon = kOutlinerKinds[knownKind ? static_cast<size_t>(object.kind) : 0].icon;
  // A light whose type is outside the table keeps the icon its kind gave it. Among nodes of kind 0
  // the order of the tests decides: one that is both an asset root and an import root shows the
  // asset icon, and bounds count last.
  if (object.kind == kNewLightKind && object.lightType >= 0 && object.lightType < static_cast<int>(kLightIcons.size()))
    icon = object.lightType == 7 && object.disc ? "light_disc_icon.svg" : kLightIcons[static_cast<size_t>(object.lightType)];
  else if (object.kind == kCameraKind && object.editable)
    icon = object.animated ? "record_camera_icon.svg" : "camera_settings.svg";
  else if (object.kind == kCameraKind)
    icon = object.animated ? "animated_imported_icon.svg" : "camera_imported_icon.svg";
  else if (object.kind == 0 && object.assetRoot)
    icon = "ambrel.svg";
  else if (object.kind == 0 && object.importRoot)
    icon = "file_icon.svg";
  else if (object.kind == 0 && object.emptyBounds)
    icon = "empty_object_icon.svg";
  return QStringLiteral(":/res/icons/") + QString::fromLatin1(icon);
}

// The icon of `path` tinted with `tint` unless that is black or no brush.
QIcon tintedIcon(const QString& path, const QBrush& tint) {
  QPixmap pixmap = QIcon(path).pixmap(24, 24);
  // A row with no foreground of its own hands in a brush without a style, so its icon keeps the
  // file's colours.
  if (tint.style() != Qt::NoBrush && tint.color() != QColor(Qt::black)) {
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha already in the pixmap and replaces only the colour, so filling the
    // whole rectangle still leaves the icon's shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), tint.color());
  }
  return QIcon(pixmap);
}

// A row of the tree, for the object `id` of `kind`. Its tooltip is its
// name, and its icon and icon path are the ones every row showing that file
// shares: a row stores neither, nor its id and kind as item data.
class OutlinerRow final : public QTreeWidgetItem {
 public:
  // `setRowIcon()` compares an item's type with this before it casts the item to `OutlinerRow`.
  static constexpr int kType = QTreeWidgetItem::UserType + 1;
  OutlinerRow(int32_t id, int kind) : QTreeWidgetItem(kType), id_(id), kind_(kind) {}

  // Answers from the row's fields for the roles listed here and from the base class for the rest.
  // A `setData()` on one of the listed roles would be stored by the base but not read back through
  // this method, so id, kind and icon change only through the constructor and `showIcon()`.
  QVariant data(int column, int role) const override {
    if (column != 0) return QTreeWidgetItem::data(column, role);
    switch (role) {
      case Qt::ToolTipRole:
        return QTreeWidgetItem::data(0, Qt::DisplayRole);
      case Qt::DecorationRole:
        return icon_ ? QVariant(icon_->image) : QVariant();
      case kIconPathRole:
        return icon_ ? QVariant(icon_->path) : QVariant();
      case Qt::UserRole:
        return id_;
      case kKindRole:
        return kind_;
      default:
        return QTreeWidgetItem::data(0, role);
    }
  }
  // Keeps the address of the icon, not a copy, so the entry in the outliner's icon map has to stay
  // in place as long as rows point at it. Comparing addresses is enough to spot an unchanged icon
  // because the map holds one entry per path.
  void showIcon(const OutlinerRowIcon& icon) {
    if (icon_ == &icon) return;
    icon_ = &icon;
    // Has the view repaint the row. For a row already in the tree this can also raise
    // `itemChanged`, which `onItemChanged()` ignores because the box still agrees with
    // `kShownRole`.
    emitDataChanged();
  }

 private:
  // Id and kind are fixed for the row's lifetime; the id map and the sort by id rely on that.
  const int32_t id_;
  const int kind_;
  // Borrowed from the outliner's icon map, and null until the first `showIcon()`, during which
  // time the row reports no icon.
  const OutlinerRowIcon* icon_ = nullptr;
};

// Writes the box and the remembered state together. On a row in the tree the first write alone
// would look like a click by the user, so callers block the tree's signals; `makeItem()` needs no
// blocker because its row is not in the tree yet.
void showShown(QTreeWidgetItem& item, bool shown) {
  item.setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
  item.setData(0, kShownRole, shown);
}
int itemKind(const QTreeWidgetItem* item) { return item->data(0, kKindRole).toInt(); }

// Both values of the same kind compare as ints or as case-sensitive
// strings; anything else falls back on the items' own order.
bool itemLessThan(const QTreeWidgetItem* a, const QTreeWidgetItem* b, int role, bool descending) {
  const QVariant left = a->data(0, role);
  const QVariant right = b->data(0, role);
  // An invalid value on either side, or values of two types, leaves the decision to
  // `QTreeWidgetItem::operator<`, which knows nothing of `role` or `descending`.
  if (!left.isValid() || !right.isValid() || left.metaType() != right.metaType()) return *a < *b;
  // Descending swaps the operands instead of negating the result, so equal values compare false
  // both ways, as `std::stable_sort` demands. For ids 3 and 5 ascending gives 3 < 5, true, and
  // descending gives 5 < 3, false.
  if (left.metaType().id() == QMetaType::Int) return descending ? right.toInt() < left.toInt() : left.toInt() < right.toInt();
  const QString l = left.toString();
  const QString r = right.toString();
  return descending ? r < l : l < r;
}

// The sort is stable: rows with equal names keep the order they had among themselves.
void sortItems(QList<QTreeWidgetItem*>& items, int role, bool descending) {
  std::stable_sort(items.begin(), items.end(), [role, descending](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return itemLessThan(a, b, role, descending);
  });
}

// Detaches a whole level, orders it, does the same for each subtree and only then puts the level
// back. Detached rows lose their expanded and selected state, so a caller that sorts rows already
// on show has to keep a `RowMarks`, as `sortTree()` does.
void sortChildren(QTreeWidgetItem& item, int role, bool descending) {
  QList<QTreeWidgetItem*> children = item.takeChildren();
  sortItems(children, role, descending);
  for (QTreeWidgetItem* child : children) sortChildren(*child, role, descending);
  item.addChildren(children);
}

// Visits a row before its children and reads the child count anew at each step. The visitor may
// read or mark rows but must not add, move or delete them, or the walk would skip some or touch
// freed ones.
template <typename Visit>
void forEachItem(QTreeWidgetItem& item, const Visit& visit) {
  visit(item);
  for (int child = 0; child < item.childCount(); ++child) forEachItem(*item.child(child), visit);
}

// Hidden rows and rows below collapsed parents are visited as well, so the counts in the filter
// menu do not depend on the filter in force.
template <typename Visit>
void forEachItem(QTreeWidget& tree, const Visit& visit) {
  for (int top = 0; top < tree.topLevelItemCount(); ++top) forEachItem(*tree.topLevelItem(top), visit);
}

// The expanded and the selected rows of the tree, taken before rows move
// (a row taken out of the tree loses both) and given back afterwards.
struct RowMarks {
  // Plain pointers, which hold only while rows are moved and none is deleted between taking the
  // marks and `restore()`.
  std::vector<QTreeWidgetItem*> expanded;
  std::vector<QTreeWidgetItem*> selected;

  explicit RowMarks(QTreeWidget& tree) {
    forEachItem(tree, [this](QTreeWidgetItem& item) {
      if (item.isExpanded()) expanded.push_back(&item);
      if (item.isSelected()) selected.push_back(&item);
    });
  }
  // Only sets marks and clears none. The rows have to be back in the tree first, because a
  // detached item has no view to keep these states.
  void restore() const {
    for (QTreeWidgetItem* item : expanded) item->setExpanded(true);
    for (QTreeWidgetItem* item : selected) item->setSelected(true);
  }
};

// The item's place in tree order: the rows of its parent chain from the top.
std::vector<int> treePlace(const QTreeWidgetItem* item) {
  // The third child of the second top-level row gives {1, 2}. Vectors compare element by element
  // and a prefix comes first, so {1} < {1, 2} < {2}: a parent precedes its children and they
  // precede its next sibling.
  std::vector<int> place;
  // The item has to be in the tree: the topmost step asks its tree widget for the row number.
  for (; item != nullptr; item = item->parent()) {
    const QTreeWidgetItem* parent = item->parent();
    auto* row = const_cast<QTreeWidgetItem*>(item);  // the index look-ups take no const item
    place.push_back(parent != nullptr ? parent->indexOfChild(row) : item->treeWidget()->indexOfTopLevelItem(row));
  }
  // The rows were gathered from the item upwards, but a comparison has to start at the top level.
  std::reverse(place.begin(), place.end());
  return place;
}

// Returns whether the subtree holds a match; a parent of a match is shown
// and, while a text filters, expanded.
bool filterItem(QTreeWidgetItem& item, const OutlinerFilter& filter) {
  // A multimatte group without children stays hidden whatever the filter says, and does not count
  // as a match for its parents.
  if (item.childCount() == 0 && item.data(0, kMultimatteGroupRole).toBool()) {
    item.setHidden(true);
    return false;
  }
  bool childMatched = false;
  // `|=` does not short-circuit, so every child is visited and gets its own hidden state even
  // after one has matched.
  for (int child = 0; child < item.childCount(); ++child) childMatched |= filterItem(*item.child(child), filter);
  // A matching child outweighs the row's own text and kind. Searching for "lamp" shows and expands
  // a node "Room" that holds "Lamp 1", though "Room" does not contain the text.
  if (childMatched) {
    item.setHidden(false);
    if (!filter.text.isEmpty()) item.setExpanded(true);
    return true;
  }
  bool match = filter.text.isEmpty() || item.text(0).contains(filter.text, Qt::CaseInsensitive);
  if (match && !filter.allKinds) {
    // Kinds outside the table follow the box of kind 0, the same grouping that `countKinds()` uses
    // for its numbers.
    const int kind = itemKind(&item);
    if (kind > 0 && kind < TirselSceneOutlinerWidget::kKindCount) {
      match = filter.kindShown[static_cast<size_t>(kind)];
    } else if (!filter.kindShown[0]) {
      match = false;
    }
  }
  item.setHidden(!match);
  return match;
}

// Sets the flag for its lifetime: the selection changes that the outliner's
// own row changes cause are not the user's.
class SyncScope {
 public:
  // The former value is kept and put back, not plain false, so a scope opened inside another does
  // not end the outer one early.
  explicit SyncScope(bool& flag) : flag(flag), was(flag) { flag = true; }
  ~SyncScope() { flag = was; }
  SyncScope(const SyncScope&) = delete;
  SyncScope& operator=(const SyncScope&) = delete;

 private:
  bool& flag;
  bool was;
};

}  // namespace

// Empty for a row that has been given no icon.
QString outlinerIconPath(const QTreeWidgetItem& row) { return row.data(0, kIconPathRole).toString(); }

TirselTreeWidget::TirselTreeWidget(QWidget* parent) : QTreeWidget(parent) {
  auto* delegate = new TirselTreeWidgetEditingDelegate(*this);
  setItemDelegate(delegate);
  // A rename is reported from the delegate once the editor has committed, not from `itemChanged`,
  // which also fires for check boxes and other row data.
  connect(delegate, &TirselTreeWidgetEditingDelegate::nameEditingFinished, this, [this](const QModelIndex& index) {
    if (QTreeWidgetItem* item = itemFromIndex(index)) Q_EMIT itemRenamed(item);
  });
  // Both signals lead to `expandSelection()`, which carries the change of one row over to the
  // other selected rows and, with Shift, to the levels below.
  connect(this, &QTreeWidget::itemExpanded, this, &TirselTreeWidget::onItemExpanded);
  connect(this, &QTreeWidget::itemCollapsed, this, &TirselTreeWidget::onItemCollapsed);
}

QSize TirselTreeWidget::minimumSizeHint() const {
  // A row is as tall as its icon or its text, whichever is taller, and the
  // item view's margins; the first row's own height once there is one.
  const int row = std::max({sizeHintForRow(0), iconSize().height() + 2, fontMetrics().height() + 4});
  const QSize least = QTreeWidget::minimumSizeHint();
  // Only the height is raised, to `kMinimumRows` rows and the frame at top and bottom; the width
  // stays the base class's.
  return {least.width(), std::max(least.height(), kMinimumRows * row + 2 * frameWidth())};
}

void TirselTreeWidget::keyPressEvent(QKeyEvent* event) {
  // The modifiers are compared for equality, so Ctrl+Shift+A is not taken here and goes on to the
  // base class.
  if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
    event->accept();
    selectEveryItem();
    return;
  }
  if (event->key() == Qt::Key_Delete) {
    event->accept();
    // Shift alone deletes the children too. Delete with no modifier, or with any other
    // combination, passes false and keeps them.
    if (deleteSelected) deleteSelected(event->modifiers() == Qt::ShiftModifier);
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

// Selects every row, including those below collapsed parents, or none at all when there are more
// than `kSelectAllLimit`. The warning is shown at most once per tree, as `tooManyWarned` is not
// reset here.
void TirselTreeWidget::selectEveryItem() {
  std::vector<QTreeWidgetItem*> items;
  const std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    items.push_back(item);
    for (int child = 0; child < item->childCount(); ++child) walk(item->child(child));
  };
  for (int top = 0; top < topLevelItemCount(); ++top) walk(topLevelItem(top));
  if (items.size() > static_cast<size_t>(kSelectAllLimit)) {
    if (!tooManyWarned && warnTooManyItems) warnTooManyItems();
    tooManyWarned = true;
    return;
  }
  // Runs of siblings in row order become one range each.
  QItemSelection selection;
  QModelIndex first, last;
  for (QTreeWidgetItem* item : items) {
    const QModelIndex index = indexFromItem(item);
    // The rows come parent first, so a row with children ends a run. For A, B with child b, and C
    // the order is A, B, b, C: A and B join, b has another parent and starts anew, and so does C,
    // which gives the ranges A to B, b, and C.
    if (last.isValid() && index.parent() == last.parent() && index.row() == last.row() + 1) {
      last = index;
      continue;
    }
    if (first.isValid()) selection.select(first, last);
    first = last = index;
  }
  // The last run has no successor to close it, so it is added after the loop.
  if (first.isValid()) selection.select(first, last);
  // One call for the whole selection raises one `selectionChanged`, so the scene gets a single
  // change instead of one per row. Without a Clear flag, rows selected before stay selected.
  selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TirselTreeWidget::onItemExpanded(QTreeWidgetItem* item) { expandSelection(item, true); }

void TirselTreeWidget::onItemCollapsed(QTreeWidgetItem* item) { expandSelection(item, false); }

// Runs after `item` itself has been expanded or collapsed. If it is one of the selected rows, the
// other selected rows with children follow it; with Shift held alone, so do all levels below it.
void TirselTreeWidget::expandSelection(QTreeWidgetItem* item, bool expanded) {
  // Each `setExpanded()` below would otherwise emit the same signal and come back into this method
  // for every row it touches.
  const QSignalBlocker quiet(this);
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.contains(item))
    for (QTreeWidgetItem* other : selected)
      if (other->childCount() > 0) other->setExpanded(expanded);
  if (QGuiApplication::keyboardModifiers() != Qt::ShiftModifier) return;
  const std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* parent) {
    for (int child = 0; child < parent->childCount(); ++child) {
      QTreeWidgetItem* below = parent->child(child);
      // Rows without children have nothing to expand, so the walk passes over them.
      if (below->childCount() == 0) continue;
      below->setExpanded(expanded);
      walk(below);
    }
  };
  walk(item);
}

// The tree is also the delegate's QObject parent and so destroys it; the reference kept here does
// not outlast the tree.
TirselTreeWidgetEditingDelegate::TirselTreeWidgetEditingDelegate(TirselTreeWidget& tree)
    : QStyledItemDelegate(&tree), tree(tree) {}

void TirselTreeWidgetEditingDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                   const QModelIndex& index) const {
  // The name's write must not count as a change of the row's check box.
  tree.committingName = true;
  // The write raises `itemChanged` before it returns, which is why raising the flag around this
  // one call is enough.
  QStyledItemDelegate::setModelData(editor, model, index);
  tree.committingName = false;
  // Emitted after the write, so that the receiver can read the new name from the row itself.
  if (index.column() == 0) Q_EMIT nameEditingFinished(index);
}

// The observed owners hold a pointer to this widget and may outlive it, so it has to sign off with
// each of them.
TirselSceneOutlinerWidget::~TirselSceneOutlinerWidget() { stopObservingAll(); }

TirselSceneOutlinerWidget::TirselSceneOutlinerWidget(SceneOutlining& scene_, Hooks hooks_, QWidget* parent)
    : QGroupBox(outlinerText("Scene outliner"), parent), scene(scene_), hooks(std::move(hooks_)) {
  // Has to come first: the connection at the end of the constructor needs the tree and its
  // selection model, which `build()` creates.
  build();
  // With a parent the box becomes the outliner's sibling, so it can be laid out apart from it and
  // is destroyed by that parent. Without one the outliner itself owns it.
  details = new QGroupBox(outlinerText("Details"), parent != nullptr ? parent : this);
  details->setStyleSheet(QString::fromLatin1(kDetailsStyle));
  auto* column = new QVBoxLayout(details);
  column->setSpacing(5);
  column->setContentsMargins(10, 35, 10, 10);
  details->hide();
  // The selection model's current index, not the tree's signal: a pick in
  // the viewport or a new object makes its row current with the tree's own
  // signals blocked, and the Details box follows it all the same.
  connect(objectTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // In pick mode a change of the current row is no request for another panel, so the
            // open one stays.
            if (hooks.picking && hooks.picking()) return;
            onObjectCurrentChanged(current.isValid() ? objectTree->itemFromIndex(current) : nullptr);
          });
}

namespace {

// An object panel's tabs, reached through the panels' common interface.
QTabWidget* panelTabs(QWidget* panel) {
  // Null for a panel without that interface; both callers test for it and then do without tabs.
  const auto* tabbed = dynamic_cast<const TirselTabbedInterface*>(panel);
  return tabbed != nullptr ? tabbed->tabWidget() : nullptr;
}

}  // namespace

// Takes the current panel away but remembers the caption of its open tab, so that
// `onObjectCurrentChanged()` can open the same tab on the next panel. The caption is kept rather
// than the index because another kind of panel may order its tabs differently.
void TirselSceneOutlinerWidget::dropDetailsPanel() {
  if (!panel) return;
  if (const QTabWidget* tabs = panelTabs(panel); tabs != nullptr && tabs->currentIndex() >= 0)
    panelTab = tabs->tabText(tabs->currentIndex());
  else
    panelTab.clear();
  // Later, as the panel may be what is being edited.
  panel->hide();
  // Destruction waits for the event loop, while the pointer is cleared at once, so later code
  // already sees that there is no panel.
  panel->deleteLater();
  panel = nullptr;
}

// Replaces the panel in the Details box with the one for `current`. No row, a row of kind 0, or a
// hook that returns no panel leaves the box hidden under its plain title.
void TirselSceneOutlinerWidget::onObjectCurrentChanged(QTreeWidgetItem* current) {
  dropDetailsPanel();
  const int32_t id = current != nullptr ? itemId(current) : -1;
  const int kind = current != nullptr ? itemKind(current) : 0;
  if (id >= 0 && kind > 0 && hooks.makeDetailsPanel) panel = hooks.makeDetailsPanel(id, kind, *details);
  // Remembered so that `showDetailsOfRemainingRows()` can tell whether the row behind the panel
  // still exists.
  panelObject = panel ? id : -1;
  details->setToolTip(QString());
  if (!panel) {
    details->setTitle(outlinerText("Details"));
    details->hide();
    return;
  }
  // The cast holds because the constructor gives the box a QVBoxLayout. The new panel goes to the
  // top, since the old one may still be in the layout awaiting its deletion.
  static_cast<QVBoxLayout*>(details->layout())->insertWidget(0, panel);
  // The side page scrolls: the box takes its panel's whole height.
  growScrollAreasToContent(*panel);
  // If no tab bears the remembered caption, the panel stays on the tab it opened with.
  if (QTabWidget* tabs = panelTabs(panel); tabs != nullptr && !panelTab.isEmpty()) {
    for (int tab = 0; tab < tabs->count(); ++tab)
      if (tabs->tabText(tab) == panelTab) tabs->setCurrentIndex(tab);
  }
  const QString name = scene.outlinedName(id);
  if (name.isEmpty()) {
    details->setTitle(outlinerText("Details"));
  } else {
    const QString elided = details->fontMetrics().elidedText(name, Qt::ElideMiddle, kDetailsTitleWidth);
    // An object of kind 1 named "Lamp" gets the title "Light Lamp"; the full name goes into the
    // tooltip only when it had to be shortened.
    details->setTitle(QString::fromLatin1(kOutlinerKinds[static_cast<size_t>(kind)].name) + QLatin1Char(' ') + elided);
    if (elided != name) details->setToolTip(name);
  }
  details->show();
}

void TirselSceneOutlinerWidget::build() {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(10, 35, 10, 10);

  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->setSpacing(0);
  for (const NewObjectEntry& entry : kOutlinerCreators) {
    auto* button = new QToolButton(this);
    button->setToolTip(outlinerText(entry.text));
    button->setIcon(outlinerIcon(entry.icon));
    buttonRow->addWidget(button);
    creators.push_back(button);
    // Every kind but lights is created by a plain click. The light button gets a menu of shapes
    // instead and has no click handler of its own.
    if (entry.kind != kNewLightKind) {
      connect(button, &QToolButton::clicked, this, [this, kind = entry.kind] {
        if (hooks.createObject) hooks.createObject(kind, NewLightRequest{0, false});
      });
      continue;
    }
    // Pressing the button opens the menu at once, and only an entry of it creates a light.
    button->setPopupMode(QToolButton::InstantPopup);
    lights = new QMenu(button);
    for (const NewLightShape& shape : kNewLightShapes) {
      QAction* action = lights->addAction(outlinerIcon(shape.icon), outlinerText(shape.caption));
      action->setToolTip(QString());
      connect(action, &QAction::triggered, this, [this, request = shape.request] {
        if (hooks.createObject) hooks.createObject(kNewLightKind, request);
      });
    }
    button->setMenu(lights);
  }
  buttonRow->addStretch(1);
  grid->addLayout(buttonRow, 1, 0, 1, 2);

  auto* filterRow = new QWidget(this);
  filterRow->setObjectName(QStringLiteral("searchFilter"));
  auto* line = new QHBoxLayout(filterRow);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  header.search = new QLineEdit(filterRow);
  header.search->addAction(outlinerIcon("search.svg"), QLineEdit::LeadingPosition);
  header.clear = header.search->addAction(outlinerIcon("clear.svg"), QLineEdit::TrailingPosition);
  header.filterButton = new QToolButton(filterRow);
  header.filterButton->setIcon(outlinerIcon("filter.svg"));
  header.filterButton->setToolTip(outlinerText("Filter objects in the outliner by type.\nRight click to reset the filter."));
  header.filterButton->setPopupMode(QToolButton::MenuButtonPopup);
  auto* kindMenu = new QMenu(header.filterButton);
  for (size_t kind = 0; kind < kOutlinerKinds.size(); ++kind) {
    // A check box inside a widget action does not close the menu when clicked, so several types
    // can be switched in one visit. The actions belong to the outliner, not to the menu, so
    // `countKinds()` can take them out and put them back.
    auto* action = new QWidgetAction(this);
    auto* box = new QCheckBox(outlinerText(kOutlinerKinds[kind].name), kindMenu);
    box->setChecked(true);
    box->setToolTip(outlinerText("Ctrl+Click to isolate type. Repeat to view all types again."));
    box->setIcon(outlinerIcon(kOutlinerKinds[kind].icon));
    action->setDefaultWidget(box);
    kindMenu->addAction(action);
    // Boxes and actions are stored in kind order; `countKinds()` and `currentFilter()` use the
    // kind as the index.
    header.types.push_back(box);
    kindActions[kind] = action;
  }
  header.filterButton->setMenu(kindMenu);
  connect(header.filterButton, &QToolButton::pressed, this, [this] {
    // Counting comes before the menu opens, so its captions and the set of kinds listed fit the
    // rows of this moment.
    countKinds();
    header.filterButton->showMenu();
  });
  // The callback reads `sort` only when it runs, as the pointer is assigned after the button has
  // been built.
  sort = new TirselSortToolButton([this] { sortTree(sortRole(), sort->currentSort().descending); }, false, filterRow);
  line->addWidget(header.search, 1);
  line->addWidget(header.filterButton);
  line->addWidget(sort);
  grid->addWidget(filterRow, 2, 0);
  // Filtering a very large tree takes long: typing there restarts a delay.
  filterTimer.setSingleShot(true);
  filterTimer.setInterval(kFilterDelayMs);
  connect(&filterTimer, &QTimer::timeout, this, [this] { applyFilter(currentFilter()); });
  // The state handed in is not used: `currentFilter()` reads it again, so a delayed run filters by
  // what the header holds when the timer fires, not by what it held at the keystroke that started
  // it.
  filtering = std::make_unique<ListerHeader>(header, [this](const ListerFilter&) {
    if (objectTree->ids().size() > kFilterDelayRows)
      filterTimer.start();
    else
      applyFilter(currentFilter());
  });

  objectTree = new TirselTreeWidget(this);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  policy.setVerticalStretch(1);
  // A fresh policy starts with this flag off, so the tree's own setting is carried over before its
  // policy is replaced.
  policy.setRetainSizeWhenHidden(objectTree->sizePolicy().retainSizeWhenHidden());
  objectTree->setSizePolicy(policy);
  objectTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  objectTree->setContextMenuPolicy(Qt::CustomContextMenu);
  objectTree->setHeaderHidden(true);
  objectTree->setColumnCount(1);
  // The style sheet draws the check boxes as eyes.
  objectTree->setProperty("eyeIcon", true);
  // Lets the view take one row's height for all of them instead of measuring each, which matters
  // in large scenes. Every row must therefore stay equally tall.
  objectTree->setUniformRowHeights(true);
  grid->addWidget(objectTree, 3, 0);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);

  // The single column follows its widest visible row, so opening or closing a level can change its
  // width.
  const auto fitColumn = [this] { objectTree->resizeColumnToContents(0); };
  connect(objectTree, &QTreeWidget::expanded, this, fitColumn);
  connect(objectTree, &QTreeWidget::collapsed, this, fitColumn);
  // This signal comes from the selection model, so blocking the tree's signals does not silence
  // it. Code that changes the selection for the scene has to raise `selectionSyncActive` or block
  // the model as well.
  connect(objectTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TirselSceneOutlinerWidget::onSelectionChanged);
  // This one is the tree's own signal, so a QSignalBlocker on the tree is enough to write row data
  // unnoticed.
  connect(objectTree, &QTreeWidget::itemChanged, this, &TirselSceneOutlinerWidget::onItemChanged);
  connect(objectTree, &TirselTreeWidget::itemRenamed, this, [this](QTreeWidgetItem* item) {
    if (const int32_t id = itemId(item); id >= 0) scene.onObjectRename(id, item->text(0));
  });
  connect(objectTree, &QWidget::customContextMenuRequested, this, &TirselSceneOutlinerWidget::onContextMenu);
  // Pick mode shows by the cursor whether the hovered row may be picked.
  objectTree->viewport()->setMouseTracking(true);
  // Mouse events of an item view arrive at its viewport, so the filter has to sit there and not on
  // the tree.
  objectTree->viewport()->installEventFilter(this);
  // The Delete key counts as a user action and so passes through the confirmation and the clone
  // check.
  objectTree->deleteSelected = [this](bool withChildren) { deleteObjects(objectTree->selectedItems(), withChildren, true); };
  objectTree->warnTooManyItems = [this] {
    if (hooks.showWarning)
      hooks.showWarning(outlinerText("Too many objects!"),
                        outlinerText("There are a lot of objects in the scene! \nThe \"Select All\" function is "
                                     "turned off as it would be too slow."));
  };
}

// Gives the row the shared icon for `path`, and makes and tints that icon when the first row asks
// for it. The map is keyed by path alone, so the colour of that first row holds for all later ones
// with the same path.
void TirselSceneOutlinerWidget::setRowIcon(QTreeWidgetItem& item, const QString& path) {
  if (item.type() != OutlinerRow::kType) return;
  auto icon = rowIcons.find(path);
  if (icon == rowIcons.end()) icon = rowIcons.emplace(path, OutlinerRowIcon{tintedIcon(path, item.foreground(0)), path}).first;
  static_cast<OutlinerRow&>(item).showIcon(icon->second);
}

// Builds the row for `object` with its whole subtree, enters each id in the id map and starts
// observing it. A negative id yields null, and its children are left out with it. The caller has
// to put the returned row into the tree.
QTreeWidgetItem* TirselSceneOutlinerWidget::makeItem(const OutlinedObject& object) {
  if (object.id < 0) return nullptr;
  auto* item = new OutlinerRow(object.id, object.kind);
  item->setText(0, object.name);
  showShown(*item, object.visible);
  // The flag allows editing in place and also decides whether the context menu offers Rename.
  if (object.editable) item->setFlags(item->flags() | Qt::ItemIsEditable);
  if (object.multimatteGroup) item->setData(0, kMultimatteGroupRole, true);
  // Colours have to be set before `setRowIcon()`, which tints a newly made icon with the row's
  // foreground.
  if (object.kind == kNewLightKind) item->setForeground(0, QColor(QStringLiteral("#f3da8c")));
  if (object.kind == kCameraKind) item->setForeground(0, QColor(QStringLiteral("#b3cc89")));
  setRowIcon(*item, iconPathForObject(object));
  objectTree->ids().insert(object.id, item);
  observeEnabled(object.id);
  for (const OutlinedObject& child : object.children)
    if (QTreeWidgetItem* row = makeItem(child)) item->addChild(row);
  return item;
}

// A negative id rebuilds the whole tree. Any other id refreshes the icon of its row, or adds a row
// with its subtree if there is none yet; nothing happens if the scene does not return such an
// object.
void TirselSceneOutlinerWidget::updateObjectTree(int32_t objectId) {
  const QSignalBlocker blocked(objectTree);
  // The selection model still emits while the tree is blocked. The flag keeps
  // `onSelectionChanged()` from sending the scene its own selection back.
  const SyncScope own(selectionSyncActive);
  if (objectId < 0) {
    objectTree->clear();
    // `clear()` has deleted the rows, so the map must not keep their addresses.
    objectTree->ids().clear();
    // Has to come before the new rows are made, because `makeItem()` registers the observers
    // afresh.
    stopObservingAll();
    const std::vector<OutlinedObject> objects = scene.outlinedObjects();
    const std::function<size_t(const OutlinedObject&)> subtreeSize = [&subtreeSize](const OutlinedObject& object) {
      size_t count = 1;
      for (const OutlinedObject& child : object.children) count += subtreeSize(child);
      return count;
    };
    size_t count = 0;
    for (const OutlinedObject& object : objects) count += subtreeSize(object);
    // Building the rows of a huge scene takes a while: the status bar says
    // so before the window stops answering.
    const bool many = count > static_cast<size_t>(kManyObjects) && hooks.showStatus;
    if (many) {
      hooks.showStatus(tr("Processing object list..."), 10000);
      // Lets the message be painted while clicks and keys wait, so no user input reaches the
      // emptied tree.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QList<QTreeWidgetItem*> rows;
    for (const OutlinedObject& object : objects)
      if (QTreeWidgetItem* row = makeItem(object)) rows.push_back(row);
    // The rows are built detached and handed over in one go, so the view does not have to follow
    // each single insertion.
    objectTree->addTopLevelItems(rows);
    if (many) hooks.showStatus(QString(), 10000);
    const SortChoice key = sort->currentSort();
    // Method 0 ascending needs no pass here: the rows stay in the order the scene delivered them.
    if (key.method != 0 || key.descending) sortTree(sortRole(), key.descending);
    applyFilter(currentFilter());
    // The new rows show the scene's selection, its first row (in tree order)
    // current: the Details box shows what was just made or picked.
    QTreeWidgetItem* first = nullptr;
    for (int32_t id : scene.outlinedSelection()) {
      QTreeWidgetItem* row = objectTree->itemOf(id);
      if (row == nullptr) continue;
      row->setSelected(true);
      // The scene's list need not follow the tree, so the topmost row is found by comparing
      // places.
      if (first == nullptr || treePlace(row) < treePlace(first)) first = row;
    }
    if (first != nullptr) {
      const QSignalBlocker quiet(objectTree->selectionModel());
      // NoUpdate leaves the selection made in the loop above as it is; a plain `setCurrentItem()`
      // would reduce it to this one row.
      objectTree->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
      objectTree->scrollToItem(first);
    }
    // The rows the Details box showed are gone.
    onObjectCurrentChanged(objectTree->currentItem());
    return;
  }
  const std::optional<OutlinedObject> object = scene.outlinedObject(objectId);
  // A row that exists already only shows what changed in its icon (an
  // import became an asset root, a light changed its type).
  if (QTreeWidgetItem* existing = objectTree->itemOf(objectId)) {
    if (object) setRowIcon(*existing, iconPathForObject(*object));
    return;
  }
  QTreeWidgetItem* row = object ? makeItem(*object) : nullptr;
  if (row == nullptr) return;
  // A parent without a row counts like no parent, and the new row goes to the top level.
  if (QTreeWidgetItem* parent = objectTree->itemOf(scene.outlinedParent(objectId)))
    parent->addChild(row);
  else
    objectTree->addTopLevelItem(row);
  // Comes after attaching, because the method finds the siblings to compare with through the row's
  // parent.
  repositionItem(row);
  const SortChoice key = sort->currentSort();
  // `makeItem()` added the children in the scene's order, so a new subtree needs sorting of its
  // own.
  if (key.method != 0 || key.descending) sortChildren(*row, sortRole(), key.descending);
  OutlinerFilter filter = currentFilter();
  // Only the new subtree is filtered. If it holds a match, parents the filter had hidden are shown
  // again; without a match they are left alone.
  if (filterItem(*row, filter))
    for (QTreeWidgetItem* up = row->parent(); up != nullptr; up = up->parent()) up->setHidden(false);
}

// Brings the scene's selection change into the tree. Returns 2 if the call was ignored because the
// change is already being passed on from here, otherwise 0 if rows are selected afterwards and 1
// if none are. Ids without a row are skipped.
int TirselSceneOutlinerWidget::selectObjects(const std::vector<int32_t>& deselected,
                                             const std::vector<int32_t>& selected) {
  if (selectionSyncActive) return 2;
  const QSignalBlocker blocked(objectTree);
  // The rows in tree order, runs of neighbours under one parent as one range.
  const auto ranges = [this](const std::vector<int32_t>& ids, std::vector<QTreeWidgetItem*>& rows) {
    for (int32_t id : ids)
      if (QTreeWidgetItem* row = objectTree->itemOf(id)) rows.push_back(row);
    std::sort(rows.begin(), rows.end(),
              [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return treePlace(a) < treePlace(b); });
    QItemSelection selection;
    // Selected rows 2, 3 and 5 under one parent give two ranges: 3 follows 2 and extends the
    // first, while 5 is not 3 + 1 and starts the second.
    for (size_t first = 0; first < rows.size();) {
      size_t last = first;
      const auto rowOf = [this](const QTreeWidgetItem* item) { return objectTree->indexFromItem(item).row(); };
      while (last + 1 < rows.size() && rows[last + 1]->parent() == rows[first]->parent() &&
             rowOf(rows[last + 1]) == rowOf(rows[last]) + 1)
        ++last;
      selection.select(objectTree->indexFromItem(rows[first]), objectTree->indexFromItem(rows[last]));
      first = last + 1;
    }
    return selection;
  };
  std::vector<QTreeWidgetItem*> removedRows;
  std::vector<QTreeWidgetItem*> addedRows;
  const QItemSelection removed = ranges(deselected, removedRows);
  const QItemSelection added = ranges(selected, addedRows);
  // Opens all parents of the newly selected rows, so that none of these stays out of sight in a
  // collapsed branch.
  for (QTreeWidgetItem* row : addedRows)
    for (QTreeWidgetItem* up = row->parent(); up != nullptr; up = up->parent()) up->setExpanded(true);
  selectionSyncActive = true;
  QItemSelectionModel* model = objectTree->selectionModel();
  // Deselecting comes first, so an id in both lists ends up selected.
  model->select(removed, QItemSelectionModel::Deselect);
  model->select(added, QItemSelectionModel::Select);
  if (!addedRows.empty()) {
    objectTree->scrollToItem(addedRows.front());
    // The rows are sorted, so the front one is the topmost. Making it current reaches the Details
    // box through the selection model, which is not blocked here; NoUpdate keeps the other rows
    // selected.
    model->setCurrentIndex(objectTree->indexFromItem(addedRows.front()), QItemSelectionModel::NoUpdate);
  }
  selectionSyncActive = false;
  showNoDetailsWithoutSelection();
  return model->hasSelection() ? 0 : 1;
}

void TirselSceneOutlinerWidget::showNoDetailsWithoutSelection() {
  // A deselected object's panel would stay editable under "Nothing
  // selected"; an object being placed keeps its panel.
  QItemSelectionModel* model = objectTree->selectionModel();
  // Clearing the current index raises `currentChanged` with an invalid index, and that removes the
  // panel and hides the box.
  if (lockedObject < 0 && !model->hasSelection() && model->currentIndex().isValid()) model->clearCurrentIndex();
}

// Passes a change made by the user on to the scene as one call with both id lists. For a change
// the outliner makes itself that part is skipped, but the Details box and the report still follow.
void TirselSceneOutlinerWidget::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  if (!selectionSyncActive) {
    const auto idsOf = [this](const QItemSelection& selection) {
      std::vector<int32_t> ids;
      for (const QModelIndex& index : selection.indexes())
        if (const QTreeWidgetItem* item = objectTree->itemFromIndex(index)) ids.push_back(itemId(item));
      return ids;
    };
    const std::vector<int32_t> added = idsOf(selected);
    const std::vector<int32_t> removed = idsOf(deselected);
    if (!added.empty() || !removed.empty()) {
      // If the scene answers by calling `selectObjects()`, the raised flag makes that call return
      // at once.
      selectionSyncActive = true;
      scene.changeObjectSelection(removed, added);
      selectionSyncActive = false;
    }
  }
  showNoDetailsWithoutSelection();
  reportSelection();
}

bool TirselSceneOutlinerWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != objectTree->viewport()) return QGroupBox::eventFilter(watched, event);
  if (!hooks.picking || !hooks.picking()) {
    // The pick cursor goes with pick mode.
    if (event->type() == QEvent::MouseMove && objectTree->viewport()->testAttribute(Qt::WA_SetCursor))
      objectTree->viewport()->unsetCursor();
    return QGroupBox::eventFilter(watched, event);
  }
  const auto type = event->type();
  // Everything but these mouse events passes on, so the tree can still be painted and scrolled in
  // pick mode.
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease)
    return QGroupBox::eventFilter(watched, event);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const QTreeWidgetItem* item = objectTree->itemAt(mouse->position().toPoint());
  const int32_t id = item != nullptr ? itemId(item) : -1;
  if (type == QEvent::MouseMove) {
    const bool pickable = id >= 0 && hooks.hoverPickObject && hooks.hoverPickObject(id);
    objectTree->viewport()->setCursor(pickable ? Qt::CrossCursor : Qt::ForbiddenCursor);
    // Moves are only watched, not consumed, so the tree still gets its hover events.
    return false;
  }
  // Presses pick; the tree sees none of the buttons, so its selection stays.
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && id >= 0 && hooks.pickObject)
    hooks.pickObject(id, (mouse->modifiers() & Qt::ControlModifier) != 0);
  return true;
}

void TirselSceneOutlinerWidget::reportSelection() {
  if (hooks.selectionAvailable) hooks.selectionAvailable(objectTree->selectionModel()->hasSelection());
}

// Any change of row data arrives here, and only a real flip of the box gets through. Unticking a
// visible row gives `shown` false against a stored true and goes on; a new icon or colour leaves
// both equal and returns.
void TirselSceneOutlinerWidget::onItemChanged(QTreeWidgetItem* item, int column) {
  if (objectTree->committingEdit() || column != 0) return;
  const Qt::CheckState state = item->checkState(0);
  const bool shown = state == Qt::Checked;
  if (state == Qt::PartiallyChecked || item->data(0, kShownRole).toBool() == shown) return;
  std::vector<int32_t> ids;
  // The loop writes to several rows, and each write would otherwise call this method again.
  const QSignalBlocker blocked(objectTree);
  // A selected row's box sets every selected row's, as one change.
  const QList<QTreeWidgetItem*> rows = item->isSelected() ? objectTree->selectedItems() : QList<QTreeWidgetItem*>{item};
  for (QTreeWidgetItem* row : rows) {
    showShown(*row, shown);
    ids.push_back(itemId(row));
  }
  // While the scene works through the change, a selection it sends back is ignored by
  // `selectObjects()`.
  selectionSyncActive = true;
  scene.setObjectsVisible(ids, shown);
  selectionSyncActive = false;
}

void TirselSceneOutlinerWidget::updateObjectName(int32_t id, const QString& name) {
  QTreeWidgetItem* item = objectTree->itemOf(id);
  if (item == nullptr) return;
  {
    // Held only for the write, so that a name coming from the scene is not treated as an edit of
    // the row.
    const QSignalBlocker blocked(objectTree);
    item->setText(0, name);
  }
  // When sorting by name the row may now belong elsewhere among its siblings.
  repositionItem(item);
}

// Moves the row under the parent the scene reports; a negative parent id makes it a top-level row.
// The scene has to know the new parent before this is called.
void TirselSceneOutlinerWidget::updateObjectParent(int32_t id, bool setAsCurrent) {
  QTreeWidgetItem* item = objectTree->itemOf(id);
  if (item == nullptr) return;
  const int32_t parentId = scene.outlinedParent(id);
  QTreeWidgetItem* parent = parentId >= 0 ? objectTree->itemOf(parentId) : nullptr;
  // A parent without a row leaves the row where it is.
  if (parentId >= 0 && (parent == nullptr || parent == item)) return;
  const QSignalBlocker blockedTree(objectTree);
  // Taking the row out changes the selection and the current index. Without this blocker the scene
  // would be told that the row was deselected.
  const QSignalBlocker blockedModel(objectTree->selectionModel());
  // Taken while the row is still in place, since removing it drops the marks of its subtree.
  const RowMarks marks(*objectTree);
  if (QTreeWidgetItem* old = item->parent())
    old->removeChild(item);
  else
    objectTree->takeTopLevelItem(objectTree->indexOfTopLevelItem(item));
  if (parent != nullptr)
    parent->addChild(item);
  else
    objectTree->addTopLevelItem(item);
  marks.restore();
  // Also puts the row in its sorted place, as it was appended behind its new siblings.
  updateObjectName(id, scene.outlinedName(id));
  // After the row found its sorted place, which takes it out once more.
  if (setAsCurrent) objectTree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
}

// Method 1 sorts by name; every other method sorts by the id kept under `Qt::UserRole`.
int TirselSceneOutlinerWidget::sortRole() const { return sort->currentSort().method == 1 ? Qt::DisplayRole : Qt::UserRole; }

// Takes all rows out, orders each level and puts them back. The scene hears nothing of the passing
// loss of selection because the selection model is blocked throughout.
void TirselSceneOutlinerWidget::sortTree(int role, bool descending) {
  const QSignalBlocker blocked(objectTree->selectionModel());
  const RowMarks marks(*objectTree);
  QList<QTreeWidgetItem*> top;
  while (objectTree->topLevelItemCount() > 0) top.push_back(objectTree->takeTopLevelItem(0));
  sortItems(top, role, descending);
  for (QTreeWidgetItem* item : top) sortChildren(*item, role, descending);
  objectTree->addTopLevelItems(top);
  marks.restore();
}

void TirselSceneOutlinerWidget::repositionItem(QTreeWidgetItem* item) {
  const QSignalBlocker blocked(objectTree->selectionModel());
  // Taking the row out loses both states, so they are read before and set again at the end.
  const bool expanded = item->isExpanded();
  const bool selected = item->isSelected();
  QTreeWidgetItem* parent = item->parent();
  if (parent != nullptr)
    parent->removeChild(item);
  else
    objectTree->takeTopLevelItem(objectTree->indexOfTopLevelItem(item));
  // Counted after the row has left, so `place` refers to the siblings without it.
  const int count = parent != nullptr ? parent->childCount() : objectTree->topLevelItemCount();
  const int role = sortRole();
  const bool descending = sort->currentSort().descending;
  // Before the first sibling it sorts before: a new row by creation lands
  // last (first when descending), a renamed one keeps its place.
  int place = count;
  // Among ids 3, 5 and 9 ascending, a row 7 passes 3 and 5 and stops at 9, which gives place 2.
  // Descending, with 9, 5, 3, it passes 9 and stops at 5, place 1. It lands behind rows with an
  // equal key.
  for (int sibling = 0; sibling < count; ++sibling) {
    const QTreeWidgetItem* other = parent != nullptr ? parent->child(sibling) : objectTree->topLevelItem(sibling);
    if (itemLessThan(item, other, role, descending)) {
      place = sibling;
      break;
    }
  }
  if (parent != nullptr)
    parent->insertChild(place, item);
  else
    objectTree->insertTopLevelItem(place, item);
  item->setExpanded(expanded);
  item->setSelected(selected);
}

OutlinerFilter TirselSceneOutlinerWidget::currentFilter() const {
  const ListerFilter state = filtering->state();
  OutlinerFilter filter;
  filter.text = state.search;
  filter.allKinds = state.allTypes;
  // Stops at the shorter of the two lists; kinds beyond it keep the default of `OutlinerFilter`.
  for (size_t kind = 0; kind < filter.kindShown.size() && kind < state.shown.size(); ++kind)
    filter.kindShown[kind] = state.shown[kind];
  return filter;
}

void TirselSceneOutlinerWidget::applyFilter(const OutlinerFilter& filter) {
  for (int top = 0; top < objectTree->topLevelItemCount(); ++top) filterItem(*objectTree->topLevelItem(top), filter);
}

// Refreshes the numbers behind the type names, such as "Light (3)", and lists only kinds that have
// rows.
void TirselSceneOutlinerWidget::countKinds() {
  std::array<int, kKindCount> counts{};
  forEachItem(*objectTree, [&counts](QTreeWidgetItem& item) {
    const int kind = itemKind(&item);
    ++counts[kind > 0 && kind < kKindCount ? static_cast<size_t>(kind) : 0];
  });
  QMenu* menu = header.filterButton->menu();
  // All actions are taken out first, so those added again below end up in kind order.
  for (QAction* action : kindActions) menu->removeAction(action);
  for (size_t kind = 0; kind < counts.size(); ++kind) {
    QCheckBox* box = header.types[kind];
    box->setText(outlinerText(kOutlinerKinds[kind].name) + QStringLiteral(" (%1)").arg(counts[kind]));
    if (counts[kind] > 0) {
      menu->addAction(kindActions[kind]);
    } else {
      // A kind without objects filters nothing out.
      const QSignalBlocker blocked(box);
      // No row depends on this box at present, so its signal is held back and no filter run is
      // started for it.
      box->setChecked(true);
    }
  }
}

// Ties the outliner to one object while the id is not negative: its row becomes current, so the
// Details box shows it, and the tree is disabled. A negative id releases the tree again.
void TirselSceneOutlinerWidget::setLockedObject(int32_t objectId) {
  if (objectId == lockedObject) return;
  lockedObject = objectId;
  if (objectId >= 0) {
    objectTree->setSelectionMode(QAbstractItemView::NoSelection);
    if (QTreeWidgetItem* item = objectTree->itemOf(objectId))
      objectTree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    objectTree->setCursor(Qt::ForbiddenCursor);
    objectTree->setEnabled(false);
  } else {
    // Has to match the selection mode chosen in `build()`.
    objectTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    objectTree->setCursor(Qt::ArrowCursor);
    objectTree->setEnabled(true);
  }
}

// Builds the menu without running it. The menu also has the tree as its parent, but the returned
// pointer destroys it first. With no clicked row only the entries for the selection appear.
std::unique_ptr<QMenu> TirselSceneOutlinerWidget::contextMenu(QTreeWidgetItem* clicked) {
  auto menu = std::make_unique<QMenu>(objectTree);
  const auto deleteEntry = [this, &menu](const char* caption, const QList<QTreeWidgetItem*>& rows, bool withChildren) {
    QAction* action = menu->addAction(outlinerText(caption));
    action->setToolTip(outlinerText("This action cannot be undone!"));
    // The list of rows is captured by value, so the entry acts on the rows of the moment the menu
    // was built.
    connect(action, &QAction::triggered, this, [this, rows, withChildren] { deleteObjects(rows, withChildren, true); });
    return action;
  };
  if (clicked != nullptr) {
    deleteEntry("Delete THIS object only", {clicked}, false);
    deleteEntry("Delete THIS object and its CHILDREN", {clicked}, true);
  }
  const QList<QTreeWidgetItem*> selected = objectTree->selectedItems();
  // Without a selection the entries stay visible but disabled.
  deleteEntry("Delete SELECTED objects", selected, false)->setEnabled(!selected.isEmpty());
  deleteEntry("Delete SELECTED objects and their CHILDREN", selected, true)->setEnabled(!selected.isEmpty());
  if (clicked != nullptr && (clicked->flags() & Qt::ItemIsEditable)) {
    menu->addSeparator();
    QAction* rename = menu->addAction(outlinerText("Rename"));
    // Opens the editor in the row; the new name then takes the path through the delegate and
    // `itemRenamed` to the scene.
    connect(rename, &QAction::triggered, this, [this, clicked] { objectTree->editItem(clicked, 0); });
  }
  return menu;
}

void TirselSceneOutlinerWidget::onContextMenu(const QPoint& position) {
  const std::unique_ptr<QMenu> menu = contextMenu(objectTree->itemAt(position));
  // `exec()` returns only when the menu has closed, so the menu is destroyed after an entry has
  // been chosen.
  menu->exec(objectTree->viewport()->mapToGlobal(position));
}

// Removes every trace of the row and of all rows below it, but not the rows themselves. It has to
// run before the deletion, while the ids can still be read from them.
void TirselSceneOutlinerWidget::forgetRows(QTreeWidgetItem* item) {
  forEachItem(*item, [this](QTreeWidgetItem& row) {
    const int32_t id = itemId(&row);
    stopObservingEnabled(id);
    objectTree->ids().remove(id);
    if (hooks.forgetObject) hooks.forgetObject(id);
  });
}

void TirselSceneOutlinerWidget::observeEnabled(int32_t id) {
  kldx::PropertyOwner* owner = scene.enabledParameterOwner(id);
  // Objects without an "enabled" property are not observed; their boxes change only through
  // rebuilds, clicks and `showObjectsVisible()`.
  if (owner == nullptr || owner->properties().find("enabled") == nullptr) return;
  // The map is keyed by owner, so an owner already entered gets no second registration and keeps
  // the id it was first entered with.
  if (enabledObservers.emplace(owner, id).second) owner->addObserver(this);
}

void TirselSceneOutlinerWidget::stopObservingEnabled(int32_t id) {
  // The map is keyed by owner but asked for an id here, so it has to be searched entry by entry.
  for (auto entry = enabledObservers.begin(); entry != enabledObservers.end(); ++entry) {
    if (entry->second != id) continue;
    entry->first->removeObserver(this);
    enabledObservers.erase(entry);
    // Returning right after the erase matters: the iterator is no longer valid for another step of
    // the loop.
    return;
  }
}

void TirselSceneOutlinerWidget::stopObservingAll() {
  for (const auto& [owner, id] : enabledObservers) owner->removeObserver(this);
  enabledObservers.clear();
}

// Follows a change of "enabled" made elsewhere, such as in a panel or by undo of a value, by
// setting the row's box without reporting it back to the scene.
void TirselSceneOutlinerWidget::onPropertyChanged(kldx::Property& property) {
  if (std::strcmp(property.desc().key.ptr(), "enabled") != 0) return;
  const auto observed = enabledObservers.find(property.owner());
  QTreeWidgetItem* item = observed != enabledObservers.end() ? objectTree->itemOf(observed->second) : nullptr;
  const bool shown = property.value().asBool();
  // Nothing to do if the box already agrees, as it does when the change came from a click on it.
  if (item == nullptr || (item->checkState(0) == Qt::Checked) == shown) return;
  const QSignalBlocker blocked(objectTree);
  showShown(*item, shown);
}

void TirselSceneOutlinerWidget::onPropertyOwnerDestroyed(kldx::PropertyList& list) {
  // The owner is going away, so its entry is only dropped; `stopObservingAll()` would otherwise
  // call into a destroyed object later.
  enabledObservers.erase(list.owner());
}

// Deletes the rows and tells the scene about each object. User actions need a confirmation and
// skip temporary objects; calls from the program do neither. Without `withChildren` the children
// move up into the place of the deleted row.
void TirselSceneOutlinerWidget::deleteObjects(const QList<QTreeWidgetItem*>& items, bool withChildren,
                                              bool isUserAction) {
  // Rows are found again by id: deleting one row with its children may
  // already have taken a later one of the list.
  std::vector<int32_t> ids;
  for (const QTreeWidgetItem* item : items) ids.push_back(itemId(item));
  if (ids.empty()) return;
  if (isUserAction) {
    // Without a confirmation hook a user's delete does nothing at all.
    if (!hooks.confirmDelete || !hooks.confirmDelete()) return;
    // The check covers the whole list before anything is removed, so one object with clones
    // cancels the entire operation instead of leaving it half done.
    const bool cloned = std::any_of(ids.begin(), ids.end(),
                                    [this, withChildren](int32_t id) { return scene.objectHasClones(id, withChildren); });
    if (cloned) {
      if (hooks.showInfo)
        hooks.showInfo(outlinerText("Cannot complete delete operation"),
                       outlinerText("Some of the selected objects have clones and cannot be deleted !\n"
                                    "Please, delete their clones first !"));
      return;
    }
  }
  if (hooks.endPicking) hooks.endPicking();
  const QSignalBlocker blocked(objectTree);
  // The scene drops deleted objects from its selection itself.
  const SyncScope own(selectionSyncActive);
  for (int32_t id : ids) {
    QTreeWidgetItem* item = objectTree->itemOf(id);
    // With parent 4 and child 7 both listed and children included, dropping 4 takes 7 out of the
    // id map as well, so 7 is not found here and is skipped.
    if (item == nullptr || (isUserAction && scene.temporaryObject(id))) continue;
    // `item` is gone after this call, so only the id is used from here on.
    dropRow(*item, withChildren);
    scene.onObjectsDelete(id, withChildren, isUserAction);
  }
  showDetailsOfRemainingRows();
  reportSelection();
}

void TirselSceneOutlinerWidget::deleteObjectsById(const std::vector<int32_t>& ids) {
  QList<QTreeWidgetItem*> rows;
  for (int32_t id : ids)
    if (QTreeWidgetItem* item = objectTree->itemOf(id)) rows.append(item);
  // No question is asked and no clones are looked for; children stay and move up.
  deleteObjects(rows, false, false);
}

// Shows a visibility the scene already has, so the tree is blocked and nothing is sent back.
void TirselSceneOutlinerWidget::showObjectsVisible(const std::vector<int32_t>& ids, bool visible) {
  const QSignalBlocker blocked(objectTree);
  for (int32_t id : ids)
    if (QTreeWidgetItem* item = objectTree->itemOf(id)) showShown(*item, visible);
}

// Removes only the rows, for objects the scene has dealt with itself: unlike `deleteObjects()` it
// does not call the scene to delete anything. Children stay and move up.
void TirselSceneOutlinerWidget::removeObjectRows(const std::vector<int32_t>& ids) {
  const QSignalBlocker blocked(objectTree);
  const SyncScope own(selectionSyncActive);
  for (int32_t id : ids)
    if (QTreeWidgetItem* item = objectTree->itemOf(id)) dropRow(*item, false);
  showDetailsOfRemainingRows();
}

// Like `removeObjectRows()`, but for one object together with everything below it.
void TirselSceneOutlinerWidget::removeObjectSubtreeRows(int32_t root) {
  const QSignalBlocker blocked(objectTree);
  const SyncScope own(selectionSyncActive);
  if (QTreeWidgetItem* item = objectTree->itemOf(root)) dropRow(*item, true);
  showDetailsOfRemainingRows();
}

void TirselSceneOutlinerWidget::showDetailsOfRemainingRows() {
  // Rows are dropped with the tree's signals blocked: a panel whose row
  // went gives way to the current row's.
  if (panel && objectTree->itemOf(panelObject) == nullptr) onObjectCurrentChanged(objectTree->currentItem());
}

// Takes one row out of the tree, the id map and the observers and deletes it, so the reference is
// dead afterwards. Callers block the tree's signals and raise the selection flag first.
void TirselSceneOutlinerWidget::dropRow(QTreeWidgetItem& item, bool withChildren) {
  if (!withChildren && item.childCount() > 0) {
    // The children keep their objects and take the row's place.
    QTreeWidgetItem* parent = item.parent();
    // For a row at 2 with two children, these go in at 3 and 4 and slide to 2 and 3 once the row
    // is deleted, so they keep their order in its place.
    const int place = parent != nullptr ? parent->indexOfChild(&item) : objectTree->indexOfTopLevelItem(&item);
    const QList<QTreeWidgetItem*> children = item.takeChildren();
    if (parent != nullptr)
      parent->insertChildren(place + 1, children);
    else
      objectTree->insertTopLevelItems(place + 1, children);
  }
  // Comes after the children have moved out, so that with `withChildren` false only this one row
  // is forgotten.
  forgetRows(&item);
  // The item's destructor detaches it from the tree and deletes the children it still has.
  delete &item;
}

// Empties the outliner without touching the scene's objects or its selection.
void TirselSceneOutlinerWidget::clear() {
  // Comes first, so that a tree disabled for an object being placed can be used again.
  setLockedObject(-1);
  dropDetailsPanel();
  details->setTitle(outlinerText("Details"));
  details->setToolTip(QString());
  details->hide();
  const QSignalBlocker blocked(objectTree);
  // With the selection model blocked as well, the vanishing rows reach neither the scene as a
  // deselection nor the Details box as a new current row.
  const QSignalBlocker blockedModel(objectTree->selectionModel());
  objectTree->clear();
  objectTree->ids().clear();
  stopObservingAll();
}
