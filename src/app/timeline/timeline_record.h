#pragma once
// The application's animation tree as the configuration file keeps it: the
// record of its tracks, with the saved cameras its shots and transitions
// name (the record refers to them weakly) and the playback resolution.

#include <QSize>

#include <memory>
#include <vector>

#include "kldx/config/config_animation.h"

struct TimelineRecord {
  std::vector<std::shared_ptr<const kldx::SavedCameraRecord>> cameras;
  kldx::Timeline timeline;
  QSize resolution;
};
