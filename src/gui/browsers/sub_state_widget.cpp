/*
 * Shows one kind's sub-states in a collapsible group: a combo box that doubles as a name editor,
 * create, update and delete buttons, and a status line. The widget stores no sub-state itself;
 * user actions leave as signals, and the owner fills the box with clearSubStates, addSubState and
 * then setCurrentSubState. That filling runs with the box's signals blocked, so it is not reported
 * back as a switch by the user. setNameEditable is the one gate that decides whether the name,
 * update and delete are open.
 */
#include "gui/browsers/sub_state_widget.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include "gui/property_links/panel_page.h"
#include "gui/widgets/buttons/delete_tool_button.h"
#include "gui/widgets/buttons/rollout_button.h"
#include "gui/widgets/layout/state_status_widget.h"

namespace {

// Looked up under the context "TirselSubStateWidget"; a text without a translation there comes
// back as written.
QString subStateText(const char* text) { return QCoreApplication::translate("TirselSubStateWidget", text); }

// Sub-states every kind keeps of its own: chosen, never updated, renamed
// or deleted.
bool reservedName(const QString& name) {
  // The match is exact and case-sensitive, so "Saved Scene" counts as an ordinary name.
  return name == QLatin1String("ORIGINAL SCENE") || name == QLatin1String("SAVED SCENE");
}

}  // namespace

TirselSubStateWidget::TirselSubStateWidget(const QString& categoryName_) : categoryName(categoryName_) {
  auto* outer = new QGridLayout(this);
  outer->setSpacing(0);
  outer->setContentsMargins(0, 0, 0, 0);
  rolloutButton = addRolloutGroup(body, subStateText("Scene sub-state"), true, QIcon());
  // An empty QGridLayout already reports one row, so the button lands in row 1 and the body below
  // it in row 2.
  outer->addWidget(rolloutButton, outer->rowCount(), 0);
  // The cast is unchecked: the body's layout has to be a QGridLayout.
  auto* grid = static_cast<QGridLayout*>(body->layout());
  nameBox = new QComboBox(body);
  nameBox->setEditable(true);
  // Return in the edit box must not add an item; a typed name only leaves as subStateRenamed.
  nameBox->setInsertPolicy(QComboBox::NoInsert);
  nameBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  grid->addWidget(nameBox, 0, 0);
  auto* buttons = new QWidget(body);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  createAction = new QAction(QIcon(QStringLiteral(":/res/icons/create_icon.svg")), subStateText("Create"), this);
  updateAction = new QAction(QIcon(QStringLiteral(":/res/icons/update_icon.svg")), subStateText("Update"), this);
  createButton = new QToolButton(buttons);
  createButton->setDefaultAction(createAction);
  updateButton = new QToolButton(buttons);
  updateButton->setDefaultAction(updateAction);
  deleteButton = new TirselDeleteToolButton(buttons);
  for (QToolButton* button : {createButton, updateButton, static_cast<QToolButton*>(deleteButton)}) {
    button->setStyleSheet(QStringLiteral("padding: 0"));
    row->addWidget(button);
  }
  updateButton->setEnabled(false);
  deleteButton->setEnabled(false);
  grid->addWidget(buttons, 0, 1);
  status = new TirselStateStatusWidget;
  status->setParent(body);
  status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  status->setCurrentIndex(TirselStateStatusWidget::usingSelected);
  grid->addWidget(status, 1, 0, 1, 2);
  outer->addWidget(body, outer->rowCount(), 0);
  rolloutButton->setChecked(true);

  statusTimer = new QTimer(this);
  statusTimer->setSingleShot(true);
  connect(statusTimer, &QTimer::timeout, status, [this] { status->setCurrentIndex(TirselStateStatusWidget::usingSelected); });
  if (QLineEdit* editor = nameBox->lineEdit()) {
    connect(editor, &QLineEdit::editingFinished, this, &TirselSubStateWidget::onEditingFinished);
    // Remembered so that setNameEditable does not connect the same line edit again, which would
    // report each rename twice.
    connectedEditor = editor;
  }
  connect(nameBox, &QComboBox::currentIndexChanged, this, &TirselSubStateWidget::onChangeSubstate);
  connect(createAction, &QAction::triggered, this, &TirselSubStateWidget::onCreateSubState);
  connect(updateAction, &QAction::triggered, this, &TirselSubStateWidget::onUpdateSubState);
  connect(deleteButton, &TirselDeleteToolButton::deleteTriggered, this, &TirselSubStateWidget::onDeleteSubState);
}

