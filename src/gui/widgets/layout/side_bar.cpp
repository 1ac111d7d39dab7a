/*
 * Opens panel pages from a tab bar, either floating or pinned into the central layout. Hover
 * events start a timer whose timeout emits hoveredTabChanged, which ends in onChange, the same
 * handler a click reaches. A double click toggles the pin. Each tab carries a key as its data, and
 * the page belonging to it is found through that key.
 */
#include "gui/widgets/layout/side_bar.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHoverEvent>
#include <QLayoutItem>
#include <QPalette>
#include <QStackedWidget>

#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/windows/widget_auto_hider.h"

namespace {

constexpr int kHoverOpenDelayMs = 200;
constexpr int kUnpinnedHideDelayMs = 600;

QString pinHintedToolTip(const QString& toolTip) {
  return toolTip + QCoreApplication::translate("TirselSideBar", " / Double click to pin/unpin");
}

}  // namespace

TirselSideBar::TirselSideBar(QStackedWidget& stack_, bool rightSide_, QWidget* parent)
    : QTabBar(parent), stack(&stack_), rightSide(rightSide_) {
  setDrawBase(false);
  setShape(QTabBar::RoundedNorth);
  setIconSize(QSize(24, 24));
  setExpanding(false);
  setObjectName(QStringLiteral("sideTab"));
  setFixedWidth(kPanelWidth);
  hider = new TirselWidgetAutoHider(stack_, this);
  hoverTimer.setSingleShot(true);
  hoverTimer.setInterval(kHoverOpenDelayMs);
  connect(&hoverTimer, &QTimer::timeout, this, &TirselSideBar::onHoverTimeout);
  connect(hider, &TirselWidgetAutoHider::timedOut, this, [this] { applyTabStyle(TabStyle::closed); });
  connect(this, &QTabBar::tabBarClicked, this, &TirselSideBar::onChange);
  connect(this, &TirselSideBar::hoveredTabChanged, this, &TirselSideBar::onHoverChange);
  connect(this, &QTabBar::tabBarDoubleClicked, this, &TirselSideBar::onPinUnpin);
}

void TirselSideBar::addPanelTab(const QIcon& icon, const QString& text, int panelIndex, const QString& toolTip,
                                const QString& key) {
  const int index = addTab(icon, text);
  setTabToolTip(index, pinHintedToolTip(toolTip));
  // The record keeps the tool tip without the pin hint, so restoring the tab adds the hint just
  // once.
  tabs[key] = {index, panelIndex, icon, text, toolTip};
  setTabData(index, key);
}

int TirselSideBar::tabIndexForKey(const QString& key) const {
  for (int i = 0; i < count(); ++i)
    if (tabData(i).toString() == key) return i;
  return -1;
}

void TirselSideBar::restorePanelTab(const QString& key) {
  const auto found = tabs.find(key);
  if (found == tabs.end() || tabIndexForKey(key) >= 0) return;
  const SideTabInfo info = found->second;
  // With fewer tabs than the recorded position, the tab goes last and its record is renewed:
  // position 5 with three tabs left becomes 3. Otherwise it returns to its recorded position and
  // the record stays.
  if (info.tabIndex > count()) {
    addPanelTab(info.icon, info.text, info.stackIndex, info.toolTip, key);
    return;
  }
  const int index = insertTab(info.tabIndex, info.icon, info.text);
  setTabToolTip(index, pinHintedToolTip(info.toolTip));
  setTabData(index, key);
}

void TirselSideBar::setCentralLayout(QGridLayout* layout) { centralLayout = layout; }

bool TirselSideBar::isPinned() const { return hider->pinned; }

void TirselSideBar::setHoverEnabled(bool enabled) {
  // Drops a pending hover, so that it cannot open a page after the switch.
  hoverTimer.stop();
  hoverEnabled = enabled;
}

void TirselSideBar::togglePin() {
  if (!stack) return;
  if (hider->pinned) {
    hider->pinned = false;
    hider->timer.setInterval(kUnpinnedHideDelayMs);
    // Taking the stack out of the layout does not hide it, so that is a separate step.
    if (centralLayout) centralLayout->removeWidget(stack);
    stack->hide();
    applyTabStyle(TabStyle::closed);
    return;
  }
  hider->pinned = true;
  // A hide still pending from the floating state must not close the pinned stack.
  hider->timer.stop();
  stack->show();
  // Column 1 holds the view; the stack goes to its left or right, over two rows.
  if (centralLayout) centralLayout->addWidget(stack, 0, rightSide ? 2 : 0, 2, 1);
  applyTabStyle(TabStyle::pinned);
}

