#include "gui/main_window/window_captures.h"

#include <QMainWindow>
#include <QAction>
#include <QFileInfo>

#include "gui/animation_bar.h"
#include "gui/log/capture_messages.h"
#include "gui/dialogs/render/render_progress_dialog.h"
#include "gui/dialogs/render/video_start_dialog.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/status/status_banner.h"
#include "gui/panels/main_window_panels.h"
#include "gui/widgets/render/viewport_widget.h"
#include "gui/main_window/window_dialogs.h"
#include "gui/main_window/window_host.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/denoiser_choices.h"

namespace {

// Output-format codes of the render setup dialog.
constexpr int kMp4Container = 2;
constexpr int kMatroskaContainer = 4;

}  // namespace

WindowCaptures::WindowCaptures(WindowShell& window_, WindowHost& host_, AppProps& props_)
    : WindowArea(window_, host_, props_) {
  recordCamera = new QAction(QIcon(QStringLiteral(":/res/icons/record.svg")),
                             QCoreApplication::translate("TirselMainWindow", "&Record Camera Movement"), &window.widget());
  recordCamera->setCheckable(true);
  recordCamera->setProperty(kIconPathProperty, QStringLiteral(":/res/icons/record.svg"));
}

void WindowCaptures::toggleRecordCamera() {
  recordCamera->setChecked(!recordCamera->isChecked());
  onRecord_internal(recordCamera->isChecked());
}

void WindowCaptures::onRecord_internal(bool checked) {
  window.updateStatusBanner(StatusBanner::CameraRecording, checked);
  host.onRecordWalkthrough(checked);
  if (checked)
    window.showStatusMessage(windowText("Recording camera..."), 0);
  else
    window.showStatusMessage(windowText("Stopped. Camera recording saved."), kResultMessageMs);
}

void WindowCaptures::toggleQuickRecord(bool stopOnly) {
  const bool record = !stopOnly && !quickRecord->isChecked();
  quickRecord->setChecked(record);
  if (record)
    onRecordVideo(QString(), true);
  else
    onStopVideo();
}

void WindowCaptures::onQuickRecordVideo(bool checked) {
  if (checked)
    onRecordVideo(QString(), true);
  else
    onStopVideo();
}

void WindowCaptures::onRecordVideo(const QString& fileName, bool generateName) {
  window.updateStatusBanner(StatusBanner::ViewportCapture, true);
  quickRecord->setText(windowText("Stop Recording Viewport"));
  quickRecord->setChecked(true);
  window.showStatusMessage(windowText("Started capturing viewport"), kResultMessageMs);
  host.startEncoding(false, fileName, generateName);
}

void WindowCaptures::onStopVideo() {
  window.updateStatusBanner(StatusBanner::ViewportCapture, false);
  quickRecord->setText(windowText("Quick Record Viewport"));
  // The file is named while the capture still writes it.
  const QString file = host.videoCaptureFile();
  window.showStatusMessage(file.isEmpty() ? windowText("Stopped capturing viewport")
                                   : windowText("Stopped capturing viewport, saved to %1").arg(file),
                    kResultMessageMs);
  host.endEncoding();
}

void WindowCaptures::showCaptureEnd(const CaptureEndTexts& texts) {
  if (texts.lastRender && window.windowDialogs()) window.windowDialogs()->setLastRenderText(*texts.lastRender);
  if (texts.message.isEmpty()) return;
  window.showStatusMessage(texts.message, kResultMessageMs);
  kldx::logInfo("%s", texts.message.toUtf8().constData());
}

void WindowCaptures::endSnapshot(const QString& fileName, float secondsElapsedRender, float secondsElapsedWrite,
                                   int frameNumber, int totalFrames, bool aborted) {
  showCaptureEnd(
      snapshotEndTexts(fileName, secondsElapsedRender, secondsElapsedWrite, frameNumber, totalFrames, aborted));
  if (totalFrames < 2) {
    window.updateStatusBanner(StatusBanner::HqRendering, false);
    if (renderProgress && renderProgress->isVisible()) renderProgress->accept();
  }
}

void WindowCaptures::endSequence(float secondsElapsed, int frameNumber, int totalFrames, bool aborted) {
  showCaptureEnd(sequenceEndTexts(secondsElapsed, frameNumber, totalFrames, aborted));
  window.updateStatusBanner(StatusBanner::HqRendering, false);
  if (renderProgress && renderProgress->isVisible()) renderProgress->accept();
}

