#pragma once
// The question for a scene file being imported or dropped: open it in
// place of the current scene, place it at the drop position or merge it at
// the origin; with the parts to take over and whether its animation loops,
// which go to the application settings as they are clicked.

#include "gui/widgets/windows/dark_dialog.h"

class AppProps;

class TirselImportKLsceneDialog : public TirselDarkDialog {
  Q_OBJECT
 public:
  // Answers: cancelled, open, place at the drop position, merge at the origin.
  enum Choice : int { Cancelled = 0, Open = 1, Place = 2, Merge = 3 };

  // `dragDropImport`: the file was dropped, so Open and Place are offered
  // beside Merge; otherwise Import alone.
  TirselImportKLsceneDialog(QWidget* parent, AppProps* props, bool dragDropImport);

  // The answer after the run.
  int choice = Cancelled;
};

// The drop behaviour "Do not ask again" stores for an answer (0: nothing).
int storedDropBehavior(int choice);
