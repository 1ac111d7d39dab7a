#include "gui/dialogs/file_dependencies_dialog.h"

#include <QColor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TirselFileDependenciesDialog::TirselFileDependenciesDialog(QWidget* parent, const QString& file,
                                                           const std::vector<Row>& rows)
    : TirselDarkDialog(parent) {
  setWindowTitle(tr("File Contents"));
  resize(560, 280);
  auto* layout = new QVBoxLayout(this);
  const auto missing = std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.missing; });
  const QString name = QFileInfo(file).fileName();
  auto* note = new QLabel(missing == 0 ? tr("%1 holds these objects and uses these files:").arg(name)
                                       : tr("%1 holds these objects and uses these files; %2 of them cannot be "
                                            "found and will not show:")
                                             .arg(name)
                                             .arg(missing),
                          this);
  note->setWordWrap(true);
  layout->addWidget(note);
  rowList = new QListWidget(this);
  rowList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const Row& row : rows) {
    auto* item = new QListWidgetItem(row.missing ? tr("%1: %2 (missing)").arg(row.kind, row.path)
                                                 : tr("%1: %2").arg(row.kind, row.path),
                                     rowList);
    if (row.missing) item->setForeground(QColor(0xe0, 0x60, 0x60));
  }
  layout->addWidget(rowList, 1);
  closeButton = new QPushButton(tr("OK"), this);
  closeButton->setObjectName(QStringLiteral("primaryButton"));
  closeButton->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(closeButton);
  layout->addLayout(buttons);
  connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
}
