#pragma once
// The start of a viewport video recording: the capture resolution, how to
// stop, the frame rate and whether the microphone records too; Start keeps
// both choices in the application settings and starts.

#include "gui/widgets/windows/dark_dialog.h"
#include "gui/widgets/values/spin_box.h"

class AppProps;
class QCheckBox;
class QLabel;
class QPushButton;

class TirselVideoStartDialog : public TirselDarkDialog {
  Q_OBJECT
 public:
  TirselVideoStartDialog(AppProps* props, QWidget* parent);

  // Before each opening: the viewport's size, the stop key's text and
  // whether a capture device can record sound.
  void prepare(bool microphoneAvailable, int width, int height, const QString& stopShortcut);

  QLabel* resolutionLabel = nullptr;
  TirselIntSpinBox* frameRateBox = nullptr;
  QCheckBox* microphoneBox = nullptr;
  QLabel* stopHintLabel = nullptr;
  QPushButton* startButton = nullptr;
  QPushButton* cancelButton = nullptr;

 Q_SIGNALS:
  void startRecording();

 public Q_SLOTS:
  void onStart();

 private:
  AppProps* props;
};
