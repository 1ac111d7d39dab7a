/*
 * Builds the question shown before a scene comes in and records the answer. The constructor lays
 * out one of two forms, for a dropped file or for a plain import, from the same small helpers for
 * filter boxes and answer buttons. Filter clicks reach the application settings at once, so
 * cancelling does not take them back. The answer itself is left in `choice`, to be read once the
 * dialog has closed, and becomes a lasting setting only when "Do not ask again" is ticked.
 */
#include "gui/dialogs/scene_import_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "gui/widgets/layout/group_box.h"
#include "props/app_props.h"

// The stored numbers are not the `Choice` values: Place is 2 as an answer but stored as 3, and
// Merge is 3 but stored as 2. Passing an answer straight to the setting would swap the two.
// Cancelled, or a value outside the enum, gives 0.
int storedDropBehavior(int choice) {
  switch (choice) {
    case TirselImportKLsceneDialog::Open: return 1;
    case TirselImportKLsceneDialog::Place: return 3;
    case TirselImportKLsceneDialog::Merge: return 2;
    default: return 0;
  }
}

namespace {

TirselGroupBoxLayout* groupLayout(QGroupBox* group) {
  auto* layout = new TirselGroupBoxLayout(group);
  layout->setContentsMargins(10, 35, 10, 10);
  layout->setSpacing(8);
  return layout;
}

}  // namespace

TirselImportKLsceneDialog::TirselImportKLsceneDialog(QWidget* parent, AppProps* props, bool dragDropImport)
    : TirselDarkDialog(parent) {
  setWindowTitle(dragDropImport ? tr("Open or merge scene?") : tr("Import scene?"));
  auto* grid = new QGridLayout(this);
  grid->setSpacing(8);

  auto* question = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(QIcon(QStringLiteral(":/res/icons/message_question_icon.svg")).pixmap(32, 32));
  auto* description = new QLabel(
      dragDropImport
          ? tr("Press <b>Open</b> to discard the current scene<br/>and open the dropped scene. Press <b>Place</b> "
               "to<br/>merge the dropped scene at the drop position.<br/>Press <b>Merge</b> to include the dropped "
               "scene at<br/>the origin of the current scene.")
          : tr("Press <b>Import</b> to include the dropped scene at<br/>the origin of the current scene."));
  description->setObjectName(QStringLiteral("descriptionText"));
  description->setTextFormat(Qt::RichText);
  question->addWidget(icon);
  question->addWidget(description);
  grid->addLayout(question, 0, 0, 1, 4);

  auto* filtering = new QGroupBox(dragDropImport ? tr("Merge/Place filtering") : tr("Import filtering"));
  TirselGroupBoxLayout* filters = groupLayout(filtering);
  // The getter and setter come in as member pointers, so one helper serves each setting. `props`
  // is also the connection's context object, which ends the connection if the settings go away
  // before the box.
  const auto filterBox = [props](const QString& caption, bool (AppProps::*get)() const,
                                 void (AppProps::*set)(bool)) {
    auto* box = new QCheckBox(caption);
    box->setChecked((props->*get)());
    // The user's click goes to the setting at once; the dialog's own ticks
    // do not.
    QObject::connect(box, &QCheckBox::clicked, props, [props, set](bool on) { (props->*set)(on); });
    return box;
  };
  QCheckBox* cameras = filterBox(tr("Cameras"), &AppProps::importCameras, &AppProps::setImportCameras);
  QCheckBox* geometry = filterBox(tr("Geometry"), &AppProps::importGeometry, &AppProps::setImportGeometry);
  QCheckBox* lights = filterBox(tr("Lights"), &AppProps::importLights, &AppProps::setImportLights);
  QCheckBox* materials = filterBox(tr("Materials"), &AppProps::importMaterials, &AppProps::setImportMaterials);
  // Geometry brings its materials: ticked, Materials is ticked and locked
  // (without writing the setting).
  connect(geometry, &QCheckBox::clicked, materials, [materials](bool on) {
    if (on) materials->setChecked(true);
    // Unticking Geometry only unlocks Materials; its tick stays as it was.
    materials->setEnabled(!on);
  });
  filters->addWidget(cameras, 0, 0);
  filters->addWidget(geometry, 0, 1);
  filters->addWidget(lights, 1, 0);
  filters->addWidget(materials, 1, 1);
  grid->addWidget(filtering, 1, 0, 1, 4);

  auto* options = new QGroupBox(tr("Scene options"));
  groupLayout(options)->addWidget(filterBox(tr("Loop animation"), &AppProps::importWithLoopedAnimation,
                                            &AppProps::setImportWithLoopedAnimation),
                                  0, 0);
  grid->addWidget(options, 2, 0, 1, 4);

  auto* doNotAsk = new QCheckBox(tr("Do not ask again"));
  // The import form has its two buttons in this same row, in columns 2 and 3, so the box may span
  // only two columns there.
  grid->addWidget(doNotAsk, 3, 0, 1, dragDropImport ? 4 : 2);

  // `choice` is set before `accept()`, so it is already valid when the run ends. The lasting
  // setting is written here and not on Cancel, so a ticked box has no effect on a cancelled
  // dialog.
  const auto answerButton = [this, props, doNotAsk](const QString& caption, int answer) {
    auto* button = new QPushButton(caption);
    button->setObjectName(QStringLiteral("primaryButton"));
    connect(button, &QPushButton::clicked, this, [this, props, doNotAsk, answer] {
      choice = answer;
      if (doNotAsk->isChecked()) props->setDropBehavior(storedDropBehavior(answer));
      accept();
    });
    return button;
  };
  auto* cancel = new QPushButton(tr("Cancel"));
  cancel->setObjectName(QStringLiteral("secondaryButton"));
  connect(cancel, &QPushButton::clicked, this, [this] {
    choice = Cancelled;
    reject();
  });
  if (dragDropImport) {
    grid->addWidget(answerButton(tr("Open"), Open), 4, 0);
    grid->addWidget(answerButton(tr("Place"), Place), 4, 1);
    grid->addWidget(answerButton(tr("Merge"), Merge), 4, 2);
    grid->addWidget(cancel, 4, 3);
  } else {
    // Import is answered as Merge, so with "Do not ask again" ticked it stores 2, just as the
    // Merge button does.
    grid->addWidget(answerButton(tr("Import"), Merge), 3, 2);
    grid->addWidget(cancel, 3, 3);
  }
}
