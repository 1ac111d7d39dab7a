#include "gui/dialogs/file_dependencies_dialog.h"

#include <QColor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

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
  rowTree = new QTreeWidget(this);
  rowTree->setHeaderHidden(true);
  rowTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The last item made at each depth: a deeper row goes below it.
  std::vector<QTreeWidgetItem*> last;
  for (const Row& row : rows) {
    const auto depth = static_cast<std::size_t>(std::clamp(row.depth, 0, static_cast<int>(last.size())));
    auto* item = depth == 0 ? new QTreeWidgetItem(rowTree) : new QTreeWidgetItem(last[depth - 1]);
    item->setText(0, row.missing ? tr("%1: %2 (missing)").arg(row.kind, row.path) : tr("%1: %2").arg(row.kind, row.path));
    if (row.missing) item->setForeground(0, QColor(0xe0, 0x60, 0x60));
    last.resize(depth);
    last.push_back(item);
  }
  rowTree->expandAll();
  layout->addWidget(rowTree, 1);
  closeButton = new QPushButton(tr("OK"), this);
  closeButton->setObjectName(QStringLiteral("primaryButton"));
  closeButton->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(closeButton);
  layout->addLayout(buttons);
  connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
}
