#pragma once
// A review session's camera thumbnails: the camera slots are visited one by
// one, each uploaded once at the session's size, and the camera shown when
// the job began comes back at the end.

#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>

#include <vector>

#include "anim/camera_config.h"

class SessionThumbnailExchange;

class SessionThumbnailJob {
 public:
  // `exchange` outlives the job.
  SessionThumbnailJob(SessionThumbnailExchange& exchange, QSize size, QString imageFormat);

  // The thumbnail of the slot at `slotIndex` of the camera list, scaled to
  // the session's size; a slot already uploaded is not sent again. The
  // visit of the slot ends with it.
  void upload(const CameraConfig& slot, int slotIndex, const QPixmap& thumbnail);
  // The visited slot is gone or had no view to show: it gets no thumbnail.
  void skipVisited() { waitingFor.clear(); }
  // Waits for the thumbnail of the slot visited last, while it exists.
  bool waiting() const { return !waitingFor.isNull(); }
  // One step over `slots` (in the camera list's order) once the last visit
  // has its thumbnail: the next slot to load, or, after the last one, the
  // end told to the controller and the slot to load again (the start
  // camera unless it is the last slot shown). The start camera is
  // `current` (null for none) at the first step: the scene a request comes
  // with replaces every slot before it. Null while waiting, after the end
  // and when nothing is to be loaded.
  CameraConfig* step(const std::vector<CameraConfig*>& slots, CameraConfig* current);
  bool done() const { return finished; }

 private:
  SessionThumbnailExchange& exchange;
  const QSize size;
  const QString imageFormat;
  QPointer<CameraConfig> startCamera;
  // Slots are known by identity, not address: a slot that went leaves a
  // null entry, and one made where it was is a slot of its own.
  std::vector<QPointer<const CameraConfig>> uploaded;
  // The visited slot whose thumbnail has not come yet.
  QPointer<const CameraConfig> waitingFor;
  int visits = 0;
  bool finished = false;
};
