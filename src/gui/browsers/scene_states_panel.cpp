/*
 * Shows the scene states in a list and the sub-state of each kind in combo boxes and editors, and
 * passes the user's edits on to the SceneStateEditing interface. The model stays the source of
 * truth: refreshFromModel empties and refills the widgets from it, with their signals blocked so
 * that filling them is not taken for a user's choice. The handlers work by row number, so `rows`,
 * the list's items and the model's states must keep the same order; `loadedRow` and `hoveredItem`
 * are reset with them. A small tool window follows the pointer over the list and offers update and
 * delete for the hovered row.
 */
#include "gui/browsers/scene_states_panel.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cassert>
#include <utility>

#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/buttons/delete_tool_button.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/layout/state_status_widget.h"
#include "gui/widgets/windows/tool_dialog.h"

namespace {

// The context must stay the one named in the QT_TRANSLATE_NOOP entries below, or their labels are
// looked up in the wrong place and stay untranslated.
QString statesText(const char* text) { return QCoreApplication::translate("TirselSceneStatesWidget", text); }

// The states the user neither edits nor deletes from the list.
bool reservedRow(const QString& name) { return name == kOriginalSceneName || name == kSavedSceneName; }

// The kinds as the panel presents them, with their Details row label and
// their icon's name.
struct KindEntry {
  SubStateType type;
  // Source text: it is translated through statesText when the row is made, since a constant table
  // is built before a translator can be installed.
  const char* rowLabel;
  // The middle of a resource name: "lights" gives scene_state_lights_default.svg and
  // scene_state_lights_hover.svg.
  const char* icon;
};
// The order here is the order of the Details rows and of the icons in a state's strip.
// sceneStateToolTip lists the kinds in the same order by hand, so a change here needs one there
// too.
constexpr KindEntry kPresentedKinds[] = {
    {SubStateType::Environment, QT_TRANSLATE_NOOP("TirselSceneStatesWidget", "Environment state"), "environment"},
    {SubStateType::Lights, QT_TRANSLATE_NOOP("TirselSceneStatesWidget", "Lights state"), "lights"},
    {SubStateType::Objects, QT_TRANSLATE_NOOP("TirselSceneStatesWidget", "Objects state"), "objects"},
    {SubStateType::Materials, QT_TRANSLATE_NOOP("TirselSceneStatesWidget", "Materials state"), "materials"},
    {SubStateType::PostProcessing, QT_TRANSLATE_NOOP("TirselSceneStatesWidget", "Post state"), "post"},
};

// The editors in the order they are made, with their labels.
struct EditorEntry {
  SubStateType type;
  const char* label;
};
// The order matters for creation alone; the finished editors are found by kindIndex of their type.
constexpr EditorEntry kEditors[] = {
    {SubStateType::PostProcessing, "post"}, {SubStateType::Lights, "lights"}, {SubStateType::Environment, "environment"},
    {SubStateType::Objects, "objects"},     {SubStateType::Materials, "materials"},
};

// The default and hover pixmaps of a kind (or of "none"), loaded once.
struct StripPixmaps {
  QPixmap none;
  // Indexed by kindIndex, not by the place in kPresentedKinds. A kind missing from that table
  // would keep a null pixmap.
  std::array<QPixmap, kSubStateTypeCount> kinds;
};

// Both sets are loaded at the first call and kept for the life of the program. They are local
// statics because a QPixmap needs the GUI application to exist, which it does not yet while
// globals are initialised.
const StripPixmaps& stripPixmaps(bool hover) {
  const auto load = [](bool hovered) {
    const QString variant = hovered ? QStringLiteral("_hover.svg") : QStringLiteral("_default.svg");
    const auto icon = [&variant](const char* name) {
      return QPixmap(QStringLiteral(":/res/icons/scene_state_%1").arg(QLatin1String(name)) + variant);
    };
    StripPixmaps pixmaps;
    pixmaps.none = icon("none");
    for (const KindEntry& entry : kPresentedKinds) pixmaps.kinds[kindIndex(entry.type)] = icon(entry.icon);
    return pixmaps;
  };
  static const StripPixmaps defaults = load(false);
  static const StripPixmaps hovers = load(true);
  return hover ? hovers : defaults;
}

// Starts hidden; updateModifiedIndicators shows it once its kind is modified and its row is shown.
QLabel* createWarningIcon(QWidget* parent) {
  auto* icon = new QLabel(parent);
  icon->setPixmap(QPixmap(QStringLiteral(":/res/icons/message_warning_icon.svg"))
                      .scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  icon->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  icon->hide();
  return icon;
}

// The page is set once here. What changes later is the line's visibility, which
// updateModifiedIndicators sets for the Details box and the lister together.
TirselStateStatusWidget* createStatusLine(QWidget* parent) {
  auto* line = new TirselStateStatusWidget;
  line->setParent(parent);
  line->setCurrentIndex(TirselStateStatusWidget::modifiedUpdateOrCreateState);
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  return line;
}

}  // namespace

// Takes the model's list as it is, so the temporary state that the panel hides is among the names
// and an index here is the model's index.
QStringList SceneStateEditing::sceneStateNames() const {
  QStringList names;
  for (const SceneStateEntry& entry : sceneStateList()) names.append(entry.name);
  return names;
}

// Draws one icon per kind in square cells as wide as the strip is high, with a margin of 2 pixels.
// With the list's icon size of 100 x 20 the icons are 16 pixels wide and start at x = 2, 22, 42,
// 62 and 82, so the fifth ends at 98. A strip narrower than five times its height would cut off
// the last ones.
QPixmap makeSceneStateIcon(const QSize& size, const SubStateNames& names) {
  QPixmap strip(size);
  strip.fill(Qt::transparent);
  const StripPixmaps& pixmaps = stripPixmaps(false);
  const int height = size.height();
  const int side = height - 4;
  assert(side > 8 && "the icon strip needs an icon height of at least 13 pixels");
  QPainter painter(&strip);
  int x = 2;
  for (const KindEntry& entry : kPresentedKinds) {
    // A kind without a sub-state gets the "none" picture, so its cell stays filled and the other
    // kinds keep their places.
    const QPixmap& icon = names.of(entry.type) == kNoSubStateName ? pixmaps.none : pixmaps.kinds[kindIndex(entry.type)];
    painter.drawPixmap(x, 2, icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    x += height;
  }
  return strip;
}

// The tabs line the names up in one column: the shorter labels take two, the longer ones one.
QString sceneStateToolTip(const SubStateNames& names) {
  return QStringList{QStringLiteral("Environment:\t") + names.environment, QStringLiteral("Lights:\t\t") + names.lights,
                     QStringLiteral("Objects:\t\t") + names.objects, QStringLiteral("Materials:\t") + names.materials,
                     QStringLiteral("Post:\t\t") + names.postProcessing}
      .join(QLatin1Char('\n'));
}

// The order of the steps matters: the tool window must exist before its leave signal is connected
// below, and the Details box is added to the grid first so that the lister, placed at the grid's
// next row, comes beneath it.
TirselSceneStatesWidget::TirselSceneStatesWidget(SceneStateEditing& states_, Hooks hooks_, QWidget* parent)
    : QWidget(parent), states(states_), hooks(std::move(hooks_)) {
  createItemToolWindow();
  auto* grid = new QGridLayout(this);
  grid->setSpacing(10);
  grid->setContentsMargins(0, 0, 0, 0);
  createDetailsBox(*grid);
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
  // Without mouse tracking the view reports itemEntered only while a button is held, and the tool
  // window would not follow the pointer.
  stateList->setMouseTracking(true);
  stateList->setAttribute(Qt::WA_Hover);
  // The rows carry the editable flag, but no click or key may open an editor by itself. Editing
  // starts through onSceneStateNameStartEdit, which turns away reserved names and records the old
  // name that the end of the edit needs.
  stateList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Five cells of 20 pixels, one for each presented kind; a sixth kind would need a wider strip.
  stateList->setIconSize(QSize(100, 20));
  column->addWidget(stateList);
  listerStatusLine = createStatusLine(lister);
  column->addWidget(listerStatusLine);
  grid->addWidget(lister, grid->rowCount(), 0, 1, 2);
  createSubStateWidgets();

  connect(create, &QToolButton::clicked, this, &TirselSceneStatesWidget::onCreateSceneStateButtonClicked);
  connect(stateList, &QListWidget::itemDoubleClicked, this, &TirselSceneStatesWidget::onSceneStateNameStartEdit);
  connect(stateList->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget* editor) { onSceneStateNameFinishEdit(editor); });
  connect(stateList, &QListWidget::itemSelectionChanged, this, &TirselSceneStatesWidget::onSelectionChanged);
  connect(stateList, &QListWidget::itemEntered, this, &TirselSceneStatesWidget::onItemEntered);
  // Redraws the strips of the row that became current and of the one that was. Either may be null,
  // and a row outside `rows` is left alone. The list's signals are blocked because setting an icon
  // counts as a change of the item.
  connect(stateList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* now, QListWidgetItem* before) {
    const QSignalBlocker blocked(stateList);
    for (QListWidgetItem* item : {now, before}) {
      const int row = item != nullptr ? stateList->row(item) : -1;
      if (row >= 0 && row < static_cast<int>(rows.size()))
        item->setIcon(makeSceneStateIcon(stateList->iconSize(), rows[static_cast<size_t>(row)].subStates));
    }
  });
  connect(stateList, &TirselSceneStatesListWidget::leave, this, &TirselSceneStatesWidget::onListLeave);
  // The counterpart of onListLeave: when the pointer goes from the tool window back to the list
  // the window stays, and when it leaves both the window hides.
  connect(hoverWindow, &TirselToolDialog::tirselToolDialogLeave, this, [this] {
    if (!stateList->rect().contains(stateList->mapFromGlobal(QCursor::pos()))) hoverWindow->hide();
  });
}

