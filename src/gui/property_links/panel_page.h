#pragma once
// What every object property panel shares: the interface through which the
// outliner reaches a panel's tabs, the page record a panel fills row by
// row, and the builders of pages, separators, tabs and rollouts.

#include <QString>


class QGridLayout;
class QIcon;
class QScrollArea;
class QTabWidget;
class QWidget;
class TirselHSeparator;
class TirselRolloutButton;

class TirselTabbedInterface {
 public:
  // The panel's tab widget; null while it has none.
  virtual QTabWidget* tabWidget() const = 0;

 protected:
  TirselTabbedInterface() = default;
  TirselTabbedInterface(const TirselTabbedInterface&) = default;
  TirselTabbedInterface& operator=(const TirselTabbedInterface&) = default;
  ~TirselTabbedInterface() = default;
};

struct PanelPage {
  PanelPage() = default;
  // A page on an existing grid: a first row of spacers fixes its two columns.
  explicit PanelPage(QGridLayout* layout);

  // Null: rows are created and linked, not placed.
  QGridLayout* layout = nullptr;
  unsigned row = 0;
  int linkFlags = 16;
  QScrollArea* scrollArea = nullptr;
  // The three-column grid of the current line of side-by-side cells.
  QGridLayout* subGrid = nullptr;
  // A separator whose visibility will follow the next created row.
  QWidget* companion = nullptr;
  struct LinkGroup* linkGroup = nullptr;
};

// Adds a row of two horizontally expanding spacers; the next free row.
unsigned addGridSpacerRow(QGridLayout* layout);
// The widget takes no width of its own in its grid cell; a null one is
// left alone.
void setIgnoredWidth(QWidget* widget);

PanelPage newPanelPage(bool scrollArea);
PanelPage newTitledPanelPage(const QString& title);
TirselHSeparator* addSeparatorRow(QGridLayout* layout, unsigned row);
int addPanelPageTab(QTabWidget* tabs, const QIcon& icon, const QString& text, const QString& toolTip,
                    const PanelPage& page);
// The rollout button over `body` (made when null, a grid of spacing 5 and
// margins 10, 0, 10, 10, named "rolloutGroup", hidden); with `connect` the
// button shows and hides the body.
TirselRolloutButton* addRolloutGroup(QWidget*& body, const QString& text, bool connect, const QIcon& icon);
