/*
 * Shows the connections into one graph slot as list rows and turns picks and removals into graph
 * edits. The rows are never edited directly: an edit changes the graph, the graph notifies this
 * observer, and a posted event later rebuilds the list from the slot. The same notifications fill
 * the pending undo action, which therefore has to exist before the first graph call and is handed
 * over after the last. Picking is a handshake, in which the button only asks the application and
 * setPicking() brings the answer.
 */
#include "gui/object_panels/object_list_widget.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <climits>
#include <vector>

#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "undo/graph_actions.h"
#include "app/shell_text.h"

namespace {

// Ten seconds, in the milliseconds showObjectListMessage expects.
constexpr int kWarningMs = 10000;

using ItemMap = KUtils::HashMap<QListWidgetItem*, kldx::Graph::ConnectionKey>;
using ObjectMap = KUtils::HashMap<int32_t, QListWidgetItem*>;

}  // namespace

TirselObjectListWidget::TirselObjectListWidget(const QString& labelText, ObjectListPicking* app_,
                                               kldx::ObjectScene& scene_, int32_t ownerId, const char* slotName_,
                                               bool singleItem_, QWidget* parent)
    : QWidget(parent), app(app_), scene(scene_), owner(ownerId), slotName(slotName_), singleItem(singleItem_) {
  auto* grid = new QGridLayout(this);
  int row = 0;
  if (!labelText.isEmpty()) {
    label = new QLabel(labelText);
    grid->addWidget(label, row++, 0, 1, 2);
  }
  auto* bar = new QWidget;
  auto* barGrid = new QGridLayout(bar);
  barGrid->setContentsMargins(0, 0, 0, 0);
  barGrid->setSpacing(0);
  pickButton = new QPushButton(QIcon(QStringLiteral(":/res/icons/pick_icon.svg")), QString());
  pickButton->setProperty("tighter", true);
  pickButton->setCheckable(true);
  pickButton->setToolTip(tr("Pick scene object(s)"));
  removeButton = new QPushButton(QIcon(QStringLiteral(":/res/icons/trash_icon.svg")), QString());
  removeButton->setProperty("tighter", true);
  removeButton->setToolTip(tr("Delete selected object(s) from the list"));
  barGrid->addWidget(pickButton, 0, 0);
  barGrid->setColumnStretch(1, 1);
  barGrid->addWidget(removeButton, 0, 2);
  grid->addWidget(bar, row++, 0, 1, 2);
  list = new TirselSizeHint<QListWidget>;
  list->sizeHintValue = singleItem ? QSize(256, 40) : QSize(256, 100);
  list->minimumSizeHintValue = QSize(60, 40);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  if (singleItem) list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  grid->addWidget(list, row, 0, 1, 2);

  // slot() hands out a pointer into slotName, the widget's own copy, so the name stays valid for
  // as long as the widget is registered.
  scene.graph().addObserver(slot(), this);
  registered = true;
  connect(pickButton, &QPushButton::clicked, this, &TirselObjectListWidget::onPickClicked);
  connect(removeButton, &QPushButton::clicked, this, &TirselObjectListWidget::onRemoveClicked);
  // A change of row by the user drops the remembered pick. Code here that moves the current row
  // blocks the list's signals so that the pick survives.
  connect(list, &QListWidget::currentItemChanged, this, [this] { currentObject = -1; });
  refresh();
}

TirselObjectListWidget::~TirselObjectListWidget() {
  if (registered) scene.graph().removeObserver(slot(), this);
  // Ends picking so that the application does not keep a dying widget as its target.
  if (picking && app != nullptr) app->startObjectListPicking(nullptr);
}

void TirselObjectListWidget::refresh() {
  ++refreshes;
  const int32_t current = currentObject;
  {
    const QSignalBlocker blocker(list);
    list->clear();
  }
  // Both maps hold item pointers that clear() has just deleted, so they are emptied along with the
  // list.
  itemConnections = ItemMap(10, 0.8f, 0.25f);
  objectItems = ObjectMap(10, 0.8f, 0.25f);
  currentObject = current;
  if (!registered) return;
  kldx::Graph& graph = scene.graph();
  kldx::Graph::ConnectionIterator walk(graph, slot(), kldx::Graph::kIn, false);
  const kldx::TransformTree& tree = scene.transformTree();
  while (const kldx::Graph::Connection* connection = walk.next()) {
    const kldx::Graph::SlotKey& other = connection->key.out;
    // Rows are made only for movable objects with a name; other connections stay in the graph but
    // are not shown.
    if (other.nodeType != kldx::Graph::kMovable) continue;
    const KUtils::CharString name = tree.getName(other.nodeId);
    if (name.ptr() == nullptr || name.ptr()[0] == '\0') continue;
    auto* item = new QListWidgetItem(qStringOf(name));
    if (connection->key.flag == kldx::Graph::kFlagExternal) {
      item->setText(item->text() + tr(" (read-only)"));
      // An unselectable row never turns up in selectedItems(), which keeps external connections
      // out of the remove button's reach.
      item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
      item->setToolTip(tr("Item relationship defined in external file (e.g. klscene), so it cannot be removed."));
    }
    itemConnections.insert(item, connection->key);
    objectItems.insert(other.nodeId, item);
    const QSignalBlocker blocker(list);
    list->addItem(item);
  }
  // Restores the highlight on the rebuilt rows. After a pick this is where the new object's row
  // first becomes current.
  if (picking) selectObject(currentObject);
}

void TirselObjectListWidget::scheduleRefresh() {
  if (refreshPosted) return;
  refreshPosted = true;
  // The lowest priority puts the rebuild behind other posted events, and refreshPosted lets one
  // event stand for many changes: three connections changed in a row cause one refresh.
  QCoreApplication::postEvent(this, new QEvent(kRefreshEvent), INT_MIN);
}

