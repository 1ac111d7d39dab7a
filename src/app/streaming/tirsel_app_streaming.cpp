// The application's side of streaming: the server made at start-up from the
// library beside the program, the frames the render core downloads for it,
// its statistics answered to the live-link host, and its end before the
// renderer goes.

#include <QCoreApplication>
#include <QDir>

#include "app/streaming/stream_navigation_input.h"
#include "app/streaming/streaming_user_input_event.h"
#include "app/tirsel_app.h"
#include "app/version.h"
#include "gui/widgets/viewport_widget.h"
#include "kldx/livelink/live_link_host.h"

void TirselApp::startStreamingServer() {
  const QString folder =
      streamingLibraryFolder.isEmpty() ? QCoreApplication::applicationDirPath() : streamingLibraryFolder;
  const QString library = QDir(folder).absoluteFilePath(QString::fromLatin1(StreamLib::kLibraryFileName));
  const QByteArray version = QByteArray::number(versionMajor) + '.' + QByteArray::number(versionMinor) + '.' +
                             QByteArray::number(versionPatch);
  // The library's thread only posts each record; the viewport hands it back
  // on the GUI thread. The server stops before the window goes.
  TirselViewportWidget* const target = viewport;
  StreamServer::InputHandler input;
  if (target)
    input = [target](const StreamLib::StreamInputRecord& record) {
      QCoreApplication::postEvent(target, new StreamingUserInputEvent(record));
    };
  streamServer = StreamServer::start(
      library, version, std::move(input),
      [this](int32_t code, const std::vector<kldx::DalmoPeerStatistics>& peers) {
        if (kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr)
          host->sessionControl().sendStreamingStatistics(static_cast<uint32_t>(code),
                                                         static_cast<int32_t>(StreamLib::kInterfaceVersion), &peers);
      });
  if (!streamServer || !renderer) return;
  renderer->streamFrames(streamServer->frame(),
                         [this](int32_t width, int32_t height, const kldx::FramePointsOfInterest& points) {
                           onStreamFrameReady(width, height, points);
                         });
}

void TirselApp::applyStreamingInput(const StreamLib::StreamInputRecord& record) {
  if (appViewportInput.inputBlocked(false)) return;
  const std::optional<StreamNavigationInput> input = streamNavigationInput(record, interactiveResolution());
  if (!input) return;
  if (ViewportNavigation* navigator = viewportNavigation()) navigator->handleStreamInput(*input);
  streamInputSeen = streamInputSeen || streamInputArrived(record);
  // The record's keys are the remote viewer's held keys as they are now.
  constexpr uint32_t kAllMovementBits = 0x1ff;
  renderer->setCameraMotionKeys(kAllMovementBits, false);
  if (const uint32_t held = streamMovementBits(record, sceneProperties->camCollisionsCORE()); held != 0)
    renderer->setCameraMotionKeys(held, true);
}

void TirselApp::onStreamFrameReady(int32_t width, int32_t height, const kldx::FramePointsOfInterest& points) {
  streamServer->sendFrame(width, height);
  sendDalmoPOIForCurrentFrame(QSize(width, height), points);
}

void TirselApp::sendDalmoPOIForCurrentFrame(QSize view, const kldx::FramePointsOfInterest& points) {
  // The core projects the points into the frame's own pixels.
  streamServer->sendPointsOfInterest(view, points);
}

void TirselApp::stopStreamingServer() {
  if (!streamServer) return;
  // The download calls into the server: it ends first.
  if (renderer) renderer->dropStreamFrames();
  streamServer.reset();
}
