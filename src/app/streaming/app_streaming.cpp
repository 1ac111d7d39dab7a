// The stream server made at start-up from the library beside the program,
// the frames the render core downloads for it, its statistics answered to
// the live-link host, and its end before the renderer goes.
#include "app/streaming/app_streaming.h"

#include <QCoreApplication>
#include <QDir>

#include <utility>
#include <vector>

#include "app/render/viewport/viewport_rendering.h"
#include "app/streaming/stream_navigation_input.h"
#include "app/streaming/streaming_user_input_event.h"
#include "app/version.h"
#include "gui/widgets/render/viewport_widget.h"
#include "kldx/livelink/host/live_link_host.h"

AppStreaming::AppStreaming(std::function<ViewportRendering*()> renderer_) : renderer(std::move(renderer_)) {}

AppStreaming::~AppStreaming() = default;

void AppStreaming::start(TirselViewportWidget* viewport) {
  const QString folder = libraryFolder.isEmpty() ? QCoreApplication::applicationDirPath() : libraryFolder;
  const QString library = QDir(folder).absoluteFilePath(QString::fromLatin1(StreamLib::kLibraryFileName));
  const QByteArray version = QByteArray::number(versionMajor) + '.' + QByteArray::number(versionMinor) + '.' +
                             QByteArray::number(versionPatch);
  // The library's thread only posts each record; the viewport hands it back
  // on the GUI thread.
  StreamServer::InputHandler input;
  if (viewport)
    input = [viewport](const StreamLib::StreamInputRecord& record) {
      QCoreApplication::postEvent(viewport, new StreamingUserInputEvent(record));
    };
  streamServer = StreamServer::start(
      library, version, std::move(input),
      [this](int32_t code, const std::vector<kldx::DalmoPeerStatistics>& peers) {
        ViewportRendering* const rendering = renderer();
        if (kldx::LiveLinkHost* host = rendering ? rendering->liveLinkHost() : nullptr)
          host->sessionControl().sendStreamingStatistics(static_cast<uint32_t>(code),
                                                         static_cast<int32_t>(StreamLib::kInterfaceVersion), &peers);
      });
  ViewportRendering* const rendering = renderer();
  if (!streamServer || !rendering) return;
  rendering->streamFrames(streamServer->frame(),
                          [this](int32_t width, int32_t height, const kldx::FramePointsOfInterest& points) {
                            onStreamFrameReady(width, height, points);
                          });
}

void AppStreaming::noteInput(const StreamLib::StreamInputRecord& record) {
  inputSeen = inputSeen || streamInputArrived(record);
}

void AppStreaming::onStreamFrameReady(int32_t width, int32_t height, const kldx::FramePointsOfInterest& points) {
  streamServer->sendFrame(width, height);
  sendDalmoPOIForCurrentFrame(QSize(width, height), points);
}

void AppStreaming::sendDalmoPOIForCurrentFrame(QSize view, const kldx::FramePointsOfInterest& points) {
  // The core projects the points into the frame's own pixels.
  streamServer->sendPointsOfInterest(view, points);
}

void AppStreaming::stop() {
  if (!streamServer) return;
  // The download calls into the server: it ends first.
  if (ViewportRendering* const rendering = renderer()) rendering->dropStreamFrames();
  streamServer.reset();
}