void TirselSceneStatesWidget::createItemToolWindow() {
  // It stays open while the focus moves elsewhere.
  hoverWindow = new TirselToolDialog(true, true, this);
  // The window appears on mere hovering, so it must not take the activation from the window the
  // user is working in.
  hoverWindow->setAttribute(Qt::WA_ShowWithoutActivating);
  hoverWindow->setAttribute(Qt::WA_Hover);
  hoverWindow->setMouseTracking(true);
  auto* tools = new QHBoxLayout(hoverWindow);
  tools->setSpacing(0);
  tools->setContentsMargins(1, 1, 1, 1);
  updateAction = new QAction(QIcon(QStringLiteral(":/res/icons/update_icon.svg")), statesText("Update"), hoverWindow);
  auto* updateButton = new QToolButton(hoverWindow);
  updateButton->setDefaultAction(updateAction);
  updateButton->setIconSize(QSize(14, 14));
  tools->addWidget(updateButton);
  deleteButton = new TirselDeleteToolButton(hoverWindow);
  deleteButton->setStyleSheet(QStringLiteral("padding: 3"));
  deleteButton->setIconSize(QSize(14, 14));
  tools->addWidget(deleteButton);
  hoverWindow->hide();
  // Both handlers read `hoveredItem` when the button is pressed, not when the connection is made.
  // It is null after a refresh, and itemOrCurrent then finds a row instead.
  connect(updateAction, &QAction::triggered, this, [this] { onUpdateSceneState(hoveredItem); });
  connect(deleteButton, &TirselDeleteToolButton::deleteTriggered, this, [this] { onDeleteSceneState(hoveredItem); });
}