bool TirselObjectListWidget::event(QEvent* e) {
  if (e->type() != kRefreshEvent) return QWidget::event(e);
  // Cleared first, or scheduleRefresh() below would see an event still pending and post nothing.
  refreshPosted = false;
  if (refreshHold != 0)
    scheduleRefresh();
  else
    refresh();
  return true;
}

bool TirselObjectListWidget::selectObject(int32_t id) {
  if (id < 0 || !picking) return false;
  // find() reports a miss by returning bucketCount().
  if (const uint32_t found = objectItems.find(id); found != objectItems.bucketCount()) {
    const QSignalBlocker blocker(list);
    list->setCurrentItem(objectItems.value(found));
    currentObject = id;
  } else if (currentObject >= 0) {
    const QSignalBlocker blocker(list);
    list->setCurrentItem(nullptr);
  }
  // Asks the graph rather than the rows, which may lag behind until the posted refresh has run.
  return !scene.graph().isConnected(objectSlot(id), slot());
}

void TirselObjectListWidget::setPicking(bool on) {
  picking = on;
  pickButton->setChecked(on);
  if (!on && currentObject >= 0) {
    const QSignalBlocker blocker(list);
    list->setCurrentItem(nullptr);
  }
}

void TirselObjectListWidget::onPickClicked() {
  if (app == nullptr) {
    pickButton->setChecked(false);
    return;
  }
  // The click has already toggled the button, but picking changes only in setPicking(), so it
  // still tells whether to stop or start.
  app->startObjectListPicking(picking ? nullptr : this);
}

void TirselObjectListWidget::addPickedObject(int32_t id, bool remove) {
  // The owner is refused, so an object cannot be put in its own list.
  if (id < 0 || !picking || id == owner) return;
  kldx::Graph& graph = scene.graph();
  pendingAction = std::make_unique<GraphAddRemoveConnAction>(graph, KUtils::CharString("Modify object list"));
  const kldx::GraphSlot object = objectSlot(id);
  if (remove) {
    // Only a program connection is removed; an external one to the same object stays.
    graph.disconnect(object, slot(), kldx::Graph::kFlagProgram);
  } else {
    bool refused = false;
    if (singleItem) {
      kldx::Graph::ConnectionIterator walk(graph, slot(), kldx::Graph::kIn, false);
      if (const kldx::Graph::Connection* first = walk.next()) {
        if (first->key.flag == kldx::Graph::kFlagExternal) {
          refused = true;
          if (app != nullptr)
            app->showObjectListMessage(tr("WARNING: Only a single item is allowed in this object list. Cannot "
                                          "replace external connection."),
                                       kWarningMs);
        } else {
          // Keys first: removing while walking would leave the walk on a
          // released record.
          std::vector<kldx::Graph::ConnectionKey> keys{first->key};
          while (const kldx::Graph::Connection* next = walk.next()) keys.push_back(next->key);
          // The removals and the connection made below fall into the same action. Picking object 8
          // in a list that holds 5 records "5 removed" and "8 added" as one undo step.
          for (const kldx::Graph::ConnectionKey& key : keys) graph.removeConnection(key);
          if (app != nullptr)
            app->showObjectListMessage(tr("WARNING: Only a single item is allowed in this object list. Replacing "
                                          "existing connection."),
                                       kWarningMs);
        }
      }
    }
    if (!refused && !graph.hasConnection(object, slot(), kldx::Graph::kFlagExternal))
      graph.connect(object, slot(), kldx::Graph::kFlagProgram);
  }
  finishEdit();
  // Set even after a removal or a refusal; if the object has no row, the next refresh simply
  // clears the current row.
  currentObject = id;
  Q_EMIT objectPicked(id, remove);
}

void TirselObjectListWidget::onRemoveClicked() {
  // A refresh would delete the items this loop is walking, so it is held back until the edit is
  // finished.
  ++refreshHold;
  kldx::Graph& graph = scene.graph();
  pendingAction = std::make_unique<GraphAddRemoveConnAction>(graph, KUtils::CharString("Modify object list"));
  for (QListWidgetItem* item : list->selectedItems()) {
    const uint32_t found = itemConnections.find(item);
    if (found == itemConnections.bucketCount()) continue;
    const kldx::Graph::ConnectionKey key = itemConnections.value(found);
    const kldx::GraphSlot object{key.out.nodeType, key.out.nodeId, nullptr};
    if (graph.hasConnection(object, slot(), kldx::Graph::kFlagProgram))
      graph.disconnect(object, slot(), kldx::Graph::kFlagProgram);
  }
  finishEdit();
  --refreshHold;
}

void TirselObjectListWidget::finishEdit() {
  // Moving the action out leaves pendingAction null, so later changes made by others are not
  // recorded. An edit that changed nothing, such as picking an object already connected
  // externally, has no records and leaves no undo step.
  std::unique_ptr<GraphAddRemoveConnAction> action = std::move(pendingAction);
  if (action->records().count() > 0 && app != nullptr) app->pushObjectListAction(std::move(action));
}

void TirselObjectListWidget::onGraphConnectionChanged(const kldx::Graph::ConnectionKey& key, int64_t /*sequence*/,
                                                      bool removed) {
  scheduleRefresh();
  if (pendingAction) pendingAction->addRecord({key, removed});
}

void TirselObjectListWidget::onGraphReset() {
  // Keeps the destructor from unregistering and refresh() from reading the graph. With the maps
  // empty, the remove button finds no key for a row and edits nothing.
  registered = false;
  itemConnections = ItemMap(10, 0.8f, 0.25f);
  objectItems = ObjectMap(10, 0.8f, 0.25f);
}
