// The window's own dialogs around rendering: the offline render's progress
// and the start of a viewport video recording.
#include <QAction>

#include "gui/dialogs/render/render_progress_dialog.h"
#include "gui/panels/status/status_banner.h"
#include "gui/dialogs/render/video_start_dialog.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/widgets/render/viewport_widget.h"
#include "gui/main_window/window_host.h"
#include "props/app_props.h"

// Shows the progress of an offline render and prepares the dialog that starts a viewport
// recording. The progress dialog is created on the first sequence and reused by later ones through
// begin; progress reported before that is dropped. Its buttons lead back to the host, or to the
// window's own setPaused, so pausing there also updates the pause action.
void TirselMainWindow::beginSnapshotSequence(int numFrames) {
  if (!renderProgress) {
    TirselRenderProgressDialog::Controls controls;
    controls.abort = [this] { host.onFileAbortSnapshot(); };
    controls.abortAndSave = [this] { host.onFileAbortSnapshotAndSave(); };
    controls.pause = [this](bool pausing) { setPaused(pausing ? 1u : 0u); };
    renderProgress = new TirselRenderProgressDialog(std::move(controls), props.consoleStatusEnabled(), this);
  }
  renderProgress->begin(numFrames);
  updateStatusBanner(StatusBanner::HqRendering, true);
}

void TirselMainWindow::updateSnapshotProgress(int frame, int samples, int maxSamples) {
  if (renderProgress) renderProgress->updateSnapshotProgress(frame, samples, maxSamples);
}

void TirselMainWindow::createVideoCapture(QAction* recordVideo) {
  videoStart = new TirselVideoStartDialog(&props, this);
  // The viewport's size and the quick-record shortcut are read on each trigger, so the dialog
  // shows the values of that moment. Without a viewport the size is given as 0 x 0.
  connect(recordVideo, &QAction::triggered, this, [this] {
    const QWidget* shown = viewport();
    videoStart->prepare(host.audioCaptureAvailable(), shown ? shown->width() : 0, shown ? shown->height() : 0,
                        quickRecord->shortcut().toString(QKeySequence::NativeText));
    videoStart->open();
  });
  // The recording goes where the user chooses; a cancelled chooser
  // records nothing.
  connect(videoStart, &TirselVideoStartDialog::startRecording, this, &TirselMainWindow::onVideoStartRecording);
}
