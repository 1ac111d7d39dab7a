// Video recording of the viewport and the animation preview: the file name,
// the output location's probe, the rate, size and sound of a recording, HDR
// output switched off while it runs, the frames each rendered frame adds,
// and the preview played frame by frame from the scene animation's start.
#include "app/render/video/app_video.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <utility>

#include "app/render/offline/app_offline_frames.h"
#include "app/render/video/video_presented_encoding.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/tirsel_app.h"
#include "gui/panels/status/status_banner.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/scene_props.h"
#include "scene_states/program_scene_states.h"
#include "undo/property_change_actions.h"

namespace {

// The frame rate an animation has unless it says otherwise.
constexpr double kDefaultAnimationFrameRate = 24.0;
constexpr int kPrevizMessageMs = 10000;

}  // namespace

AppVideo::AppVideo(TirselApp& app_, Links links_) : app(app_), links(std::move(links_)) {}

AppVideo::~AppVideo() = default;

VideoEncoding& AppVideo::videoEncoding() {
  if (!videoEncoder) {
    videoEncoder = std::make_unique<PresentedVideoEncoding>([this] { return app.presentationRenderer(); });
  }
  return *videoEncoder;
}

void AppVideo::setHdrOutputOption(bool on) {
  kldx::PropertyList* options = app.postProcessingOptions();
  if (kldx::Property* hdr = options ? options->find("hdr_on") : nullptr) hdr->setValue(kldx::Variant(on));
}

double AppVideo::previewFrameRate() const {
  const ViewportRendering& renderer = *app.viewportRenderer();
  const std::optional<std::pair<int, int>> frames = renderer.animationFrameRange();
  const std::optional<std::pair<double, double>> seconds = renderer.animationTimeRange();
  if (frames && seconds && seconds->second > seconds->first && frames->second > frames->first)
    return (frames->second - frames->first) / (seconds->second - seconds->first);
  return kDefaultAnimationFrameRate;
}

bool AppVideo::startVideoEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename) {
  const AppProps& props = app.appProps();
  QString name = fileName;
  if (generateFilename) {
    // Next to the scene file, or in the current folder without a scene.
    QString base = app.sceneProps().filenameScene();
    if (base.endsWith(QStringLiteral(".klscene"), Qt::CaseInsensitive)) base.chop(8);
    if (base.isEmpty()) base = QStringLiteral("Pellorn");
    name = base + QDateTime::currentDateTime().toString(QStringLiteral("_yy-MM-dd_HH-mm-ss-zzz")) +
           QStringLiteral(".mp4");
  }
  // The window's record controls go back to their resting state.
  const auto restoreRecordControls = [this] {
    TirselMainWindow* mainWindow = app.window();
    if (!mainWindow) return;
    if (QAction* record = mainWindow->quickRecordAction()) record->setChecked(false);
    mainWindow->onStopVideo();
  };
  // The encoder writes the file later: a location it cannot write is
  // found out now, leaving an empty file behind otherwise.
  if (QFile probe(name); !probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    restoreRecordControls();
    app.showCriticalError(TirselApp::tr("Can't write to file location"), TirselApp::tr("Video Encoding Error"));
    return false;
  }

  const OfflineRenderTaskInfo& offlineJob = app.currentOfflineJob();
  const bool sequence = AppOfflineFrames::sequenceRunning(offlineJob);
  captureDisabledHdr = false;
  bool audio = false;
  double rate = 0.0;
  if (sequence) {
    rate = static_cast<double>(props.sequenceFPS()) * 1000.0;
  } else {
    kldx::PropertyList* options = app.postProcessingOptions();
    if (const kldx::Property* hdr = options ? options->find("hdr_on") : nullptr; hdr && hdr->value().asBool()) {
      setHdrOutputOption(false);
      captureDisabledHdr = true;
    }
    audio = props.captureAudio();
    rate = props.captureVideoFramerate() * 1000.0;
  }
  if (previzMode) rate = previewFrameRate() * 1000.0;
  const auto rateThousandths = static_cast<int>(rate);
  const bool offline = AppOfflineFrames::jobRunning(offlineJob);
  const QSize size = !useEngineResolution ? QSize(0, 0) : offline ? props.snapshotRes() : app.interactiveResolution();

  kldx::logInfo("Starting video capture: %s", name.toUtf8().constData());
  VideoEncoding& encoder = videoEncoding();
  const bool started =
      encoder.startEncoding(name.toUtf8(), size.width(), size.height(), rateThousandths, audio, props.enableAV1());
  const QString error = encoder.encoderError();
  if (!error.isEmpty()) app.showCriticalError(error, TirselApp::tr("Video Encoding Error"));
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
  if (props.telemetryEnabled()) {
    app.usageTelemetry().features().set_record_video(true);
    if (audio) app.usageTelemetry().features().set_record_audio(true);
  }
  return true;
}