void TirselSubStateWidget::clearSubStates() {
  {
    // Unblocked, clearing would reach onChangeSubstate with an empty name, which is not reserved:
    // the editor would unlock and report a switch.
    const QSignalBlocker blocked(nameBox);
    nameBox->clear();
  }
  setNameEditable(false);
}

void TirselSubStateWidget::addSubState(const QString& name) {
  // The first item added to an empty box becomes current by itself, which would otherwise be
  // reported as a switch.
  const QSignalBlocker blocked(nameBox);
  nameBox->addItem(name);
}

void TirselSubStateWidget::setCurrentSubState(const QString& name) {
  // Selection and lock stay as they are: after clearSubStates and addSubState("A"), "NONE" leaves
  // "A" showing but locked.
  if (name == QLatin1String("NONE")) return;
  const int index = nameBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) {
    const QSignalBlocker blocked(nameBox);
    nameBox->setCurrentIndex(index);
  }
  // A name the box does not hold (a kind without sub-states) is nothing to
  // update, rename or delete.
  setNameEditable(index >= 0 && !reservedName(name));
}

void TirselSubStateWidget::setNameEditable(bool wanted) {
  // editingAllowed overrides the request, so while it is false even an ordinary sub-state stays
  // locked.
  const bool editable = wanted && editingAllowed;
  nameBox->setEditable(editable);
  if (QLineEdit* editor = editable ? nameBox->lineEdit() : nullptr) {
    editor->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1:0, y1 : 0, x2 : 1, y2 : 0, stop : 0 transparent,\tstop : 1 #505050); "
        "border: none;"));
    // The box makes a new line edit each time it becomes editable.
    if (editor != connectedEditor) {
      connect(editor, &QLineEdit::editingFinished, this, &TirselSubStateWidget::onEditingFinished);
      connectedEditor = editor;
    }
  }
  updateButton->setEnabled(editable);
  updateButton->setToolTip(editable ? subStateText("Update") : subStateText("ORIGINAL SCENE sub state can't be Updated"));
  deleteButton->setEnabled(editable);
  deleteButton->setToolTip(editable ? subStateText("Delete (double click)")
                                    : subStateText("ORIGINAL SCENE sub state can't be Deleted"));
}

void TirselSubStateWidget::showStatus(int page) {
  status->setCurrentIndex(page);
  // Starting a running timer restarts it, so a second message gets its full time before the line
  // returns to usingSelected.
  statusTimer->start(statusTimeout);
}

void TirselSubStateWidget::onCreateSubState() {
  // Unlocked before the signal, so that a refill done by a listener during the emit has the last
  // word on the lock.
  setNameEditable(true);
  Q_EMIT subStateCreated();
  showStatus(TirselStateStatusWidget::createdSubState);
}

void TirselSubStateWidget::onUpdateSubState() {
  const QString name = nameBox->currentText();
  // setNameEditable disables the button, not updateAction, so the reserved names are checked here
  // as well.
  if (reservedName(name)) return;
  Q_EMIT subStateUpdated(name);
  showStatus(TirselStateStatusWidget::updatedSubState);
}

void TirselSubStateWidget::onDeleteSubState() {
  const QString name = nameBox->currentText();
  if (reservedName(name)) return;
  // Deleting the last entry leaves nothing to edit; the lock comes before the signal so that a
  // listener's refill can still change it.
  if (nameBox->count() == 1) setNameEditable(false);
  Q_EMIT subStateDeleted(name);
}

void TirselSubStateWidget::onEditingFinished() {
  // Only the new text is sent, unfiltered: an empty, unchanged or reserved name reaches the
  // listener too.
  if (QLineEdit* editor = nameBox->lineEdit()) Q_EMIT subStateRenamed(editor->text());
}

void TirselSubStateWidget::onChangeSubstate(int /*subStateIdx*/) {
  const QString name = nameBox->currentText();
  // The lock follows the new choice before listeners hear of it: picking "SAVED SCENE" closes the
  // name, update and delete, and picking an ordinary name reopens them if editing is allowed.
  setNameEditable(!reservedName(name));
  Q_EMIT subStateChanged(name);
  showStatus(TirselStateStatusWidget::switchedSubState);
}