QString WindowCaptures::chooseVideoSaveFile(int container) {
  const QString folder = window.dialogLocations().saveVideo.isEmpty() ? window.sceneFolder() : window.dialogLocations().saveVideo;
  QString filter = windowText("MP4 (*.mp4);;Matroska (*.mkv)");
  if (container == kMp4Container) filter = windowText("MP4 (*.mp4)");
  if (container == kMatroskaContainer) filter = windowText("Matroska (*.mkv)");
  QString kind;
  QString chosen = window.fileDialogs().saveFileName(&window.widget(), windowText("Save Video"), folder, filter, &kind);
  if (chosen.isEmpty()) return chosen;
  window.dialogLocations().saveVideo = QFileInfo(chosen).absolutePath();
  // The file's extension chooses the container it is written in: a name
  // without one takes the kind chosen in the dialog (MP4 unless Matroska).
  const QString suffix = QFileInfo(chosen).suffix().toLower();
  if (suffix != QLatin1String("mp4") && suffix != QLatin1String("mkv"))
    chosen += kind.contains(QLatin1String("*.mkv")) || container == kMatroskaContainer ? QStringLiteral(".mkv")
                                                                                         : QStringLiteral(".mp4");
  return chosen;
}

void WindowCaptures::onRecordAnimPreviz() {
  const int denoiser = props.denoiserChoice();
  // The previz video works only with the DLSS denoisers.
  if (!kldx::isDlssDenoiser(denoiser)) {
    window.ask(QMessageBox::Critical, windowText("Incompatible settings"),
        windowText("This feature only works with the DLSS denoiser."), QMessageBox::Ok);
    return;
  }
  const AnimationPlayback* animation = host.mainAnimation();
  if (animation == nullptr || animation->frameCount() <= 1) {
    window.ask(QMessageBox::Critical, windowText("No animation"),
        windowText("The active animation is empty, nothing to record."), QMessageBox::Ok);
    return;
  }
  if (host.dynamicTexturesEnabled() &&
      window.ask(QMessageBox::Warning, windowText("Incompatible settings"),
          windowText("This feature requires that the \"dynamic textures\" option\nin [Render Settings >> Advanced >> "
                     "Textures] is disabled.\n\nDo you want to disable the option now and continue with the "
                     "recording?"),
          QMessageBox::Yes | QMessageBox::Cancel) != QMessageBox::Yes)
    return;
  window.updateStatusBanner(StatusBanner::ViewportCapture, true);
  window.showStatusMessage(windowText("Recording previz video..."), kResultMessageMs);
  host.onStartAnimPreviz(QString(), true);
}




void WindowCaptures::onVideoStartRecording() {
  // A cancelled dialog records nothing: an empty name would only start a
  // capture that fails to write.
  const QString fileName = chooseVideoSaveFile(kMp4Container | kMatroskaContainer);
  if (!fileName.isEmpty()) onRecordVideo(fileName, false);
}

void WindowCaptures::beginSnapshotSequence(int numFrames) {
  if (!renderProgress) {
    TirselRenderProgressDialog::Controls controls;
    controls.abort = [this] { host.onFileAbortSnapshot(); };
    controls.abortAndSave = [this] { host.onFileAbortSnapshotAndSave(); };
    controls.pause = [this](bool pausing) { window.setPaused(pausing ? 1u : 0u); };
    renderProgress = new TirselRenderProgressDialog(std::move(controls), props.consoleStatusEnabled(), &window.widget());
  }
  renderProgress->begin(numFrames);
  window.updateStatusBanner(StatusBanner::HqRendering, true);
}

void WindowCaptures::updateSnapshotProgress(int frame, int samples, int maxSamples) {
  if (renderProgress) renderProgress->updateSnapshotProgress(frame, samples, maxSamples);
}

void WindowCaptures::createVideoActions(QAction* recordVideo, QAction* quick) {
  quickRecord = quick;
  videoStart = new TirselVideoStartDialog(&props, &window.widget());
  connect(recordVideo, &QAction::triggered, this, [this] {
    const QWidget* shown = window.viewport();
    videoStart->prepare(host.audioCaptureAvailable(), shown ? shown->width() : 0, shown ? shown->height() : 0,
                        quickRecord->shortcut().toString(QKeySequence::NativeText));
    videoStart->open();
  });
  // The recording goes where the user chooses; a cancelled chooser
  // records nothing.
  connect(videoStart, &TirselVideoStartDialog::startRecording, this, &WindowCaptures::onVideoStartRecording);
}

QAction* WindowCaptures::createPrevizAction() {
  recordPreviz = new QAction(windowText("Record Animation Previz Video..."), &window.widget());
  return recordPreviz;
}

void WindowCaptures::connectActions() {
  connect(recordCamera, &QAction::triggered, this, &WindowCaptures::onRecord_internal);
  connect(quickRecord, &QAction::triggered, this, &WindowCaptures::onQuickRecordVideo);
  connect(recordPreviz, &QAction::triggered, this, &WindowCaptures::onRecordAnimPreviz);
}
