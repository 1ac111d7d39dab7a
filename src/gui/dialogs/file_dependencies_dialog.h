#pragma once
// What an imported scene file holds and needs, shown before it loads: one
// row per object of its preview (the objects an instancer places nested
// below it) and per file it uses, with its kind, the files that are not
// there marked missing, so that the user knows which parts of the scene
// will not show.

#include <QString>

#include <vector>

#include "gui/widgets/windows/dark_dialog.h"

class QTreeWidget;
class QPushButton;

class TirselFileDependenciesDialog final : public TirselDarkDialog {
  Q_OBJECT

 public:
  struct Row {
    // "Object", "Layer", "Asset" or "Sequence".
    QString kind;
    QString path;
    bool missing = false;
    // Nests the row below the last row before it of one level less.
    int depth = 0;
  };

  TirselFileDependenciesDialog(QWidget* parent, const QString& file, const std::vector<Row>& rows);

  // One item per row, in order, nested by depth and expanded; the missing
  // ones say so. A tree widget keeps a file of many thousand objects quick
  // to show.
  QTreeWidget* rowTree = nullptr;
  QPushButton* closeButton = nullptr;
};
