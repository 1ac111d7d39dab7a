/*
 * Shows the name of a linked scene state and lets a click pick another one. The index says which
 * state is linked and shownName what the label stands for, both kept here, while the list and the
 * applying belong to SceneStateChoosing, which must outlive the widget since it is held by
 * reference. A pick runs from the menu through chooseSceneState to the sceneStateChanged signal.
 */
#include "gui/widgets/render/scene_states_chooser.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>

#include "gui/widgets/buttons/clickable_label.h"

namespace {

QString chooserText(const char* text) { return QCoreApplication::translate("TirselSceneStatesChooserWidget", text); }

// The width a picked name is elided to, in the label's font.
constexpr int kNameWidth = 60;

}  // namespace

TirselSceneStatesChooserWidget::TirselSceneStatesChooserWidget(int sceneStateIndex, SceneStateChoosing& states_,
                                                               QWidget* parent)
    : QWidget(parent), index(sceneStateIndex), states(states_) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  row->setSizeConstraint(QLayout::SetMinimumSize);
  row->setContentsMargins(2, 2, 2, 2);
  nameLabel = new TirselClickableLabel(this);
  nameLabel->setContentsMargins(0, 4, 0, 4);
  setSceneStateIndex(index);
  nameLabel->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(0, 0, 0, 192) }"));
  row->addStretch();
  row->addWidget(nameLabel);
  connect(nameLabel, &TirselClickableLabel::clicked, this, [this] { showSceneStateMenu(QCursor::pos()); });
}

void TirselSceneStatesChooserWidget::setSceneStateIndex(int sceneStateIndex) {
  index = sceneStateIndex;
  shownName = nameAt(states.sceneStateNames());
  nameLabel->setText(shownName);
}

QString TirselSceneStatesChooserWidget::nameAt(const QStringList& names) const {
  return index >= 0 && index < names.size() ? names[index] : chooserText("NONE");
}

void TirselSceneStatesChooserWidget::refreshName() {
  // Compares full names, since the label may hold an elided one.
  if (const QString name = nameAt(states.sceneStateNames()); name != shownName) showName(name);
}

void TirselSceneStatesChooserWidget::showName(const QString& name) {
  shownName = name;
  const QString shown = QFontMetrics(nameLabel->font()).elidedText(name, Qt::ElideMiddle, kNameWidth);
  nameLabel->setText(shown);
  nameLabel->setToolTip(shown != name ? name : QString());
}

QMenu* TirselSceneStatesChooserWidget::showSceneStateMenu(const QPoint& where, bool run) {
  const QStringList names = states.sceneStateNames();
  // The camera's state becomes current on the opening click, even when the
  // menu is then dismissed.
  if (index >= 0 && index < names.size() && index != names.indexOf(states.currentSceneStateName())) {
    states.applySceneState(index);
    states.refreshSceneStateViews();
  }
  auto* menu = new QMenu(nameLabel);
  // The menu deletes itself after hiding, so a caller that passed `run` false must not keep the
  // pointer beyond that.
  connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  const QString none = chooserText("NONE");
  connect(menu->addAction(none), &QAction::triggered, this, [this, none] { chooseSceneState(-1, none); });
  for (qsizetype at = 0; at < names.size(); ++at) {
    // Skipping the entry leaves the numbering alone: in A, CURRENT, B the pick of B reports 2, its
    // place in the full list.
    if (names[at] == QLatin1String("CURRENT")) continue;
    const int picked = static_cast<int>(at);
    const QString name = names[at];
    connect(menu->addAction(name), &QAction::triggered, this, [this, picked, name] { chooseSceneState(picked, name); });
  }
  if (run) {
    // exec blocks until the menu closes, so there is no open menu left to return.
    menu->exec(where);
    return nullptr;
  }
  menu->popup(where);
  return menu;
}

// "NONE" unlinks without applying or refreshing, so the current scene state stays. In both cases
// index and name are set before outside code runs, so views and slots that read sceneStateIndex()
// get the new value.
void TirselSceneStatesChooserWidget::chooseSceneState(int pickedIndex, const QString& name) {
  if (pickedIndex < 0) {
    showName(chooserText("NONE"));
    index = -1;
    Q_EMIT sceneStateChanged(-1);
    return;
  }
  showName(name);
  index = pickedIndex;
  states.applySceneState(pickedIndex);
  states.refreshSceneStateViews();
  Q_EMIT sceneStateChanged(pickedIndex);
}