void AppVideo::endEncoding() {
  if (videoEncoder && videoEncoder->isEncoding()) {
    // The intervals since the last encoded frame, which a slow last frame
    // spanned, take the last picture: the video lasts as long as the
    // recording did (a pause is not made up for).
    if (!AppOfflineFrames::sequenceRunning(app.currentOfflineJob()) && !previzMode && app.currentPauseFlags() == 0 &&
        app.viewportRenderer())
      captureVideoFrames(videoFramesToCapture(), false);
    kldx::logInfo("Ending video capture");
    videoEncoder->endEncoding();
  }
  // Also after an encoder failure ended the recording early: HDR output
  // comes back with its end.
  if (std::exchange(captureDisabledHdr, false)) setHdrOutputOption(true);
}

int AppVideo::videoFramesToCapture() {
  if (!videoEncoder || !videoEncoder->isEncoding()) return 0;
  const OfflineRenderTaskInfo& offlineJob = app.currentOfflineJob();
  if (AppOfflineFrames::sequenceRunning(offlineJob)) return offlineJob.samplesLeft == 1 ? 1 : 0;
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

void AppVideo::captureVideoFrames(int count, bool presented) {
  if (count <= 0 || !videoEncoder) return;
  // The presenter encoded the frame as it rendered it: no image to copy.
  if (!presented) videoEncoder->encodeFrame(app.viewportRenderer()->finalImage(false), count);
  const QString error = videoEncoder->encoderError();
  if (error.isEmpty()) return;
  // The job ends before the message shows: the frames its dialog lets run
  // must not go on rendering and saving the sequence.
  if (AppOfflineFrames::jobRunning(app.currentOfflineJob())) app.endOfflineRendering(false);
  app.showCriticalError(error, TirselApp::tr("Video Encoding Error"));
}

void AppVideo::resumePacing() {
  if (!recordingVideo() || captureInterval <= 0) return;
  const int64_t now = videoCaptureTimer.nsecsElapsed() / 1000;
  nextCaptureTime = now - now % captureInterval;
}

void AppVideo::onStartAnimPreviz(const QString& fileName, bool generateFilename) {
  kldx::PropertyList* options = app.rendererOptions();
  kldx::Property* dynamicTextures = options ? options->find("enable_dynamic_textures") : nullptr;
  ProgramSceneStates* sceneStateModel = app.savedSceneStates();
  if (dynamicTextures && dynamicTextures->value().asBool() && sceneStateModel) {
    // Streamed textures would differ from frame to frame: off, as one step.
    auto change = std::make_unique<CorePropsChangeAction>(*sceneStateModel);
    change->addChange(dynamicTextures, kldx::Variant(true), kldx::Variant(false),
                      sceneStateModel->subStatesManager().kindOfProperty(*dynamicTextures));
    change->updateName();
    change->redo();
    app.pushUndoAction(std::move(change), false);
  }
  previzClock.start();
  previzFrame = links.firstFrame();
  links.setFrame(previzFrame, true);
  previzMode = true;
  app.onToggleAnimation(true);
  // The preview plays also when its recording cannot start (which says
  // why); its end then reports no file.
  previzRecorded = startVideoEncoding(true, fileName, generateFilename);
  if (app.appProps().telemetryEnabled()) app.usageTelemetry().features().set_quick_previz(true);
}

void AppVideo::stepAnimationPreview() {
  if (!previzMode || !app.animationIsPlaying()) return;
  const int last = links.lastFrame();
  if (previzFrame >= last) return onStopAnimPreviz();
  ++previzFrame;
  links.setFrame(previzFrame, previzFrame == last);
}

void AppVideo::onStopAnimPreviz() {
  if (!previzMode) return;
  const QString file = captureFileName;
  endEncoding();
  kldx::logInfo("Previz video generated in %.3f s", static_cast<double>(previzClock.elapsed()) * 0.001);
  // Cleared first: stopping playback ends a preview, which is this one.
  previzMode = false;
  if (app.animationIsPlaying()) app.onToggleAnimation(false);
  if (TirselMainWindow* mainWindow = app.window())
    mainWindow->updateStatusBanner(StatusBanner::ViewportCapture, false);
  if (!std::exchange(previzRecorded, false)) return;
  if (TirselMainWindow* mainWindow = app.window())
    mainWindow->showStatusMessage(TirselApp::tr("Previz animation video saved to scene folder."), kPrevizMessageMs);
  const AppProps& props = app.appProps();
  if (props.actionAfterPrevizSave() == 1) links.openUrl(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
  if (props.actionAfterPrevizSave() == 2) links.openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}
