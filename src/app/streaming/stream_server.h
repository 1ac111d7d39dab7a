#pragma once
// Streaming the viewport to a remote client through the optional streaming
// library: loaded by absolute path from the program's folder when
// KLDX_STREAMING_ON asks for it, checked against the include file's
// interface version, given the switches' port, size, encoder and time-out,
// then handed every frame. Nothing depends on the library being there: each
// failure is logged and the program runs on without a stream.

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kldx/hub/frames/frame_points_of_interest.h"
#include "kldx/livelink/dalmo/dalmo_session_control.h"
#include "kutils/storage/table.h"
#include "vendor/stream_lib.h"

// KLDX_STREAMING_ON's text asks for streaming: exactly one integer read as
// by "%i", and not 0.
bool streamingSwitchOn(const char* text);

// The connection time-out the server is given: 0 or less means 120000 ms.
int streamingConnectionTimeout(int milliseconds);

// The streaming switches, read from the environment in the server's order.
struct StreamingSwitches {
  int port = 11111;
  QSize size{1280, 720};
  int useNvenc = 0;
  int connectionTimeoutMs = 120000;
  QByteArray privateKeyPath;
  QByteArray certificatePath;
};
StreamingSwitches readStreamingSwitches();

// A point of interest as the frame shows it.
using ScreenPointOfInterest = kldx::FramePointOfInterest;

// The "points_of_interest" message: compact JSON with the view's size and
// one entry per point; empty for no points.
QByteArray pointsOfInterestMessage(QSize view, const std::vector<ScreenPointOfInterest>& points);

class StreamServer final : private StreamLib::UserInputCallback, private StreamLib::StatisticsCallback {
 public:
  // A copy of a remote input record, on a thread of the library.
  using InputHandler = std::function<void(const StreamLib::StreamInputRecord& record)>;
  // A statistics answer (the library's code and its peers), on a thread of
  // the library.
  using StatisticsHandler = std::function<void(int32_t code, const std::vector<kldx::DalmoPeerStatistics>& peers)>;

  // Streaming when KLDX_STREAMING_ON asks for it and the library at
  // `libraryPath` loads, matches and makes a started server; null otherwise,
  // with the reason logged. `version` is the program's "major.minor.patch".
  // The stream carries remote input, so no server is made unless both the
  // certificate and the private key are set.
  static std::unique_ptr<StreamServer> start(const QString& libraryPath, const QByteArray& version,
                                             InputHandler input, StatisticsHandler statistics);
  // Stops and releases the server. The library stays loaded.
  ~StreamServer();
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  // The stream's frame size, in place of the window's.
  QSize size() const { return streamSize; }
  // Where each frame's pixels are downloaded to before `sendFrame`.
  KUtils::Table<uint8_t>& frame() { return frameBytes; }
  // The downloaded frame, on the thread that completed the download.
  void sendFrame(int32_t width, int32_t height);
  // The "points_of_interest" message for the frame just sent, when there
  // are any points.
  void sendPointsOfInterest(QSize view, const std::vector<ScreenPointOfInterest>& points);
  // Asks for the peers' statistics; false when the server did not take the
  // request (the caller answers for it).
  bool requestStatistics();

 private:
  StreamServer(QSize size, InputHandler input, StatisticsHandler statistics);
  void onUserInput(const StreamLib::StreamInputRecord* record) override;
  void onStatistics(int32_t result, const StreamLib::StatisticsEntry* entries, int32_t count) override;

  StreamLib::StreamServer* server = nullptr;
  const QSize streamSize;
  const InputHandler input;
  const StatisticsHandler statistics;
  KUtils::Table<uint8_t> frameBytes;
};
