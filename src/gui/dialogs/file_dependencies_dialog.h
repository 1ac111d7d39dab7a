#pragma once
// What an imported scene file holds and needs, shown before it loads: one
// row per object of its preview and per file it uses, with its kind, the
// files that are not there marked missing, so that the user knows which
// parts of the scene will not show.

#include <QString>

#include <vector>

#include "gui/widgets/dark_dialog.h"

class QListWidget;
class QPushButton;

class TirselFileDependenciesDialog final : public TirselDarkDialog {
  Q_OBJECT

 public:
  struct Row {
    // "Object", "Layer", "Asset" or "Sequence".
    QString kind;
    QString path;
    bool missing = false;
  };

  TirselFileDependenciesDialog(QWidget* parent, const QString& file, const std::vector<Row>& rows);

  // One item per row, in order; the missing ones say so. A list widget
  // keeps a file of many thousand objects quick to show.
  QListWidget* rowList = nullptr;
  QPushButton* closeButton = nullptr;
};
