#pragma once
// The sort button of a lister: its popup sorts by name or by creation,
// ascending or descending, or keeps the user's own order; a right click
// resets the choice. The icon shows the choice.

#include <QToolButton>

#include <functional>

class QActionGroup;

struct SortChoice {
  // 0 by creation, 1 by name, 2 custom order.
  int method = 0;
  bool descending = false;
};

class TirselSortToolButton : public QToolButton {
  Q_OBJECT
 public:
  // `onChanged` (may be empty) follows every choice the user makes.
  TirselSortToolButton(std::function<void()> onChanged, bool customOrder, QWidget* parent = nullptr);

  SortChoice currentSort() const;
  // The order entries and the icon follow the choice; `notify` calls
  // `onChanged`.
  void refreshSort(bool notify);
  // Back to the custom order, or by creation ascending.
  void resetSort(bool notify);

  QActionGroup* methodGroup = nullptr;
  QActionGroup* orderGroup = nullptr;
  QAction* customOrderAction = nullptr;
  QAction* byNameAction = nullptr;
  QAction* byCreationAction = nullptr;
  QAction* ascendingAction = nullptr;
  QAction* descendingAction = nullptr;
  std::function<void()> onChanged;
};
