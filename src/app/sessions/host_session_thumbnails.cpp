/*
 * Turns the client's raw session settings into the Qt types the thumbnail job works with, and
 * finished pixmaps into encoded bytes. Settings come in by two routes, one that takes them from
 * the client and one that only reads them, and both map their points through the same helper.
 * Nothing is stored here but the client reference, so it is the client that decides which settings
 * still count as new.
 */
#include "app/sessions/host_session_thumbnails.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>

#include "kldx/livelink/dalmo/dalmo_session_control.h"
#include "kldx/render_log.h"

bool HostSessionThumbnails::sessionConnected() const {
  const int32_t state = client_.sessionState(nullptr);
  return state == kldx::DalmoHosting || state == kldx::DalmoJoined;
}

namespace {

// The session names a point by its id and type in the two screen fields.
std::vector<SessionThumbnailExchange::PointOfInterest> pointsOf(const kldx::DalmoSessionSettings& settings) {
  std::vector<SessionThumbnailExchange::PointOfInterest> points;
  for (const auto& point : settings.pointsOfInterest)
    points.push_back({point.screenX, point.screenY, KUtils::Vector{point.x, point.y, point.z}});
  return points;
}

}  // namespace

std::optional<SessionThumbnailExchange::Request> HostSessionThumbnails::takePendingRequest() {
  const std::optional<kldx::DalmoSessionSettings> settings = client_.takeNewSettings();
  if (!settings) return std::nullopt;
  // Sizes beyond an int are no size; the job refuses them with the others
  // no screen has.
  const auto side = [](uint32_t value) { return value > 0x7fffffffu ? -1 : static_cast<int>(value); };
  // A side of 1920 stays 1920, while 0x80000000 arrives here as -1. Zero passes unchanged, so
  // whoever takes the request has to check the range.
  return Request{QSize(side(settings->value1), side(settings->value2)), QString::fromStdString(settings->thumbFormat),
                 pointsOf(*settings)};
}

std::vector<SessionThumbnailExchange::PointOfInterest> HostSessionThumbnails::sessionPoints() const {
  return pointsOf(client_.sessionSettings());
}

void HostSessionThumbnails::sendNoThumbnails() { client_.sendRenderStarted(); }

void HostSessionThumbnails::uploadThumbnail(const QPixmap& thumbnail, const QString& imageFormat,
                                            const QString& cameraName, int slotIndex) {
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  // The format name from the session selects Qt's image writer. An unknown name or a null pixmap
  // makes the save fail before any view point is built.
  if (!thumbnail.save(&buffer, imageFormat.toLatin1().constData())) {
    kldx::logError("The session's thumbnail format %s cannot be written.", imageFormat.toUtf8().constData());
    return;
  }
  kldx::DalmoViewPoint viewPoint;
  viewPoint.picture.assign(encoded.begin(), encoded.end());
  viewPoint.name = cameraName.toStdString();
  // An index of -1 goes out as 0; cast without the clamp it would become 4294967295.
  viewPoint.index = static_cast<uint32_t>(std::max(slotIndex, 0));
  client_.sendNewViewPoint(viewPoint);
}

void HostSessionThumbnails::sendThumbnailsEnd(int /*count*/) { client_.sendRenderStarted(); }
