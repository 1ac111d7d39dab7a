/*
 * Loads the streaming library, makes its server and carries data both ways between it and the
 * program. StreamServer::start passes a chain of checks, each of which can end it with null, and
 * only then builds the object and the server that calls back into it. Outward, the caller fills
 * the frame table, calls sendFrame and then sends that frame's points. Inward, the library's
 * threads enter through onUserInput and onStatistics, which forward to the handlers given at the
 * start.
 */
#include "app/streaming/stream_server.h"

#include <dlfcn.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/scene/environment_switch.h"
#include "kldx/render_log.h"

namespace {

// A codec name the library reports is read no further than this.
constexpr size_t kMaxCodecName = 64;

constexpr int kDefaultConnectionTimeoutMs = 120000;
// The largest side the renderer takes.
constexpr int kMaxStreamSide = 4096;

// An unset variable and one set to nothing both give an empty array, so callers need only one
// emptiness test.
QByteArray environmentText(const char* name) {
  const char* text = std::getenv(name);
  return text ? QByteArray(text) : QByteArray();
}

// The pointer belongs to `text` and holds only while that array lives unchanged.
const char* textOrNull(const QByteArray& text) { return text.isEmpty() ? nullptr : text.constData(); }

}  // namespace

bool streamingSwitchOn(const char* text) {
  int value = 0;
  return scanEnvironmentInteger(text, value) && value != 0;
}

int streamingConnectionTimeout(int milliseconds) {
  return milliseconds <= 0 ? kDefaultConnectionTimeoutMs : milliseconds;
}

StreamingSwitches readStreamingSwitches() {
  EnvironmentSwitch port{"KLDX_STREAMING_PORT", 11111};
  EnvironmentSwitch width{"KLDX_STREAMING_WIDTH", 1280};
  EnvironmentSwitch height{"KLDX_STREAMING_HEIGHT", 720};
  EnvironmentSwitch nvenc{"KLDX_STREAMING_USE_NVENC", 0};
  EnvironmentSwitch timeout{"KLDX_STREAMING_CONNECTION_TIMEOUT", 0};
  StreamingSwitches switches;
  switches.port = port.value();
  // The stream's size becomes the render size as it stands: a side the
  // renderer cannot take keeps its default.
  const auto side = [](int value, const char* name, int fallback) {
    // Each side is judged on its own: 5000 by 1080 becomes 1280 by 1080, while 4096 is still
    // taken.
    if (value >= 1 && value <= kMaxStreamSide) return value;
    kldx::logWarning("%s %d is outside 1 to %d: %d is used", name, value, kMaxStreamSide, fallback);
    return fallback;
  };
  switches.size.setWidth(side(width.value(), "KLDX_STREAMING_WIDTH", 1280));
  switches.size.setHeight(side(height.value(), "KLDX_STREAMING_HEIGHT", 720));
  switches.useNvenc = nvenc.value();
  switches.connectionTimeoutMs = streamingConnectionTimeout(timeout.value());
  switches.privateKeyPath = environmentText("KLDX_STREAMING_PRIVKEY_PATH");
  switches.certificatePath = environmentText("KLDX_STREAMING_CERT_PATH");
  return switches;
}

