/*
 * Lets the user set the frame rate and microphone use for a viewport recording, then signals that
 * it should begin. The constructor builds the controls once, and prepare has to run before each
 * showing to load the stored settings and the current resolution. Start writes the choices back to
 * the shared application properties and emits startRecording, while Cancel only hides the dialog,
 * so its edits are replaced at the next prepare.
 */
#include "gui/dialogs/render/video_start_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>

#include "gui/widgets/layout/group_box.h"
#include "props/app_props.h"

TirselVideoStartDialog::TirselVideoStartDialog(AppProps* props_, QWidget* parent)
    : TirselDarkDialog(parent), props(props_) {
  setWindowTitle(tr("Viewport Video Capture"));
  auto* group = new QGroupBox(tr("Capture settings"));
  auto* groupGrid = new TirselGroupBoxLayout(group);
  groupGrid->setContentsMargins(10, 35, 10, 10);
  // The controls are created without a parent; adding them to a layout gives them one, and Qt then
  // deletes them along with the dialog.
  resolutionLabel = new QLabel;
  frameRateBox = new TirselIntSpinBox;
  frameRateBox->setMinimumWidth(60);
  frameRateBox->setRange(1, 120);
  frameRateBox->setSingleStep(1);
  microphoneBox = new QCheckBox(tr("Capture Microphone"));
  groupGrid->addWidget(resolutionLabel, 0, 0, 1, 2);
  groupGrid->addWidget(new QLabel(tr("Frame Rate")), 2, 0);
  groupGrid->addWidget(frameRateBox, 2, 1);
  groupGrid->addWidget(microphoneBox, 4, 0, 1, 2);

  stopHintLabel = new QLabel;
  stopHintLabel->setObjectName(QStringLiteral("descriptionText"));
  stopHintLabel->setWordWrap(true);
  startButton = new QPushButton(tr("Start"));
  startButton->setObjectName(QStringLiteral("primaryButton"));
  startButton->setDefault(true);
  cancelButton = new QPushButton(tr("Cancel"));
  cancelButton->setObjectName(QStringLiteral("secondaryButton"));

  auto* grid = new QGridLayout(this);
  grid->setSpacing(10);
  // These two empty items make both columns ask for extra width, so Start and Cancel share the
  // row.
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored), 0, 0);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored), 0, 1);
  grid->addWidget(stopHintLabel, 1, 0, 1, 2);
  grid->addWidget(group, 2, 0, 1, 2);
  grid->addWidget(startButton, 3, 0);
  grid->addWidget(cancelButton, 3, 1);

  connect(startButton, &QPushButton::clicked, this, &TirselVideoStartDialog::onStart);
  connect(cancelButton, &QPushButton::clicked, this, &QWidget::hide);
}

void TirselVideoStartDialog::prepare(bool microphoneAvailable, int width, int height, const QString& stopShortcut) {
  resolutionLabel->setText(tr("Capture resolution is ") + QStringLiteral("%1x%2").arg(width).arg(height));
  stopHintLabel->setText(tr("You can stop recording from the Tools menu or by pressing ") + stopShortcut);
  if (frameRateBox->value() != props->captureVideoFramerate()) {
    // Signals are blocked while the stored value is loaded, so that listeners do not take it for
    // an edit by the user.
    const QSignalBlocker quiet(frameRateBox);
    frameRateBox->setValue(props->captureVideoFramerate());
  }
  if (microphoneBox->isChecked() != props->captureAudio()) {
    const QSignalBlocker quiet(microphoneBox);
    microphoneBox->setChecked(props->captureAudio());
  }
  // This has to follow the loading above, which may have checked the box. Without a microphone it
  // ends up disabled and unchecked, and Start then stores audio capture as off.
  microphoneBox->setEnabled(microphoneAvailable);
  if (!microphoneAvailable) microphoneBox->setChecked(false);
}

void TirselVideoStartDialog::onStart() {
  // The properties are written before the signal goes out, so a directly connected slot already
  // reads the new values.
  props->setCaptureVideoFramerate(frameRateBox->value());
  props->setCaptureAudio(microphoneBox->isChecked());
  hide();
  Q_EMIT startRecording();
}
