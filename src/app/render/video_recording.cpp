// Video recording of the viewport and the animation preview: the file name,
// the output location's probe, the rate, size and sound of a recording, HDR
// output switched off while it runs, the frames each rendered frame adds,
// and the preview played frame by frame from the scene animation's start.
#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>

#include <utility>

#include "app/render/video_presented_encoding.h"
#include "app/tirsel_app.h"
#include "gui/panels/status_banner.h"
#include "gui/tirsel_main_window.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "undo/property_change_actions.h"

namespace {

// The frame rate an animation has unless it says otherwise.
constexpr double kDefaultAnimationFrameRate = 24.0;
constexpr int kPrevizMessageMs = 10000;

}  // namespace

VideoEncoding& TirselApp::videoEncoding() {
  if (!videoEncoder) {
    videoEncoder = std::make_unique<PresentedVideoEncoding>([this] { return presenter.get(); });
  }
  return *videoEncoder;
}

void TirselApp::setHdrOutputOption(bool on) {
  kldx::PropertyList* options = postProcessingOptions();
  if (kldx::Property* hdr = options ? options->find("hdr_on") : nullptr) hdr->setValue(kldx::Variant(on));
}

double TirselApp::previewFrameRate() const {
  const std::optional<std::pair<int, int>> frames = renderer->animationFrameRange();
  const std::optional<std::pair<double, double>> seconds = renderer->animationTimeRange();
  if (frames && seconds && seconds->second > seconds->first && frames->second > frames->first)
    return (frames->second - frames->first) / (seconds->second - seconds->first);
  return kDefaultAnimationFrameRate;
}

