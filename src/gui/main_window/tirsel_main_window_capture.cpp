// The window's side of captures: the camera path, the quick viewport
// video, the ends of offline renders and the video save dialog.

#include <QAction>
#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QFileInfo>

#include "gui/animation_bar.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/log/capture_messages.h"
#include "gui/dialogs/render/render_progress_dialog.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/status/status_banner.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/main_window/window_dialogs.h"
#include "gui/main_window/window_host.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/denoiser_choices.h"

namespace {

// Output-format codes of the render setup dialog.
constexpr int kMp4Container = 2;
// The two codes are separate bits, so both can be passed at once as 2 | 4 = 6.
constexpr int kMatroskaContainer = 4;
// The pause flag of an offline render or its set-up.
constexpr int kOfflineRenderPause = 8;

}  // namespace

// Flips the action first and then passes on its new state, so the check mark and the recording
// agree.
void TirselMainWindow::toggleRecordCamera() {
  recordCamera->setChecked(!recordCamera->isChecked());
  onRecord_internal(recordCamera->isChecked());
}

void TirselMainWindow::onRecord_internal(bool checked) {
  updateStatusBanner(StatusBanner::CameraRecording, checked);
  host.onRecordWalkthrough(checked);
  if (checked)
    showStatusMessage(windowText("Recording camera..."), 0);
  else
    showStatusMessage(windowText("Stopped. Camera recording saved."), kResultMessageMs);
}

// Works out the new state itself: unchecked starts a capture, checked stops it. With stopOnly the
// result is a stop in either case.
void TirselMainWindow::toggleQuickRecord(bool stopOnly) {
  const bool record = !stopOnly && !quickRecord->isChecked();
  quickRecord->setChecked(record);
  if (record)
    onRecordVideo(QString(), true);
  else
    onStopVideo();
}

// Takes the state as given and leaves the action's check mark to the code it calls, unlike
// toggleQuickRecord, which sets it first.
void TirselMainWindow::onQuickRecordVideo(bool checked) {
  if (checked)
    onRecordVideo(QString(), true);
  else
    onStopVideo();
}

// Shared by the quick recording, which passes an empty name and has one generated, and by
// onVideoStartRecording, which passes the chosen file.
void TirselMainWindow::onRecordVideo(const QString& fileName, bool generateName) {
  updateStatusBanner(StatusBanner::ViewportCapture, true);
  quickRecord->setText(windowText("Stop Recording Viewport"));
  // Also marks the action for a capture started with a chosen file, so that the next
  // toggleQuickRecord stops that capture instead of starting another.
  quickRecord->setChecked(true);
  showStatusMessage(windowText("Started capturing viewport"), kResultMessageMs);
  host.startEncoding(false, fileName, generateName);
}

void TirselMainWindow::onStopVideo() {
  updateStatusBanner(StatusBanner::ViewportCapture, false);
  quickRecord->setText(windowText("Quick Record Viewport"));
  // The file is named while the capture still writes it.
  const QString file = host.videoCaptureFile();
  showStatusMessage(file.isEmpty() ? windowText("Stopped capturing viewport")
                                   : windowText("Stopped capturing viewport, saved to %1").arg(file),
                    kResultMessageMs);
  // Comes last because the file name for the message has to be fetched before the encoding ends.
  host.endEncoding();
}

// Updates the last render text even when there is no message; an empty message then skips both the
// status bar and the log.
void TirselMainWindow::showCaptureEnd(const CaptureEndTexts& texts) {
  if (texts.lastRender && namedDialogs) namedDialogs->setLastRenderText(*texts.lastRender);
  if (texts.message.isEmpty()) return;
  showStatusMessage(texts.message, kResultMessageMs);
  // The text goes in as an argument to "%s", so a percent sign in a file name is not taken for a
  // format code.
  kldx::logInfo("%s", texts.message.toUtf8().constData());
}

void TirselMainWindow::endSnapshot(const QString& fileName, float secondsElapsedRender, float secondsElapsedWrite,
                                   int frameNumber, int totalFrames, bool aborted) {
  showCaptureEnd(
      snapshotEndTexts(fileName, secondsElapsedRender, secondsElapsedWrite, frameNumber, totalFrames, aborted));
  // A single image ends the whole render here. For a sequence of, say, 120 frames this runs with
  // totalFrames 120 and leaves the banner and progress dialog for endSequence to close.
  if (totalFrames < 2) {
    updateStatusBanner(StatusBanner::HqRendering, false);
    if (renderProgress && renderProgress->isVisible()) renderProgress->accept();
  }
}

// Clears the banner and closes a visible progress dialog whatever the frame count, and also after
// an abort, which affects only the texts.
void TirselMainWindow::endSequence(float secondsElapsed, int frameNumber, int totalFrames, bool aborted) {
  showCaptureEnd(sequenceEndTexts(secondsElapsed, frameNumber, totalFrames, aborted));
  updateStatusBanner(StatusBanner::HqRendering, false);
  if (renderProgress && renderProgress->isVisible()) renderProgress->accept();
}

