#pragma once
// An icon tab bar that chooses the page of a panel stack beside the
// viewport. A pinned stack sits in the main area's grid; a floating one
// opens over the viewport from its tab (clicked, or hovered when hovering
// opens tabs) and hides again when the pointer or the focus leaves it. The
// bar remembers every tab by key, so a removed tab can come back at its
// place.

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QTabBar>
#include <QTimer>

#include <map>

class QGridLayout;
class QStackedWidget;
class TirselWidgetAutoHider;

struct SideTabInfo {
  // The tab's index when it was added.
  int tabIndex = -1;
  // The page it opens; negative for a tab without a page.
  int stackIndex = -1;
  QIcon icon;
  QString text;
  // Without the pin hint.
  QString toolTip;
};

class TirselSideBar : public QTabBar {
  Q_OBJECT

 public:
  TirselSideBar(QStackedWidget& stack, bool rightSide, QWidget* parent);
  ~TirselSideBar() override = default;

  // The bar's width, which the stacks beside it share.
  static constexpr int kPanelWidth = 300;

  // Appends a tab for page `panelIndex`; its key's record takes the new
  // tab's index.
  void addPanelTab(const QIcon& icon, const QString& text, int panelIndex, const QString& toolTip,
                   const QString& key);
  // The first tab carrying this key; -1 for none.
  int tabIndexForKey(const QString& key) const;
  // Puts a removed tab back at the index it was added at (appended when
  // the bar has fewer tabs now); nothing for a present or unknown key.
  void restorePanelTab(const QString& key);
  // Pins a floating stack into the main area's grid, or floats a pinned
  // one.
  void togglePin();
  bool isPinned() const;
  void setHoverEnabled(bool enabled);
  bool isHoverEnabled() const { return hoverEnabled; }
  // The main area's grid a pinned stack goes into (column 0, or 2 for the
  // right bar); may stay null.
  void setCentralLayout(QGridLayout* layout);
  // The floating stack's hider; the window starts its timer when the
  // pointer reaches the viewport.
  TirselWidgetAutoHider& autoHider() { return *hider; }
  // The delay before a hovered tab opens its page.
  const QTimer& hoverDelay() const { return hoverTimer; }

 public Q_SLOTS:
  void onHoverTimeout();
  // A tab was clicked, or a hover opened it: its page is shown.
  void onChange(int index);
  void onHoverChange(int index);
  void onPinUnpin(int index);

 Q_SIGNALS:
  void hoveredTabChanged(int index);

 protected:
  bool event(QEvent* event) override;

 private:
  enum class TabStyle { closed, opened, pinned };
  void applyTabStyle(TabStyle style);
  // The record of the tab at `index`; null for none or an unknown key.
  const SideTabInfo* recordAt(int index) const;

  std::map<QString, SideTabInfo> tabs;
  QPointer<QStackedWidget> stack;
  QPointer<QGridLayout> centralLayout;
  TirselWidgetAutoHider* hider = nullptr;
  QTimer hoverTimer;
  bool rightSide = false;
  bool hoverEnabled = false;
  // Swallows the click the toolkit reports again for a double click.
  bool ignoreNextClick = false;
  int hoveredTab = -1;
};
