// The application's side of streaming: the server made at start-up from the
// library beside the program, the frames the render core downloads for it,
// its statistics answered to the live-link host, and its end before the
// renderer goes.

#include <QCoreApplication>
#include <QDir>

#include "app/tirsel_app.h"
#include "app/version.h"
#include "kldx/livelink/live_link_host.h"

void TirselApp::startStreamingServer() {
  const QString folder =
      streamingLibraryFolder.isEmpty() ? QCoreApplication::applicationDirPath() : streamingLibraryFolder;
  const QString library = QDir(folder).absoluteFilePath(QString::fromLatin1(StreamLib::kLibraryFileName));
  const QByteArray version = QByteArray::number(versionMajor) + '.' + QByteArray::number(versionMinor) + '.' +
                             QByteArray::number(versionPatch);
  // Remote input is not applied: the viewport navigation takes no remote
  // records yet, so they are dropped.
  streamServer = StreamServer::start(
      library, version, StreamServer::InputHandler(),
      [this](int32_t code, const std::vector<kldx::DalmoPeerStatistics>& peers) {
        if (kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr)
          host->sessionControl().sendStreamingStatistics(static_cast<uint32_t>(code),
                                                         static_cast<int32_t>(StreamLib::kInterfaceVersion), &peers);
      });
  if (!streamServer || !renderer) return;
  renderer->streamFrames(streamServer->frame(),
                         [this](int32_t width, int32_t height) { onStreamFrameReady(width, height); });
}

void TirselApp::onStreamFrameReady(int32_t width, int32_t height) {
  // The session's points of interest are not projected into the frame by
  // the render core yet, so frames go without them.
  streamServer->sendFrame(width, height, QSize(), {});
}

void TirselApp::stopStreamingServer() {
  if (!streamServer) return;
  // The download calls into the server: it ends first.
  if (renderer) renderer->dropStreamFrames();
  streamServer.reset();
}