bool TirselApp::startVideoEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename) {
  QString name = fileName;
  if (generateFilename) {
    // Next to the scene file, or in the current folder without a scene.
    QString base = sceneProperties->filenameScene();
    if (base.endsWith(QStringLiteral(".klscene"), Qt::CaseInsensitive)) base.chop(8);
    if (base.isEmpty()) base = QStringLiteral("Pellorn");
    name = base + QDateTime::currentDateTime().toString(QStringLiteral("_yy-MM-dd_HH-mm-ss-zzz")) +
           QStringLiteral(".mp4");
  }
  // The window's record controls go back to their resting state.
  const auto restoreRecordControls = [this] {
    if (!mainWindow) return;
    if (QAction* record = mainWindow->quickRecordAction()) record->setChecked(false);
    mainWindow->onStopVideo();
  };
  // The encoder writes the file later: a location it cannot write is
  // found out now, leaving an empty file behind otherwise.
  if (QFile probe(name); !probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    restoreRecordControls();
    showCriticalError(tr("Can't write to file location"), tr("Video Encoding Error"));
    return false;
  }

  const bool sequence = sequenceRunning();
  captureDisabledHdr = false;
  bool audio = false;
  double rate = 0.0;
  if (sequence) {
    rate = static_cast<double>(props->sequenceFPS()) * 1000.0;
  } else {
    kldx::PropertyList* options = postProcessingOptions();
    if (const kldx::Property* hdr = options ? options->find("hdr_on") : nullptr; hdr && hdr->value().asBool()) {
      setHdrOutputOption(false);
      captureDisabledHdr = true;
    }
    audio = props->captureAudio();
    rate = props->captureVideoFramerate() * 1000.0;
  }
  if (previzMode) rate = previewFrameRate() * 1000.0;
  const auto rateThousandths = static_cast<int>(rate);
  const bool offline = offlineJobRunning();
  const QSize size = !useEngineResolution ? QSize(0, 0) : offline ? props->snapshotRes() : interactiveResolution();

  kldx::logInfo("Starting video capture: %s", name.toUtf8().constData());
  VideoEncoding& encoder = videoEncoding();
  const bool started =
      encoder.startEncoding(name.toUtf8(), size.width(), size.height(), rateThousandths, audio, props->enableAV1());
  const QString error = encoder.encoderError();
  if (!error.isEmpty()) showCriticalError(error, tr("Video Encoding Error"));
  if (!started || !error.isEmpty()) {
    // Nothing was recorded: the probe's empty file goes, HDR output comes
    // back and the menu no longer offers to stop a recording.
    if (!encoder.isEncoding()) QFile::remove(name);
    if (captureDisabledHdr) {
      setHdrOutputOption(true);
      captureDisabledHdr = false;
    }
    restoreRecordControls();
    return false;
  }

  captureFileName = name;
  videoCaptureTimer.start();
  nextCaptureTime = 0;
  captureLateness = 0;
  // A rate of 0 has no interval: each rendered frame is one video frame.
  captureInterval = rateThousandths > 0 ? static_cast<int>(1'000'000'000LL / rateThousandths) : 0;
  if (props->telemetryEnabled()) {
    appTelemetry->usage().features().set_record_video(true);
    if (audio) appTelemetry->usage().features().set_record_audio(true);
  }
  return true;
}

void TirselApp::startEncoding(bool useEngineResolution, const QString& fileName, bool generateName) {
  startVideoEncoding(useEngineResolution, fileName, generateName);
}

void TirselApp::endEncoding() {
  if (videoEncoder && videoEncoder->isEncoding()) {
    // The intervals since the last encoded frame, which a slow last frame
    // spanned, take the last picture: the video lasts as long as the
    // recording did (a pause is not made up for).
    if (!sequenceRunning() && !previzMode && pauseFlags == 0 && renderer)
      captureVideoFrames(videoFramesToCapture(), false);
    kldx::logInfo("Ending video capture");
    videoEncoder->endEncoding();
  }
  // Also after an encoder failure ended the recording early: HDR output
  // comes back with its end.
  if (std::exchange(captureDisabledHdr, false)) setHdrOutputOption(true);
}

int TirselApp::videoFramesToCapture() {
  if (!videoEncoder || !videoEncoder->isEncoding()) return 0;
  if (sequenceRunning()) return offlineJob.samplesLeft == 1 ? 1 : 0;
  if (previzMode || captureInterval <= 0) return 1;
  // Fixed-rate pacing: as many frames as intervals have passed.
  const int64_t now = videoCaptureTimer.nsecsElapsed() / 1000;
  int count = 0;
  while (nextCaptureTime < now) {
    nextCaptureTime += captureInterval;
    ++count;
  }
  captureLateness = static_cast<int>(now - (nextCaptureTime - captureInterval));
  return count;
}

bool TirselApp::presentedCapture() const {
  return presenting() && videoEncoder && videoEncoder->encodesPresentedFrames();
}

void TirselApp::captureVideoFrames(int count, bool presented) {
  if (count <= 0 || !videoEncoder) return;
  // The presenter encoded the frame as it rendered it: no image to copy.
  if (!presented) videoEncoder->encodeFrame(renderer->finalImage(false), count);
  const QString error = videoEncoder->encoderError();
  if (error.isEmpty()) return;
  // The job ends before the message shows: the frames its dialog lets run
  // must not go on rendering and saving the sequence.
  if (offlineJobRunning())
    endOfflineRendering(false);
  showCriticalError(error, tr("Video Encoding Error"));
}

void TirselApp::onStartAnimPreviz(const QString& fileName, bool generateFilename) {
  kldx::PropertyList* options = rendererOptions();
  kldx::Property* dynamicTextures = options ? options->find("enable_dynamic_textures") : nullptr;
  if (dynamicTextures && dynamicTextures->value().asBool() && sceneStateModel) {
    // Streamed textures would differ from frame to frame: off, as one step.
    auto change = std::make_unique<CorePropsChangeAction>(*sceneStateModel);
    change->addChange(dynamicTextures, kldx::Variant(true), kldx::Variant(false),
                      sceneStateModel->subStatesManager().kindOfProperty(*dynamicTextures));
    change->updateName();
    change->redo();
    pushUndoAction(std::move(change), false);
  }
  previzClock.start();
  previzFrame = appTimeline->timelineFirstFrame();
  appTimeline->setTimelineFrame(previzFrame, true);
  previzMode = true;
  onToggleAnimation(true);
  // The preview plays also when its recording cannot start (which says
  // why); its end then reports no file.
  previzRecorded = startVideoEncoding(true, fileName, generateFilename);
  if (props->telemetryEnabled()) appTelemetry->usage().features().set_quick_previz(true);
}

void TirselApp::stepAnimationPreview() {
  if (!previzMode || !animationIsPlaying()) return;
  const int last = appTimeline->timelineLastFrame();
  if (previzFrame >= last) return onStopAnimPreviz();
  ++previzFrame;
  appTimeline->setTimelineFrame(previzFrame, previzFrame == last);
}

void TirselApp::onStopAnimPreviz() {
  if (!previzMode) return;
  const QString file = captureFileName;
  endEncoding();
  kldx::logInfo("Previz video generated in %.3f s", static_cast<double>(previzClock.elapsed()) * 0.001);
  // Cleared first: stopping playback ends a preview, which is this one.
  previzMode = false;
  if (animationIsPlaying()) onToggleAnimation(false);
  if (mainWindow) mainWindow->updateStatusBanner(StatusBanner::ViewportCapture, false);
  if (!std::exchange(previzRecorded, false)) return;
  if (mainWindow) mainWindow->showStatusMessage(tr("Previz animation video saved to scene folder."), kPrevizMessageMs);
  const UrlOpener& open = openUrl ? openUrl : UrlOpener(&QDesktopServices::openUrl);
  if (props->actionAfterPrevizSave() == 1) open(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
  if (props->actionAfterPrevizSave() == 2) open(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}
