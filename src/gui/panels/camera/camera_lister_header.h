#pragma once
// The camera lister's search, type filter and sort row: the search matches
// camera names, the type menu (still, recorded, imported) offers only the
// types the lister holds, each with its count; Ctrl+click isolates a type
// and a right click on the filter button shows all types again. The sort
// orders the ungrouped cameras and each group.

#include <memory>
#include <vector>

#include "gui/panels/lister_header.h"

class QMenu;
class QWidgetAction;
class TirselCameraLister;
class TirselSortToolButton;
class QWidget;

class CameraListerHeader {
 public:
  // The row as a child of `parent`; it filters and sorts `lister`.
  CameraListerHeader(TirselCameraLister& lister, QWidget& parent);
  // The lister asks no more for the filter.
  ~CameraListerHeader();
  CameraListerHeader(const CameraListerHeader&) = delete;
  CameraListerHeader& operator=(const CameraListerHeader&) = delete;

  QWidget* row() const { return searchFilter; }
  const ListerHeaderWidgets& widgets() const { return header; }
  TirselSortToolButton* sortButton() const { return sort; }
  // The menu's entries for the lister's cameras, with their counts.
  void showTypeMenu();
  // Search cleared, every type shown, the default order; then applied.
  void reset();

 private:
  void apply(const ListerFilter& filter);

  TirselCameraLister& lister;
  QWidget* searchFilter = nullptr;
  ListerHeaderWidgets header;
  QMenu* menu = nullptr;
  std::vector<QWidgetAction*> typeActions;
  TirselSortToolButton* sort = nullptr;
  std::unique_ptr<ListerHeader> filtering;
};
