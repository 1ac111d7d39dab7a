#pragma once
// The sort button of a side-bar lister: a tool button whose menu sorts by
// name or by creation, ascending or descending; a right click goes back to
// by creation, ascending. Each choice triggers the menu.

#include <QString>

#include <functional>

class QMenu;
class QToolButton;
class QWidget;

struct ListSortKey {
  // 0 by creation, 1 by name.
  int method = 0;
  bool descending = false;
};

struct SortToolButton {
  QToolButton* button = nullptr;
  // Its `triggered` follows every change of the choice.
  QMenu* menu = nullptr;
  std::function<ListSortKey()> key;
};

// Texts of the button are translated in `context`.
SortToolButton buildSortToolButton(QWidget* parent, const char* context, const char* toolTip);