// Returns the chosen path, or an empty string on cancel, in which case the remembered folder stays
// as it was.
QString TirselMainWindow::chooseVideoSaveFile(int container) {
  const QString folder = folders.saveVideo.isEmpty() ? sceneFolder() : folders.saveVideo;
  QString filter = windowText("MP4 (*.mp4);;Matroska (*.mkv)");
  // Code 2 offers MP4 alone and code 4 Matroska alone. Any other value, such as 6 for both,
  // matches neither test and keeps the two-part filter.
  if (container == kMp4Container) filter = windowText("MP4 (*.mp4)");
  if (container == kMatroskaContainer) filter = windowText("Matroska (*.mkv)");
  QString kind;
  QString chosen = files->saveFileName(this, windowText("Save Video"), folder, filter, &kind);
  if (chosen.isEmpty()) return chosen;
  folders.saveVideo = QFileInfo(chosen).absolutePath();
  // The file's extension chooses the container it is written in: a name
  // without one takes the kind chosen in the dialog (MP4 unless Matroska).
  const QString suffix = QFileInfo(chosen).suffix().toLower();
  // An unknown extension is kept and added to, not replaced: "clip.avi" becomes "clip.avi.mp4",
  // and "take.1" becomes "take.1.mp4". "clip.MKV" passes unchanged because the comparison uses
  // lower case.
  if (suffix != QLatin1String("mp4") && suffix != QLatin1String("mkv"))
    chosen += kind.contains(QLatin1String("*.mkv")) || container == kMatroskaContainer ? QStringLiteral(".mkv")
                                                                                         : QStringLiteral(".mp4");
  return chosen;
}

// Runs through its conditions before touching the banner or the host, so a refused recording
// leaves no trace in the window.
void TirselMainWindow::onRecordAnimPreviz() {
  const int denoiser = props.denoiserChoice();
  // The previz video works only with the DLSS denoisers.
  if (!kldx::isDlssDenoiser(denoiser)) {
    ask(QMessageBox::Critical, windowText("Incompatible settings"),
        windowText("This feature only works with the DLSS denoiser."), QMessageBox::Ok);
    return;
  }
  const AnimationPlayback* animation = host.mainAnimation();
  // One frame counts as empty too, since a single picture has no motion to record.
  if (animation == nullptr || animation->frameCount() <= 1) {
    ask(QMessageBox::Critical, windowText("No animation"),
        windowText("The active animation is empty, nothing to record."), QMessageBox::Ok);
    return;
  }
  // The question appears only while dynamic textures are on, and any answer but Yes ends the
  // method.
  if (host.dynamicTexturesEnabled() &&
      ask(QMessageBox::Warning, windowText("Incompatible settings"),
          windowText("This feature requires that the \"dynamic textures\" option\nin [Render Settings >> Advanced >> "
                     "Textures] is disabled.\n\nDo you want to disable the option now and continue with the "
                     "recording?"),
          QMessageBox::Yes | QMessageBox::Cancel) != QMessageBox::Yes)
    return;
  updateStatusBanner(StatusBanner::ViewportCapture, true);
  showStatusMessage(windowText("Recording previz video..."), kResultMessageMs);
  host.onStartAnimPreviz(QString(), true);
}

void TirselMainWindow::onToggleAnimEditor(bool checked) {
  if (animationBar) animationBar->showEditorPanels(checked);
  if (timelineEditor) timelineEditor->setExpanded(checked);
}

void TirselMainWindow::syncAnimationControls(bool playing) {
  if (const AnimationPlayback* animation = host.mainAnimation(); animationBar != nullptr && animation != nullptr) {
    if (QDoubleSpinBox* speed = animationBar->speedBox(); speed->value() != animation->speed()) {
      const QSignalBlocker blocked(speed);
      speed->setValue(animation->speed());
    }
    if (animation->looping() != animationBar->loopAction()->isChecked())
      animationBar->loopAction()->setChecked(animation->looping());
    if (playing != animationBar->playAction()->isChecked()) animationBar->playAction()->setChecked(playing);
  }
  QAction* collision = panelParts.render.collision;
  if (collision == nullptr) return;
  if (playing && collision->isChecked()) setCamCollisions(false, true);
  collision->setEnabled(!playing);
}

// Clears the offline render bit alone, so other reasons to pause stay in force: flags 9 (8 + 1)
// become 1, and flags 1 stay 1.
void TirselMainWindow::onRenderStartCancelled() {
  setPaused(static_cast<unsigned>(host.currentPauseFlags() & ~kOfflineRenderPause));
}

void TirselMainWindow::onVideoStartRecording() {
  // A cancelled dialog records nothing: an empty name would only start a
  // capture that fails to write.
  const QString fileName = chooseVideoSaveFile(kMp4Container | kMatroskaContainer);
  if (!fileName.isEmpty()) onRecordVideo(fileName, false);
}