void TirselSceneStatesWidget::createDetailsBox(QGridLayout& grid) {
  auto* details = new QGroupBox(statesText("Details"), this);
  auto* rowsGrid = new TirselGroupBoxLayout(details);
  rowsGrid->setContentsMargins(10, 35, 10, 10);
  int row = rowsGrid->rowCount() + 1;
  for (const KindEntry& entry : kPresentedKinds) {
    // Rows are stored by kindIndex, so the other methods can reach a kind's widgets without
    // knowing its place in the box.
    KindRow& kind = kindRows[kindIndex(entry.type)];
    kind.label = new QLabel(statesText(entry.rowLabel), details);
    kind.comboBox = new TirselComboBox(details);
    kind.warning = createWarningIcon(details);
    rowsGrid->addWidget(kind.label, row, 0);
    rowsGrid->addWidget(kind.comboBox, row, 1);
    rowsGrid->addWidget(kind.warning, row, 2);
    const SubStateType type = entry.type;
    // This fires for changes made by code as well as by the user, which is why every refill of the
    // box has to block its signals.
    connect(kind.comboBox, &QComboBox::currentTextChanged, this,
            [this, type](const QString& text) { onSubStateChange(text, type); });
    ++row;
  }
  rowsGrid->setColumnStretch(1, 1);
  detailsStatusLine = createStatusLine(details);
  rowsGrid->addWidget(detailsStatusLine, row, 0, 1, 3);
  rowsGrid->addItem(new QSpacerItem(1, 20, QSizePolicy::Fixed, QSizePolicy::Fixed), row, 0, 1, 3);
  grid.addWidget(details, grid.rowCount(), 0, 1, 2);
}