// QJsonObject keeps its keys sorted, so the text runs height, screen_points, width, and within a
// point dist, id, x, y, whatever the order written here.
QByteArray pointsOfInterestMessage(QSize view, const std::vector<ScreenPointOfInterest>& points) {
  if (points.empty()) return {};
  QJsonArray screenPoints;
  for (const ScreenPointOfInterest& point : points)
    screenPoints.append(QJsonObject{{QStringLiteral("id"), point.id},
                                    {QStringLiteral("x"), static_cast<double>(point.x)},
                                    {QStringLiteral("y"), static_cast<double>(point.y)},
                                    {QStringLiteral("dist"), static_cast<double>(point.distance)}});
  const QJsonObject message{{QStringLiteral("width"), view.width()},
                            {QStringLiteral("height"), view.height()},
                            {QStringLiteral("screen_points"), screenPoints}};
  return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

std::unique_ptr<StreamServer> StreamServer::start(const QString& libraryPath, const QByteArray& version,
                                                  InputHandler input, StatisticsHandler statistics) {
  // Tested before anything is loaded, so with the switch off no code of the library runs.
  if (!streamingSwitchOn(std::getenv("KLDX_STREAMING_ON"))) return nullptr;
  // Only the program's own folder is searched: a library found anywhere else
  // would receive every frame and feed input back.
  void* const library = dlopen(libraryPath.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW binds the library's symbols while loading, so an unresolved one fails here and not in
  // the middle of a stream.
  if (!library) {
    kldx::logError("Cannot load streaming library stream_lib.dll");
    // dlerror may return null, which "%s" must not be given; hence the fallback text.
    const char* reason = dlerror();
    kldx::logInfo("Streaming library %s: %s", libraryPath.toUtf8().constData(), reason ? reason : "not loaded");
    return nullptr;
  }
  // The library is never unloaded: a server's threads may still run its code.
  const auto getVersion =
      reinterpret_cast<StreamLib::GetVersionFunction>(dlsym(library, StreamLib::kGetVersionExport));
  if (!getVersion) {
    kldx::logError("Entry symbol getVersion not found in the stream_lib.dll dynamic library");
    return nullptr;
  }
  const uint32_t loadedVersion = getVersion();
  // Only an exact match goes on, older and newer libraries alike being refused. The test stands
  // before the config is filled and passed, since both sides must agree on that structure's
  // layout.
  if (loadedVersion != StreamLib::kInterfaceVersion) {
    kldx::logError(
        "Mismatch in the versions of the include file and stream_lib.dll dynamic library. Loaded dll version: %d, "
        "include file version: %d",
        static_cast<int>(loadedVersion), static_cast<int>(StreamLib::kInterfaceVersion));
    return nullptr;
  }
  const auto newStreamServer =
      reinterpret_cast<StreamLib::NewStreamServerFunction>(dlsym(library, StreamLib::kNewStreamServerExport));
  if (!newStreamServer) {
    kldx::logError("Entry symbol newStreamServer not found in the stream_lib.dll dynamic library");
    return nullptr;
  }
  const StreamingSwitches switches = readStreamingSwitches();
  // Past this test both paths are non-empty, so the config below gets two real pointers.
  if (switches.certificatePath.isEmpty() || switches.privateKeyPath.isEmpty()) {
    kldx::logError(
        "Streaming not started: the stream carries remote input, so KLDX_STREAMING_CERT_PATH and "
        "KLDX_STREAMING_PRIVKEY_PATH must both be set");
    return nullptr;
  }
  // The server calls back into this object, so it exists before the server.
  std::unique_ptr<StreamServer> stream(
      new StreamServer(switches.size, std::move(input), std::move(statistics)));
  // The braces zero every field first, so one that is not assigned below reaches the library as 0
  // or null.
  StreamLib::StreamServerConfig config{};
  config.interfaceVersion = static_cast<int32_t>(StreamLib::kInterfaceVersion);
  config.port = switches.port;
  config.width = switches.size.width();
  config.height = switches.size.height();
  config.inputCallback = stream.get();
  config.useNvenc = switches.useNvenc;
  config.connectionTimeoutMs = switches.connectionTimeoutMs;
  config.applicationName = "Pellorn";
  config.applicationVersion = version.constData();
  config.reserved = nullptr;
  // The config only borrows its texts: the paths live in `switches` and the version in the
  // caller's array, and all of them outlast the newStreamServer call.
  config.certificatePath = textOrNull(switches.certificatePath);
  config.privateKeyPath = textOrNull(switches.privateKeyPath);
  stream->server = newStreamServer(&config);
  // Returning here destroys `stream`, whose destructor finds no server and does nothing.
  if (!stream->server) return nullptr;
  // Started last, when the handlers and the server pointer are in place. Input may then arrive
  // before the caller has received the returned object, so a handler must not count on having it.
  stream->server->start();
  return stream;
}

// The handlers are const from here on, so the library's threads read them without a lock.
StreamServer::StreamServer(QSize size, InputHandler input_, StatisticsHandler statistics_)
    : streamSize(size), input(std::move(input_)), statistics(std::move(statistics_)) {}

// The server is stopped before it is released, and both happen while the handlers and the frame
// table still exist, as members are destroyed after this body.
StreamServer::~StreamServer() {
  if (!server) return;
  server->stop();
  server->release();
}

// The byte count is the table's own and is not worked out from width and height, so the caller
// must size the table to the frame first. `server` is not tested, since start hands out no object
// without one.
void StreamServer::sendFrame(int32_t width, int32_t height) {
  server->sendFrame(frameBytes.data(), static_cast<uint64_t>(frameBytes.count()), width, height);
}

void StreamServer::sendPointsOfInterest(QSize view, const std::vector<ScreenPointOfInterest>& points) {
  const QByteArray message = pointsOfInterestMessage(view, points);
  if (!message.isEmpty()) server->sendMessage("points_of_interest", message.constData());
}

// True means only that the request was taken; the figures come later through onStatistics. The
// cast picks the statistics base of the two callback bases.
bool StreamServer::requestStatistics() {
  return server->requestStatistics(static_cast<StreamLib::StatisticsCallback*>(this)).code == 0;
}

// An empty handler is passed over, since calling an empty std::function throws.
void StreamServer::onUserInput(const StreamLib::StreamInputRecord* record) {
  if (record && input) input(*record);
}

void StreamServer::onStatistics(int32_t result, const StreamLib::StatisticsEntry* entries, int32_t count) {
  if (!statistics) return;
  std::vector<kldx::DalmoPeerStatistics> peers;
  // With null entries or a count of 0 or less the handler still gets the result code, with an
  // empty peer list.
  for (int32_t i = 0; entries && i < count; ++i) {
    const char* codec = entries[i].codec;
    // strnlen stops at kMaxCodecName, so a name without a terminator is cut at 64 characters; a
    // null name becomes an empty string.
    peers.push_back({entries[i].peerId, codec ? std::string(codec, strnlen(codec, kMaxCodecName)) : std::string()});
  }
  statistics(result, peers);
}
