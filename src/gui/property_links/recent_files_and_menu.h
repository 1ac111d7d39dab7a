#pragma once
// A file row's recent files with the menu that offers them.

#include <QString>

#include "gui/widgets/files/menu_with_hover.h"
#include "gui/widgets/files/recent_files.h"

class RecentFilesAndMenu {
 public:
  explicit RecentFilesAndMenu(TirselRecentFiles& list_) : list(list_) {}

  TirselRecentFiles& list;
  TirselMenuWithHover menu;
  // Set by a choice in the menu, cleared when it is filled.
  bool chosen = false;
  // Where a browse dialog starts when the list gives no folder.
  QString defaultFolder;
  // Listed by the menu's "Built-in" submenu; may be empty.
  QString builtInFolder;
};
