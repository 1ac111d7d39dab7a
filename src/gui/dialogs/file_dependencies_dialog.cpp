/*
 * Turns a flat list of rows with depths into an expanded tree, under a note that counts the
 * missing files, and closes on OK. All the work happens in the constructor: the rows are read
 * there and not kept, so the dialog shows the state at the time it was made.
 */
#include "gui/dialogs/file_dependencies_dialog.h"

#include <QColor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

TirselFileDependenciesDialog::TirselFileDependenciesDialog(QWidget* parent, const QString& file,
                                                           const std::vector<Row>& rows)
    : TirselDarkDialog(parent) {
  setWindowTitle(tr("File Contents"));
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
    // The clamp lets a row go at most one level below the row before it. Depths 0, 1, 1, 5 give a
    // root, two children of it and a grandchild under the second child, as 5 is cut to 2. The
    // first row is a root whatever its depth, since nothing is in the list yet, and a negative
    // depth counts as 0.
    const auto depth = static_cast<std::size_t>(std::clamp(row.depth, 0, static_cast<int>(last.size())));
    auto* item = depth == 0 ? new QTreeWidgetItem(rowTree) : new QTreeWidgetItem(last[depth - 1]);
    // Both texts go into one arg call, so a "%1" or "%2" inside a path is not taken for a
    // placeholder.
    item->setText(0, row.missing ? tr("%1: %2 (missing)").arg(row.kind, row.path) : tr("%1: %2").arg(row.kind, row.path));
    if (row.missing) item->setForeground(0, QColor(0xe0, 0x60, 0x60));
    // Drops the items at this depth and deeper, so later rows cannot nest below a branch that has
    // ended; after the push the list holds depth + 1 items.
    last.resize(depth);
    last.push_back(item);
  }
  rowTree->expandAll();
  // Paths are long and differ at either end: a row shows whole, the column
  // as wide as its longest row, and the list scrolls sideways when the
  // dialog is narrower.
  rowTree->header()->setStretchLastSection(false);
  rowTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  rowTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  rowTree->setTextElideMode(Qt::ElideNone);
  layout->addWidget(rowTree, 1);
  closeButton = new QPushButton(tr("OK"), this);
  closeButton->setObjectName(QStringLiteral("primaryButton"));
  closeButton->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(closeButton);
  layout->addLayout(buttons);
  connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
  // Wide enough for the rows where the screen has room.
  const int wanted = rowTree->header()->sectionSizeHint(0) + 2 * rowTree->frameWidth() +
                   rowTree->verticalScrollBar()->sizeHint().width() + layout->contentsMargins().left() +
                   layout->contentsMargins().right();
  const QScreen* shown = parent != nullptr ? parent->screen() : screen();
  const int room = shown != nullptr ? shown->availableGeometry().width() * 9 / 10 : wanted;
  // The inner max keeps the upper bound from falling below 560, which std::clamp requires. On a
  // screen with 1920 pixels available, room is 1728, so a wanted width of 2000 becomes 1728 and
  // one of 400 becomes 560.
  resize(std::clamp(wanted, 560, std::max(560, room)), 280);
}