// Makes one hidden editor per kind and binds the kind into its handlers, so that all the editors
// share the same five slots. Until this has run the entries of `editors` are null, which the
// methods that walk them check for.
void TirselSceneStatesWidget::createSubStateWidgets() {
  for (const EditorEntry& entry : kEditors) {
    auto* editor = new TirselSubStateWidget(QString::fromLatin1(entry.label));
    editor->setParent(this);
    editor->hide();
    editors[kindIndex(entry.type)] = editor;
    const SubStateType type = entry.type;
    connect(editor, &TirselSubStateWidget::subStateChanged, this,
            [this, type](const QString& name) { onSubStateChange(name, type); });
    connect(editor, &TirselSubStateWidget::subStateCreated, this, [this, type] { onSubStateSave(type); });
    connect(editor, &TirselSubStateWidget::subStateUpdated, this,
            [this, type](const QString& name) { onSubStateUpdate(name, type); });
    connect(editor, &TirselSubStateWidget::subStateDeleted, this,
            [this, type](const QString& name) { onSubStateDelete(name, type); });
    connect(editor, &TirselSubStateWidget::subStateRenamed, this,
            [this, type](const QString& text) { onSubStateRename(text, type); });
  }
}

// Reports the leave before the base class handles it; onListLeave then decides whether the tool
// window may stay.
void TirselSceneStatesListWidget::leaveEvent(QEvent* event) {
  Q_EMIT leave();
  QListWidget::leaveEvent(event);
}

// Swallows a double click on a reserved row, so that the view does not report it and no rename
// begins. On other rows, and on empty space, the view handles it as usual.
void TirselSceneStatesListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // The view's own handling reports the double click once.
  if (const QListWidgetItem* item = itemAt(event->position().toPoint()); item != nullptr && reservedRow(item->text())) {
    event->accept();
    return;
  }
  QListWidget::mouseDoubleClickEvent(event);
}

