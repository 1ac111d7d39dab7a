/*
 * Builds a plain set of panels for the main window and returns pointers to them; none of their
 * signals are connected here. The top bar holds a home button, the caller's menu bar and the pin
 * button in one row, while the side bars are bare named widgets. All are children of `window` or
 * of the top bar, so Qt's parent chain owns them, not the returned struct.
 */
#include "gui/main_window_panels.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenuBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include "gui/main_window_texts.h"

namespace {

QToolButton* topBarButton(QWidget* parent, const char* icon, const char* toolTip) {
  auto* button = new QToolButton(parent);
  const QString path = QStringLiteral(":/res/icons/") + QString::fromLatin1(icon);
  button->setIcon(QIcon(path));
  // QIcon does not give back the path it was loaded from, so the button carries it as a property.
  button->setProperty(kIconPathProperty, path);
  button->setToolTip(windowText(toolTip));
  button->setAutoRaise(true);
  return button;
}

QWidget* emptySideBar(QWidget& window, const char* name) {
  auto* bar = new QWidget(&window);
  bar->setObjectName(QString::fromLatin1(name));
  return bar;
}

}  // namespace

MainWindowPanelWidgets PlaceholderPanels::build(QWidget& window, QMenuBar& menus) {
  MainWindowPanelWidgets panels;
  panels.topBar = new QWidget(&window);
  panels.topBar->setObjectName(QStringLiteral("topBar"));
  auto* row = new QHBoxLayout(panels.topBar);
  row->setContentsMargins(0, 0, 0, 0);
  panels.homeButton = topBarButton(panels.topBar, "home_icon.svg", "Home screen");
  row->addWidget(panels.homeButton);
  // From here the top bar owns the menu bar and deletes it along with itself.
  menus.setParent(panels.topBar);
  row->addWidget(&menus);
  row->addStretch(1);
  row->addLayout(new QHBoxLayout);  // for widgets placed later
  panels.pinButton = topBarButton(panels.topBar, "pin_icon.svg", "Always on top");
  panels.pinButton->setCheckable(true);
  row->addWidget(panels.pinButton);

  panels.leftSideBar = emptySideBar(window, "leftSideBar");
  panels.rightSideBar = emptySideBar(window, "rightSideBar");
  panels.leftTabs = new QTabBar(&window);
  panels.rightTabs = new QTabBar(&window);

  auto* tools = new QToolBar(&window);
  tools->setObjectName(QStringLiteral("toolGroups"));
  panels.headsetAction = tools->addAction(QIcon(QStringLiteral(":/res/icons/VR_stereo_icon.svg")),
                                          windowText("Virtual reality headset"));
  panels.headsetAction->setVisible(false);
  panels.toolGroups = tools;
  // The same bar is reported twice, as the tool groups and in the list of tool bars.
  panels.toolBars.push_back(tools);
  return panels;
}
