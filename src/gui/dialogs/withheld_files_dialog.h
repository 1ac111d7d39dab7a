#pragma once
// The files a review-session create keeps back because they lie outside the
// scene's folders and asset paths: each shown with its path and a box that
// allows its upload, none allowed until the user ticks it.

#include <QStringList>

#include <vector>

#include "gui/widgets/windows/dark_dialog.h"

class QCheckBox;
class QPushButton;

class TirselWithheldFilesDialog final : public TirselDarkDialog {
  Q_OBJECT

 public:
  TirselWithheldFilesDialog(QWidget* parent, const QStringList& paths);

  // One flag per path, in order: whether its upload is allowed.
  std::vector<bool> allowed() const;

  std::vector<QCheckBox*> fileBoxes;
  QPushButton *uploadButton = nullptr, *withholdButton = nullptr;
};
