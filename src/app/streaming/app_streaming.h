#pragma once
// The application's streaming: with KLDX_STREAMING_ON, the streaming
// library beside the program makes a server at start-up that is handed
// every frame the render core downloads for it, with the points of
// interest the frame shows; its statistics go to the live-link host. The
// stream's size then replaces the viewport's.

#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/streaming/stream_server.h"

class TirselViewportWidget;
class ViewportRendering;

class AppStreaming {
 public:
  // `renderer` gives the renderer in use (null before it exists).
  explicit AppStreaming(std::function<ViewportRendering*()> renderer);
  ~AppStreaming();
  AppStreaming(const AppStreaming&) = delete;
  AppStreaming& operator=(const AppStreaming&) = delete;

  // Makes the server from the library; the remote viewer's records are
  // posted to `viewport` (none: they are dropped), which hands them back on
  // the GUI thread. The server stops before the window goes.
  void start(TirselViewportWidget* viewport);
  // Stream and frame download stop before the renderer goes.
  void stop();
  StreamServer* server() const { return streamServer.get(); }
  // Where the library is looked for; the program's folder by default.
  void setLibraryFolder(const QString& folder) { libraryFolder = folder; }

  // A remote viewer's record held a key, moved or turned the wheel since
  // the program started.
  bool inputArrived() const { return inputSeen; }
  void noteInput(const StreamLib::StreamInputRecord& record);

 private:
  // The downloaded frame and the points of interest it showed to the
  // stream server, on the download thread.
  void onStreamFrameReady(int32_t width, int32_t height, const kldx::FramePointsOfInterest& points);
  void sendDalmoPOIForCurrentFrame(QSize view, const kldx::FramePointsOfInterest& points);

  std::function<ViewportRendering*()> renderer;
  std::unique_ptr<StreamServer> streamServer;
  bool inputSeen = false;
  QString libraryFolder;  // empty: the program's
};
