#include "gui/dialogs/file_dependencies_dialog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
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
  // A long list scrolls; the paths are shown whole.
  auto* list = new QWidget;
  auto* lines = new QVBoxLayout(list);
  for (const Row& row : rows) {
    auto* label = new QLabel(row.missing ? tr("%1: %2 (missing)").arg(row.kind, row.path)
                                         : tr("%1: %2").arg(row.kind, row.path),
                             list);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (row.missing) label->setStyleSheet(QStringLiteral("color: #e06060;"));
    lines->addWidget(label);
    rowLabels.push_back(label);
  }
  lines->addStretch();
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(list);
  layout->addWidget(scroll, 1);
  closeButton = new QPushButton(tr("OK"), this);
  closeButton->setObjectName(QStringLiteral("primaryButton"));
  closeButton->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(closeButton);
  layout->addLayout(buttons);
  connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
}
