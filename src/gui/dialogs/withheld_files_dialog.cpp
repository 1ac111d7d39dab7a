/*
 * Builds a modal-style question with one unticked box per path and turns the user's choice into
 * flags. The boxes are stored in the order of the paths, and allowed() combines their ticks with
 * the dialog's result, so it is meant to be read once the dialog has closed.
 */
#include "gui/dialogs/withheld_files_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TirselWithheldFilesDialog::TirselWithheldFilesDialog(QWidget* parent, const QStringList& paths)
    : TirselDarkDialog(parent) {
  setWindowTitle(tr("Files Outside the Scene"));
  resize(520, 260);
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(tr("These files lie outside the scene's folders and are not uploaded to the session "
                             "unless you allow them:"),
                          this);
  note->setWordWrap(true);
  layout->addWidget(note);
  // A long list scrolls; the paths are shown whole.
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  for (const QString& path : paths) {
    auto* box = new QCheckBox(path, list);
    box->setToolTip(tr("Allow the upload of %1").arg(path));
    rows->addWidget(box);
    // The position here is what ties a box to its path, so a box must be stored for each path, in
    // order.
    fileBoxes.push_back(box);
  }
  rows->addStretch();
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  // The scroll area takes ownership of the list, which was created without a parent, and needs the
  // list's layout in place by now.
  scroll->setWidget(list);
  layout->addWidget(scroll, 1);
  withholdButton = new QPushButton(tr("Withhold All"), this);
  withholdButton->setObjectName(QStringLiteral("secondaryButton"));
  uploadButton = new QPushButton(tr("Upload Allowed"), this);
  uploadButton->setObjectName(QStringLiteral("primaryButton"));
  uploadButton->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(withholdButton);
  buttons->addWidget(uploadButton);
  layout->addLayout(buttons);
  connect(uploadButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(withholdButton, &QPushButton::clicked, this, &QDialog::reject);
}

std::vector<bool> TirselWithheldFilesDialog::allowed() const {
  std::vector<bool> flags;
  flags.reserve(fileBoxes.size());
  // A dismissed dialog allows nothing, even where boxes are ticked. With three paths and the
  // second ticked, accepting gives false, true, false; rejecting gives three times false.
  for (const QCheckBox* box : fileBoxes) flags.push_back(result() == QDialog::Accepted && box->isChecked());
  return flags;
}
