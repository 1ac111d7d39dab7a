/*
 * Shows the scene states as a list and turns the user's clicks into calls on the state-editing
 * interface. A refresh copies the model's entries into `rows` and makes one list item for each, so
 * a list row is also an index into `rows` and into the model. Selecting, updating, deleting and
 * renaming pass that index or the state's name on. Update and delete buttons float in a small
 * window over the hovered row. Dialogs and warnings go through the hooks, which may be unset.
 */
#include "gui/scene_states_panel.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QString statesText(const char* text) { return QCoreApplication::translate("TirselSceneStatesWidget", text); }

// The states the user neither edits nor deletes from the list.
bool reservedRow(const QString& name) { return name == kOriginalSceneName || name == kSavedSceneName; }

}  // namespace

QString sceneStateToolTip(const SubStateNames& names) {
  return QStringList{QStringLiteral("Environment:\t") + names.environment, QStringLiteral("Lights:\t\t") + names.lights,
                     QStringLiteral("Objects:\t\t") + names.objects, QStringLiteral("Materials:\t") + names.materials,
                     QStringLiteral("Post:\t\t") + names.postProcessing}
      .join(QLatin1Char('\n'));
}

TirselSceneStatesWidget::TirselSceneStatesWidget(SceneStateEditing& states_, Hooks hooks_, QWidget* parent)
    : QWidget(parent), states(states_), hooks(std::move(hooks_)) {
  // A separate top-level window, though owned by this widget, so it can lie over the list. The
  // flags and the attribute below keep it from taking the focus when it appears under the pointer.
  hoverWindow = new QWidget(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  hoverWindow->setAttribute(Qt::WA_ShowWithoutActivating);
  hoverWindow->setAttribute(Qt::WA_Hover);
  hoverWindow->setMouseTracking(true);
  auto* tools = new QHBoxLayout(hoverWindow);
  tools->setSpacing(0);
  tools->setContentsMargins(1, 1, 1, 1);
  auto* update = new QAction(QIcon(QStringLiteral(":/res/icons/update_icon.svg")), statesText("Update"), hoverWindow);
  auto* updateButton = new QToolButton(hoverWindow);
  updateButton->setDefaultAction(update);
  updateButton->setIconSize(QSize(14, 14));
  tools->addWidget(updateButton);
  auto* remove = new QToolButton(hoverWindow);
  remove->setIcon(QIcon(QStringLiteral(":/res/icons/trash_icon.svg")));
  remove->setToolTip(statesText("Delete"));
  remove->setStyleSheet(QStringLiteral("padding: 3"));
  remove->setIconSize(QSize(14, 14));
  tools->addWidget(remove);
  hoverWindow->hide();
  // `hoveredItem` is read at the click, not at connection time; it may be null after a refresh,
  // which itemOrCurrent deals with.
  connect(update, &QAction::triggered, this, [this] { onUpdateSceneState(hoveredItem); });
  connect(remove, &QToolButton::clicked, this, [this] { onDeleteSceneState(hoveredItem); });

  auto* grid = new QGridLayout(this);
  grid->setSpacing(10);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* lister = new QGroupBox(statesText("Scene state lister"), this);
  auto* column = new QVBoxLayout(lister);
  column->setContentsMargins(10, 35, 10, 10);
  auto* createRow = new QWidget(lister);
  auto* line = new QHBoxLayout(createRow);
  line->setSpacing(0);
  line->setContentsMargins(0, 0, 0, 0);
  create = new QToolButton(createRow);
  create->setIcon(QIcon(QStringLiteral(":/res/icons/create_scene_state_icon.svg")));
  create->setToolTip(statesText("Create new scene state"));
  line->addWidget(create);
  line->addStretch(1);
  column->addWidget(createRow);
  stateList = new TirselSceneStatesListWidget(lister);
  // Without tracking, itemEntered would come only while a mouse button is held, and the hover
  // buttons would not follow the pointer.
  stateList->setMouseTracking(true);
  stateList->setAttribute(Qt::WA_Hover);
  // Editing starts only through onSceneStateNameStartEdit, which stores the old name first; the
  // rename needs it.
  stateList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stateList->setIconSize(QSize(100, 20));
  column->addWidget(stateList);
  grid->addWidget(lister, grid->rowCount(), 0, 1, 2);

  connect(create, &QToolButton::clicked, this, &TirselSceneStatesWidget::onCreateSceneStateButtonClicked);
  connect(stateList, &QListWidget::itemDoubleClicked, this, &TirselSceneStatesWidget::onSceneStateNameStartEdit);
  // Bound to the delegate the list has now: if another delegate is set later, this connection must
  // be made again or finished edits go unnoticed.
  connect(stateList->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget* editor) { onSceneStateNameFinishEdit(editor); });
  connect(stateList, &QListWidget::itemSelectionChanged, this, &TirselSceneStatesWidget::onSelectionChanged);
  connect(stateList, &QListWidget::itemEntered, this, &TirselSceneStatesWidget::onItemEntered);
  // Leaving the list for anywhere but the hover buttons puts them away.
  connect(stateList, &TirselSceneStatesListWidget::leave, this, [this] {
    // Moving onto the buttons also counts as leaving the list, since they are in their own window;
    // without this test they would vanish before they could be clicked.
    if (!hoverWindow->rect().contains(hoverWindow->mapFromGlobal(QCursor::pos()))) hoverWindow->hide();
  });
}

