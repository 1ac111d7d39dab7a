#pragma once
// The progress of a high-quality offline render started from the viewport:
// the current frame's and the whole job's bars, elapsed and remaining time,
// Pause/Resume, "Stop and save" (snapshots) and Abort; with console status
// on, the job's percentage on standard output too.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "gui/dialogs/render/render_job_progress.h"
#include "gui/widgets/windows/dark_dialog.h"
#include "kutils/system/precise_timer.h"

class QLabel;
class QPushButton;
class TirselProgressBar;

// "HH:mm:ss", with "<days>:" in front from one day on.
QString formatElapsedTime(int64_t ms);

class TirselRenderProgressDialog : public TirselDarkDialog {
  Q_OBJECT
 public:
  // What the buttons ask of the application and the window.
  struct Controls {
    std::function<void()> abort;
    std::function<void()> abortAndSave;
    // The window's pause (true) or resume (false) of rendering.
    std::function<void(bool)> pause;
  };
  TirselRenderProgressDialog(Controls controls, bool consoleStatus, QWidget* parent);

  // A new job of `numFrames` frames (1: a snapshot); opens the window.
  void begin(int numFrames);
  // Frame `frame` (from 1) has `samples` of `maxSamples` done.
  void updateSnapshotProgress(int frame, int samples, int maxSamples);

  QLabel* frameLabel = nullptr;
  QLabel* totalLabel = nullptr;
  QLabel* elapsedLabel = nullptr;
  QLabel* remainingLabel = nullptr;
  TirselProgressBar* frameBar = nullptr;
  TirselProgressBar* totalBar = nullptr;
  QPushButton* pauseButton = nullptr;
  QPushButton* stopAndSaveButton = nullptr;
  QPushButton* abortButton = nullptr;

  int64_t elapsed() const { return elapsedMs; }
  // The monotonic clock in milliseconds that the times are measured on
  // (the stopwatch's unless a test sets another).
  std::function<int64_t()> clockMs;

 public Q_SLOTS:
  void onPause();

 private:
  Controls controls;
  RenderJobProgress progress;
  int64_t elapsedMs = 0;
  int64_t lastRefreshMs = 0;
  // Time since the last look at the clock, which this look becomes; a lap
  // forgets the time since then.
  int64_t sinceLastQuery();
  void lap();

  std::shared_ptr<KUtils::PreciseTimer> stopwatch;
  int64_t lastQueryMs = 0;
};
