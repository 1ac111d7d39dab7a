#pragma once
// The status line of the scene-states panel: one page per state of the
// selected scene state and its sub-states.

#include <QStackedWidget>

class TirselStateStatusWidget : public QStackedWidget {
  Q_OBJECT
 public:
  // The owner picks a page with setCurrentIndex.
  enum Page {
    usingSelected,
    updatedSubState,
    createdSubState,
    switchedSubState,
    modifiedUpdateOrCreateSubState,
    modifiedCreateSubState,
    modifiedUpdateOrCreateState,
  };

  TirselStateStatusWidget();
};
