#pragma once
// Picks the render elements an offline render writes; the selection is a
// bit set that lives with the owner, which hears every change.

#include <QList>

#include "gui/widgets/windows/dark_dialog.h"

class QCheckBox;

class TirselRenderElementsDialog : public TirselDarkDialog {
  Q_OBJECT

 public:
  explicit TirselRenderElementsDialog(QWidget* parent);

  unsigned elementFlags() const;
  // Ticks exactly the boxes of `flags` (announcing each change) and shows
  // the multimatte count; the same selection and count change nothing.
  void setElements(unsigned flags, int multimatteCount);
  void emitChanged();

  QCheckBox* backToBeauty = nullptr;
  // The beauty components first, then the others.
  QList<QCheckBox*> elementBoxes;
  QCheckBox* multiMattes = nullptr;
  int multimatteCount = 0;

 Q_SIGNALS:
  void changed(uint elementFlags);
};