void TirselSceneStatesListWidget::leaveEvent(QEvent* event) {
  Q_EMIT leave();
  QListWidget::leaveEvent(event);
}

// Swallows a double click on a reserved row; any other goes to the base class, whose
// itemDoubleClicked signal starts the rename.
void TirselSceneStatesListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // The view's own handling reports the double click once.
  if (const QListWidgetItem* item = itemAt(event->position().toPoint()); item != nullptr && reservedRow(item->text())) {
    event->accept();
    return;
  }
  QListWidget::mouseDoubleClickEvent(event);
}

void TirselSceneStatesWidget::refreshFromModel() {
  // Selecting the current row below would otherwise run onSelectionChanged against the old
  // `loadedRow`; with 2 stored and 3 now current, it would ask the model to switch from 2 to 3.
  const QSignalBlocker blocked(stateList);
  stateList->clear();
  // Clearing the list deleted the item this pointed to.
  hoveredItem = nullptr;
  rows = states.sceneStateList();
  for (const SceneStateEntry& entry : rows) {
    auto* item = new QListWidgetItem(entry.name, stateList);
    // editItem opens no editor on an item without this flag.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setToolTip(sceneStateToolTip(entry.subStates));
    // The temporary state keeps its row, so rows stay the model's indices.
    item->setHidden(entry.name == kCurrentStateName);
  }
  const QString current = states.currentSceneStateName();
  const QList<QListWidgetItem*> found = stateList->findItems(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // Nothing is selected when the current name is absent or occurs more than once.
  if (found.size() == 1) found.front()->setSelected(true);
  // Takes the first row with the current name, or stays -1 when there is none; that -1 is then
  // passed as the previous row at the next selection.
  loadedRow = -1;
  for (size_t row = 0; row < rows.size() && loadedRow < 0; ++row)
    if (rows[row].name == current) loadedRow = static_cast<int>(row);
}

void TirselSceneStatesWidget::onSelectionChanged() {
  const QList<QListWidgetItem*> selected = stateList->selectedItems();
  if (selected.size() != 1) return;
  const int row = stateList->row(selected.front());
  // A refresh selects the loaded row; choosing it again changes nothing.
  if (row == loadedRow) return;
  const int previous = loadedRow;
  // Stored before the call, so that a refresh run from inside changeSceneState has the last word
  // on `loadedRow`.
  loadedRow = row;
  states.changeSceneState(previous, row);
}

void TirselSceneStatesWidget::onCreateSceneStateButtonClicked() {
  if (hooks.openCreateDialog) hooks.openCreateDialog();
}

void TirselSceneStatesWidget::onCreateSceneState(const QString& newStateName) {
  if (isNameForbidden(newStateName)) return;
  // The count includes the hidden temporary row, so it is the index just past the last entry: with
  // rows 0 to 3 the new state gets 4.
  states.createSceneState(newStateName, stateList->count());
}

// Tries the given item, then the view's current item, then the item named like the model's current
// state. A refresh drops the first two, so the name is the last resort; the result may still be
// null.
QListWidgetItem* TirselSceneStatesWidget::itemOrCurrent(QListWidgetItem* item) const {
  if (item != nullptr) return item;
  if (QListWidgetItem* current = stateList->currentItem()) return current;
  const QList<QListWidgetItem*> found =
      stateList->findItems(states.currentSceneStateName(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  return found.isEmpty() ? nullptr : found.front();
}

void TirselSceneStatesWidget::onUpdateSceneState(QListWidgetItem* item) {
  item = itemOrCurrent(item);
  const int row = item != nullptr ? stateList->row(item) : -1;
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  states.updateSceneState(row, rows[static_cast<size_t>(row)].subStates);
}

void TirselSceneStatesWidget::onDeleteSceneState(QListWidgetItem* item) {
  item = itemOrCurrent(item);
  const int row = item != nullptr ? stateList->row(item) : -1;
  if (row < 0 || row >= static_cast<int>(rows.size())) {
    hoverWindow->hide();
    return;
  }
  // One flag per kind of sub-state. The user is asked only if at least one is set: Yes clears them
  // all so the sub-states are kept, No passes them on as they are, and any other answer, or a
  // missing hook, cancels the deletion.
  std::array<bool, kSubStateTypeCount> deleteSubStates = states.exclusiveSubStates(row);
  if (std::find(deleteSubStates.begin(), deleteSubStates.end(), true) != deleteSubStates.end()) {
    const QMessageBox::StandardButton answer =
        hooks.askKeepSubStates ? hooks.askKeepSubStates() : QMessageBox::Cancel;
    if (answer == QMessageBox::Yes) {
      deleteSubStates.fill(false);
    } else if (answer != QMessageBox::No) {
      hoverWindow->hide();
      return;
    }
  }
  // The entry is copied: the step's refresh rebuilds the rows.
  const SceneStateEntry entry = rows[static_cast<size_t>(row)];
  states.deleteSceneState(row, entry.subStates, entry.name, deleteSubStates);
  hoverWindow->hide();
}

void TirselSceneStatesWidget::onSceneStateNameStartEdit(QListWidgetItem* item) {
  if (item == nullptr || reservedRow(item->text())) return;
  hoverWindow->hide();
  // Must be taken before the editor opens, as the finish handler compares the typed text with it
  // and renames from it.
  nameBeforeEdit = item->text();
  stateList->editItem(item);
}

void TirselSceneStatesWidget::onSceneStateNameFinishEdit(QWidget* editor) {
  auto* field = qobject_cast<QLineEdit*>(editor);
  if (field == nullptr) return;
  const QString name = field->text();
  // An unchanged name has to leave here: it is already in the list, so the uniqueness check below
  // would reject it as taken.
  if (name == nameBeforeEdit) return;
  if (isNameForbidden(name)) {
    field->setText(nameBeforeEdit);
    // The item may already hold the rejected text, which resetting the editor alone does not undo,
    // so the views are asked to refresh.
    states.refreshSceneStateViews();
    return;
  }
  states.renameSceneState(nameBeforeEdit, name);
}

void TirselSceneStatesWidget::onItemEntered(QListWidgetItem* item) {
  hoverWindow->hide();
  if (item == nullptr) return;
  // Recorded for reserved rows too, but their buttons stay hidden, so no click can act on them
  // from here.
  hoveredItem = item;
  if (reservedRow(item->text())) return;
  // Over the right end of the row.
  const QRect place = stateList->visualItemRect(item);
  const QPoint corner = stateList->viewport()->mapToGlobal(place.topLeft());
  // The size must be settled before the width is used: with the row starting at x 100, a list 300
  // wide and a window 50 wide, the window goes to 350 and ends flush with the list's width.
  hoverWindow->adjustSize();
  hoverWindow->move(corner.x() + stateList->width() - hoverWindow->width(), corner.y() + stateList->contentsMargins().top());
  hoverWindow->show();
}

// Warns and returns true for a name that cannot be used; without a warn hook it refuses silently.
// Reserved names are tested first so that they get their own message.
bool TirselSceneStatesWidget::isNameForbidden(const QString& name) {
  const auto warn = [this](const QString& text) {
    if (hooks.warn) hooks.warn(statesText("Forbidden name"), text);
  };
  if (name == kOriginalSceneName || name == kSavedSceneName || name == kCurrentStateName) {
    warn(name + statesText(" is an unique scene state and can't be used for new states."));
    return true;
  }
  // The model hands back a different name when this one is taken, so any difference means a clash.
  if (states.uniqueSceneStateName(name) != name) {
    warn(QLatin1Char('"') + name + QLatin1Char('"') +
         statesText(" already exists. Your scene state must have a unique name."));
    return true;
  }
  return false;
}
