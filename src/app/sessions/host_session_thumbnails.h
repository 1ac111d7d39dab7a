#pragma once
// The session thumbnail job's exchange over the live-link host's
// review-session client: the server's settings become the job's request,
// each thumbnail goes up as a new view point encoded in the session's
// image format, and the end (or no thumbnails at all) tells the server
// that rendering has started.

#include "app/sessions/session_thumbnail_exchange.h"

namespace kldx {
class IDalmoSessionControl;
}

class HostSessionThumbnails final : public SessionThumbnailExchange {
 public:
  // `client` outlives the exchange.
  explicit HostSessionThumbnails(kldx::IDalmoSessionControl& client) : client_(client) {}

  bool sessionConnected() const override;
  // The settings of the server's last response: the thumbnail size, its
  // format and the points of interest (each an id, a type and a place).
  std::optional<Request> takePendingRequest() override;
  std::vector<PointOfInterest> sessionPoints() const override;
  void sendNoThumbnails() override;
  // Nothing goes up for a thumbnail the format cannot encode.
  void uploadThumbnail(const QPixmap& thumbnail, const QString& imageFormat, const QString& cameraName,
                       int slotIndex) override;
  void sendThumbnailsEnd(int count) override;

 private:
  kldx::IDalmoSessionControl& client_;
};
