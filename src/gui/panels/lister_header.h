#pragma once
// The header of a side-bar lister: a search field with its clear action
// and a menu of type boxes. Each change filters the lister once; a
// Ctrl+click isolates a type and a second one shows all types again; a
// right click on the filter button shows all types.

#include <QString>

#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QLineEdit;
class QToolButton;

struct ListerFilter {
  bool allTypes = true;
  // By type index.
  std::vector<bool> shown;
  QString search;
};

struct ListerHeaderWidgets {
  QLineEdit* search = nullptr;
  QAction* clear = nullptr;
  QToolButton* filterButton = nullptr;
  // In menu order, by type index.
  std::vector<QCheckBox*> types;
};

class ListerHeader {
 public:
  using Filter = std::function<void(const ListerFilter&)>;
  // Whether Ctrl is held during a click; the application's keyboard state
  // when empty.
  using CtrlHeld = std::function<bool()>;

  ListerHeader(const ListerHeaderWidgets& widgets, Filter filter, CtrlHeld ctrlHeld = {});
  ListerHeader(const ListerHeader&) = delete;
  ListerHeader& operator=(const ListerHeader&) = delete;

  ListerFilter state() const;

 private:
  void onTypeToggled(QCheckBox* box, bool checked);
  void showAllTypes();

  ListerHeaderWidgets widgets;
  Filter filter;
  CtrlHeld ctrlHeld;
};
