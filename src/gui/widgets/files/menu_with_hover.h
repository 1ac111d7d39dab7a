#pragma once
// The recent-file menu of a file row: hovering an entry previews it, and
// the menu remembers the path it was last filled for.

#include <QMenu>
#include <QString>

class TirselMenuWithHover : public QMenu {
  Q_OBJECT

 public:
  using QMenu::QMenu;

  QString currentPath;
};
