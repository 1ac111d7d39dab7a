#pragma once
// What a review session's camera thumbnails need of the live-link host's
// session controller: its request (the thumbnail size and image format,
// the participants' points of interest), the thumbnails and the end of
// them.

#include <QPixmap>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "kutils/maths/vector.h"

class SessionThumbnailExchange {
 public:
  struct PointOfInterest {
    uint32_t id = 0;
    uint32_t type = 0;
    KUtils::Vector position;
  };
  struct Request {
    // Any size: thumbnails are wanted only for sides of 1 to 4096.
    QSize thumbnailSize;
    QString imageFormat;
    std::vector<PointOfInterest> points;
  };

  // A session is connected (the controller's states 2 and 3).
  virtual bool sessionConnected() const = 0;
  // The request waiting since the last call; none when there is none.
  virtual std::optional<Request> takePendingRequest() = 0;
  // The points of interest of the session's last settings, left pending.
  virtual std::vector<PointOfInterest> sessionPoints() const = 0;
  virtual void sendNoThumbnails() = 0;
  // One camera's thumbnail, already at the session's size, with the
  // camera's place in the camera list; encoded in `imageFormat`.
  virtual void uploadThumbnail(const QPixmap& thumbnail, const QString& imageFormat, const QString& cameraName,
                               int slotIndex) = 0;
  // No more thumbnails come; `count` cameras were visited.
  virtual void sendThumbnailsEnd(int count) = 0;

 protected:
  ~SessionThumbnailExchange() = default;
};
