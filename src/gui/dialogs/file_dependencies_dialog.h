#pragma once
// The files an imported scene file needs, shown before it loads: one row per
// file with its kind and path, the files that are not there marked missing,
// so that the user knows which parts of the scene will not show.

#include <QString>

#include <vector>

#include "gui/widgets/dark_dialog.h"

class QLabel;
class QPushButton;

class TirselFileDependenciesDialog final : public TirselDarkDialog {
  Q_OBJECT

 public:
  struct Row {
    // "Layer", "Asset" or "Sequence".
    QString kind;
    QString path;
    bool missing = false;
  };

  TirselFileDependenciesDialog(QWidget* parent, const QString& file, const std::vector<Row>& rows);

  // One label per row, in order; the missing ones say so.
  std::vector<QLabel*> rowLabels;
  QPushButton* closeButton = nullptr;
};
