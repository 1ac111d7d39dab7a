#pragma once
// The caption label of a file row: clicked to choose a file, and a drop
// target for one local file with an accepted extension.

#include <QStringList>

#include "gui/widgets/buttons/clickable_label.h"

class QMimeData;

class TirselFilenameLabel : public TirselClickableLabel {
  Q_OBJECT
 public:
  TirselFilenameLabel();
  // Extensions without the dot, compared without regard to case; empty,
  // any file is taken.
  QStringList acceptedExtensions;
  // Shows `text`, cut to the label's width with an ellipsis at its end
  // when it is wider (also after a resize), and `toolTip`, which holds the
  // whole text.
  void setFileText(const QString& text, const QString& toolTip);

 Q_SIGNALS:
  void fileDropped(const QString& fileName);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The dropped file when the data is one local file of an accepted kind.
  QString acceptedFile(const QMimeData* data) const;
  void showFitted();

  QString fullText;
};
