/*
 * Builds a tool button whose pop-up menu holds two exclusive pairs of checkable actions, method
 * and direction. Nothing is stored apart from the check marks: the returned `key` closure reads
 * them anew on each call, so it may be used only while the button, which owns the menu and its
 * actions, lives.
 */
#include "gui/sort_tool_button.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QToolButton>

SortToolButton buildSortToolButton(QWidget* parent, const char* context, const char* toolTip) {
  const auto text = [context](const char* source) { return QCoreApplication::translate(context, source); };
  auto* button = new QToolButton(parent);
  button->setIcon(QIcon(QStringLiteral(":/res/icons/sort_icon.svg")));
  button->setToolTip(text(toolTip));
  button->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(button);
  auto* methods = new QActionGroup(menu);
  auto* directions = new QActionGroup(menu);
  QAction* byName = menu->addAction(text("Sort by name"));
  QAction* byCreation = menu->addAction(text("Sort by creation"));
  menu->addSeparator();
  QAction* ascending = menu->addAction(text("Ascending"));
  QAction* descending = menu->addAction(text("Descending"));
  for (QAction* method : {byName, byCreation}) methods->addAction(method)->setCheckable(true);
  for (QAction* direction : {ascending, descending}) directions->addAction(direction)->setCheckable(true);
  byCreation->setChecked(true);
  ascending->setChecked(true);
  button->setMenu(menu);
  button->setContextMenuPolicy(Qt::CustomContextMenu);
  // `setChecked` does not emit the menu's `triggered` but `trigger` does, even when the action is
  // already checked. Setting the direction first therefore gives listeners one signal, with both
  // parts of the key already reset.
  QObject::connect(button, &QWidget::customContextMenuRequested, button, [ascending, byCreation] {
    ascending->setChecked(true);
    byCreation->trigger();
  });
  // With "Sort by name" and "Descending" checked the key is {1, true}; at the start it is {0,
  // false}.
  return {button, menu, [byName, descending] { return ListSortKey{byName->isChecked() ? 1 : 0, descending->isChecked()}; }};
}