// Rebuilds all that the panel shows, in a fixed order: empty the widgets, refill each kind, then
// refill the states. Blocking the signals keeps the rebuild from calling back into the model, for
// example through onSelectionChanged when the current state's row is selected.
void TirselSceneStatesWidget::refreshFromModel() {
  const QSignalBlocker blockedPanel(this);
  for (const KindEntry& entry : kPresentedKinds) {
    const QSignalBlocker blocked(kindRows[kindIndex(entry.type)].comboBox);
    kindRows[kindIndex(entry.type)].comboBox->clear();
    if (TirselSubStateWidget* editor = editors[kindIndex(entry.type)]) editor->clearSubStates();
  }
  {
    const QSignalBlocker blocked(stateList);
    stateList->clear();
  }
  // Clearing the list deleted its items, so the old pointer must not survive it.
  hoveredItem = nullptr;
  for (const KindEntry& entry : kPresentedKinds) refreshKind(entry.type);

  const QSignalBlocker blocked(stateList);
  rows = states.sceneStateList();
  for (const SceneStateEntry& entry : rows) {
    auto* item = new QListWidgetItem(entry.name, stateList);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setIcon(makeSceneStateIcon(stateList->iconSize(), entry.subStates));
    item->setToolTip(sceneStateToolTip(entry.subStates));
    // The temporary state keeps its row, so rows stay the model's indices.
    item->setHidden(entry.name == kCurrentStateName);
  }
  const QString current = states.currentSceneStateName();
  const QList<QListWidgetItem*> found = stateList->findItems(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // Nothing is selected when the current name is missing or appears more than once.
  if (found.size() == 1) found.front()->setSelected(true);
  updateModifiedIndicators();
  // Remembers the row of the state in force, the first with its name, or -1 if there is none.
  // onSelectionChanged compares against it to tell a real change from a click on the state already
  // loaded.
  loadedRow = -1;
  for (size_t row = 0; row < rows.size() && loadedRow < 0; ++row)
    if (rows[row].name == current) loadedRow = static_cast<int>(row);
}

// Fills the box and the editor of one kind. It appends to what they hold, so they must be empty
// beforehand, as refreshFromModel leaves them; a second call on its own would list each name
// twice.
void TirselSceneStatesWidget::refreshKind(SubStateType type) {
  const SubStateKindView kind = states.subStatesOf(type);
  TirselComboBox& comboBox = *kindRows[kindIndex(type)].comboBox;
  {
    const QSignalBlocker blocked(comboBox);
    comboBox.addItem(kNoSubStateName);
    comboBox.addItems(kind.names);
    fitComboBoxPopupWidth(comboBox);
    // The index is looked up by text because the "none" entry shifts the names by one: the model's
    // first name sits at index 1. A name that is not found gives -1, which leaves the box without
    // a choice.
    comboBox.setCurrentIndex(comboBox.findText(kind.noneInForce ? kNoSubStateName : kind.current,
                                               Qt::MatchExactly | Qt::MatchCaseSensitive));
  }
  TirselSubStateWidget* editor = editors[kindIndex(type)];
  if (editor == nullptr) return;
  {
    const QSignalBlocker blocked(editor);
    for (const QString& name : kind.names) {
      editor->addSubState(name);
      editor->setNameEditable(true);
    }
    editor->setCurrentSubState(kind.current);
  }
  // An unmodified kind shows the page for using the selected sub-state. A modified one may be
  // updated or saved as new, except when the original is current: that one offers creation alone,
  // so it is not overwritten from here.
  int page = TirselStateStatusWidget::usingSelected;
  if (kind.modified)
    page = kind.current == kOriginalSceneName ? TirselStateStatusWidget::modifiedCreateSubState
                                              : TirselStateStatusWidget::modifiedUpdateOrCreateSubState;
  editor->statusLine().setCurrentIndex(page);
  editor->statusClock().stop();
}

// Hides or shows the Details rows of lights and objects, and switches the editors of all kinds on
// or off. The other three kinds keep their rows.
void TirselSceneStatesWidget::setLinkedEditing(bool lightsShown, bool objectsShown, bool editorsAllowed) {
  for (const auto& [type, shown] : {std::pair{SubStateType::Lights, lightsShown}, std::pair{SubStateType::Objects, objectsShown}}) {
    KindRow& row = kindRows[kindIndex(type)];
    // Kept apart from the widgets' visibility because the warning icon depends on it too. The call
    // at the end applies it, and later refreshes use it again.
    row.shown = shown;
    row.label->setVisible(shown);
    row.comboBox->setVisible(shown);
  }
  for (TirselSubStateWidget* editor : editors) {
    if (editor == nullptr) continue;
    editor->setEditingAllowed(editorsAllowed);
    editor->setNameEditable(editorsAllowed);
    editor->setEnabled(editorsAllowed);
  }
  updateModifiedIndicators();
}

// A kind's icon needs both a modification and a shown row, but the status lines count hidden kinds
// as well. With modified lights whose row is hidden, no icon appears, yet both status lines do.
void TirselSceneStatesWidget::updateModifiedIndicators() {
  bool anyModified = false;
  for (const KindEntry& entry : kPresentedKinds) {
    const bool modified = states.subStatesOf(entry.type).modified;
    const KindRow& row = kindRows[kindIndex(entry.type)];
    row.warning->setVisible(modified && row.shown);
    anyModified = anyModified || modified;
  }
  const bool shown = anyModified || states.sceneStateChangedByHand();
  detailsStatusLine->setVisible(shown);
  listerStatusLine->setVisible(shown);
}

// Serves the Details boxes and the editors alike. The previous name comes from the model, since
// the widget that reported the change already shows the new one.
void TirselSceneStatesWidget::onSubStateChange(const QString& subStateName, SubStateType type) {
  states.changeSubState(type, states.subStatesOf(type).current, subStateName);
}

void TirselSceneStatesWidget::onSubStateSave(SubStateType type) { states.createSubState(type); }

void TirselSceneStatesWidget::onSubStateUpdate(const QString& /*subStateName*/, SubStateType type) {
  // The step stores into the kind's current sub-state, whatever the box says.
  states.updateSubState(type);
}

void TirselSceneStatesWidget::onSubStateDelete(const QString& subStateName, SubStateType type) {
  states.deleteSubState(type, subStateName);
}

// The old name is the kind's current sub-state in the model. An edit that ends with the same text
// is dropped and makes no step.
void TirselSceneStatesWidget::onSubStateRename(const QString& text, SubStateType type) {
  const QString previous = states.subStatesOf(type).current;
  if (text == previous) return;
  states.renameSubState(type, previous, text);
}

// Decides what becomes of the tool window when the pointer leaves the list. If the window has the
// focus, the focus goes back to the list and the window stays open.
void TirselSceneStatesWidget::onListLeave() {
  if (hoverWindow->hasFocus()) {
    stateList->setFocus();
    return;
  }
  {
    const QSignalBlocker blocked(stateList);
    // Redraws the strip of the row the pointer was on, unless that row is the single selected one.
    // The row number is checked first because the strip is drawn from `rows`.
    const int row = hoveredItem != nullptr ? stateList->row(hoveredItem) : -1;
    const QList<QListWidgetItem*> selected = stateList->selectedItems();
    if (row >= 0 && row < static_cast<int>(rows.size()) && !(selected.size() == 1 && selected.front() == hoveredItem))
      hoveredItem->setIcon(makeSceneStateIcon(stateList->iconSize(), rows[static_cast<size_t>(row)].subStates));
  }
  // The pointer may have moved onto the tool window, which lies over the list.
  if (!stateList->rect().contains(stateList->mapFromGlobal(QCursor::pos()))) hoverWindow->hide();
}

// Loads the state the user selected. An empty or multiple selection is ignored. With row 2 loaded,
// selecting row 3 calls changeSceneState(2, 3); the first number is -1 when no row was loaded.
void TirselSceneStatesWidget::onSelectionChanged() {
  const QList<QListWidgetItem*> selected = stateList->selectedItems();
  if (selected.size() != 1) return;
  const int row = stateList->row(selected.front());
  // A refresh selects the loaded row; choosing it again changes nothing.
  if (row == loadedRow) return;
  const int previous = loadedRow;
  // Set before the call: a refresh during the step works out `loadedRow` anew, and an assignment
  // afterwards would overwrite its result.
  loadedRow = row;
  states.changeSceneState(previous, row);
}

void TirselSceneStatesWidget::onCreateSceneStateButtonClicked() {
  if (hooks.openCreateDialog) hooks.openCreateDialog();
}

// The new state goes to the end. The count includes the hidden temporary row, so it matches the
// model's indices: with four states, one of them hidden, the new one gets index 4.
void TirselSceneStatesWidget::onCreateSceneState(const QString& newStateName) {
  if (isNameForbidden(newStateName)) return;
  states.createSceneState(newStateName, stateList->count());
}

// Picks the row an action applies to: the given item, else the list's current item, else the row
// named like the state in force. The last step matters after a refresh, which selects that row
// without making it current. The result is null if none of them exists.
QListWidgetItem* TirselSceneStatesWidget::itemOrCurrent(QListWidgetItem* item) const {
  if (item != nullptr) return item;
  if (QListWidgetItem* current = stateList->currentItem()) return current;
  const QList<QListWidgetItem*> found =
      stateList->findItems(states.currentSceneStateName(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  return found.isEmpty() ? nullptr : found.front();
}

// Stores the names shown in the Details boxes into the state of the row and passes its previous
// names along with them. Without a valid row nothing happens.
void TirselSceneStatesWidget::onUpdateSceneState(QListWidgetItem* item) {
  item = itemOrCurrent(item);
  const int row = item != nullptr ? stateList->row(item) : -1;
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  // What the Details box shows of each kind.
  SubStateNames names;
  for (const KindEntry& entry : kPresentedKinds) names.of(entry.type) = kindRows[kindIndex(entry.type)].comboBox->currentText();
  states.updateSceneState(row, rows[static_cast<size_t>(row)].subStates, names);
}

// Deletes the state of the row and, if the user agrees, the sub-states flagged by
// exclusiveSubStates. Every way out hides the tool window, as the row it belongs to may be gone.
void TirselSceneStatesWidget::onDeleteSceneState(QListWidgetItem* item) {
  item = itemOrCurrent(item);
  const int row = item != nullptr ? stateList->row(item) : -1;
  if (row < 0 || row >= static_cast<int>(rows.size())) {
    hoverWindow->hide();
    return;
  }
  std::array<bool, kSubStateTypeCount> deleteSubStates = states.exclusiveSubStates(row);
  // The question is asked only if at least one sub-state is flagged. Yes keeps them all by
  // clearing the flags, No leaves the flags set so that they go with the state, and any other
  // answer, or a missing hook, cancels the whole deletion.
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

// The old name must be recorded before the editor opens, because the end of the edit compares
// against it and renames by it. The tool window is hidden so that it does not cover the field.
void TirselSceneStatesWidget::onSceneStateNameStartEdit(QListWidgetItem* item) {
  if (item == nullptr || reservedRow(item->text())) return;
  hoverWindow->hide();
  nameBeforeEdit = item->text();
  stateList->editItem(item);
}

// Runs when the delegate closes its editor. An unchanged name ends here without a step, and a
// permitted one is passed on as a rename from `nameBeforeEdit`.
void TirselSceneStatesWidget::onSceneStateNameFinishEdit(QWidget* editor) {
  auto* field = qobject_cast<QLineEdit*>(editor);
  if (field == nullptr) return;
  const QString name = field->text();
  if (name == nameBeforeEdit) return;
  if (isNameForbidden(name)) {
    // The delegate may already have written the refused text into the row, so restoring the field
    // is not enough; the refresh brings the model's names back into the list.
    field->setText(nameBeforeEdit);
    states.refreshSceneStateViews();
    return;
  }
  states.renameSceneState(nameBeforeEdit, name);
}

// Moves the tool window to the row under the pointer. It is hidden first, so it does not linger at
// the previous row when the pointer enters a reserved one, which is remembered as hovered but gets
// no window.
void TirselSceneStatesWidget::onItemEntered(QListWidgetItem* item) {
  hoverWindow->hide();
  if (item == nullptr) return;
  hoveredItem = item;
  if (reservedRow(item->text())) return;
  // Over the right end of the row.
  const QRect place = stateList->visualItemRect(item);
  const QPoint corner = stateList->viewport()->mapToGlobal(place.topLeft());
  // The size must be settled before the move, as the position is worked out from the window's
  // width. For a row starting at x = 200 in a list 300 wide, a window 50 wide goes to x = 450 and
  // ends at 500, the list's right end.
  hoverWindow->adjustSize();
  hoverWindow->move(corner.x() + stateList->width() - hoverWindow->width(), corner.y() + stateList->contentsMargins().top());
  hoverWindow->show();
}

// Checks a name for a new or renamed state and tells the user why it is refused. The verdict is
// the same without a warning hook; only the message is missing.
bool TirselSceneStatesWidget::isNameForbidden(const QString& name) {
  const auto warn = [this](const QString& text) {
    if (hooks.warn) hooks.warn(statesText("Forbidden name"), text);
  };
  // The temporary state's name is refused here although reservedRow leaves it out: its row is
  // hidden, but a second state of that name would be hidden by the next refresh as well.
  if (name == kOriginalSceneName || name == kSavedSceneName || name == kCurrentStateName) {
    warn(name + statesText(" is an unique scene state and can't be used for new states."));
    return true;
  }
  // The model is asked for a unique form of the name; if that differs from the name itself, the
  // name counts as taken.
  if (states.uniqueSceneStateName(name) != name) {
    warn(QLatin1Char('"') + name + QLatin1Char('"') +
         statesText(" already exists. Your scene state must have a unique name."));
    return true;
  }
  return false;
}