const SideTabInfo* TirselSideBar::recordAt(int index) const {
  // Looked up by key because tab indexes shift when tabs are inserted or removed.
  const auto found = tabs.find(tabData(index).toString());
  return found == tabs.end() ? nullptr : &found->second;
}

void TirselSideBar::onChange(int index) {
  // onPinUnpin sets this flag; the one call after it is dropped, so that it cannot reopen a stack
  // just unpinned.
  if (ignoreNextClick) {
    ignoreNextClick = false;
    return;
  }
  const SideTabInfo* info = recordAt(index);
  if (info == nullptr || info->stackIndex < 0 || !stack) return;
  applyTabStyle(TabStyle::opened);
  // Read before the switch, so that the check at the end can tell a new page from the one already
  // open.
  const int shownPage = stack->currentIndex();
  stack->setCurrentIndex(info->stackIndex);
  if (hider->pinned) return;
  // Floating: the stack opens under its bar, down to the viewport's bottom.
  stack->move(pos());
  // Reaches from the bar's top to the view's bottom: with the bar at y 40 and the bottom at 900
  // the height is 860. Without a view the stack keeps its height.
  int height = stack->height();
  if (centralLayout)
    if (const QLayoutItem* view = centralLayout->itemAtPosition(0, 1); view != nullptr)
      height = view->geometry().bottom() - y();
  stack->resize(stack->sizeHint().width(), height);
  if (stack->isHidden() || shownPage != info->stackIndex) {
    hider->timer.stop();
    stack->show();
  }
}

void TirselSideBar::onHoverChange(int index) {
  // A pinned stack changes page by click only; -1 means the pointer was off the tabs.
  if (hider->pinned || index < 0) return;
  setCurrentIndex(index);
  onChange(index);
}

void TirselSideBar::onHoverTimeout() {
  if (hoverEnabled) Q_EMIT hoveredTabChanged(hoveredTab);
  hoveredTab = -1;
}

void TirselSideBar::onPinUnpin(int index) {
  ignoreNextClick = true;
  const SideTabInfo* info = recordAt(index);
  if (info != nullptr && info->stackIndex >= 0) togglePin();
}

bool TirselSideBar::event(QEvent* event) {
  const QEvent::Type type = event->type();
  if (hoverEnabled && stack &&
      (type == QEvent::HoverEnter || type == QEvent::HoverLeave || type == QEvent::HoverMove)) {
    // Off the tabs this is -1. The timer then restarts for -1, which onHoverChange ignores, so
    // leaving the bar cancels a pending opening.
    const int tab = tabAt(static_cast<QHoverEvent*>(event)->position().toPoint());
    // A floating page stays open while the pointer is on its bar.
    if (type != QEvent::HoverLeave && hider->timer.isActive()) {
      hider->timer.stop();
      stack->show();
    }
    if (tab == currentIndex() && stack->isVisible()) {
      // The page under the pointer is already open, so nothing is left to wait for.
      hoverTimer.stop();
      hoveredTab = -1;
    } else if (!hoverTimer.isActive() || tab != hoveredTab) {
      // Moves within one tab do not restart the delay; it counts from entering the tab, and
      // another tab starts it afresh.
      hoveredTab = tab;
      hoverTimer.start();
    }
  }
  return QTabBar::event(event);
}

void TirselSideBar::applyTabStyle(TabStyle style) {
  // Closed, the selected tab loses its border and no longer looks open, though it stays the
  // current one. Opened and pinned share the highlighted look.
  if (style == TabStyle::closed) {
    setStyleSheet(QStringLiteral("QTabBar::tab:selected { \tborder-style: hidden; }"));
    return;
  }
  const QPalette& dark = makeDarkPalette();
  const QString highlight = dark.color(QPalette::Highlight).name();
  setStyleSheet(QStringLiteral("QTabBar::tab:selected { color: %1; background-color: %2; border-bottom: 1px solid %3;}")
                    .arg(highlight, dark.color(QPalette::Base).name(), highlight));
}
