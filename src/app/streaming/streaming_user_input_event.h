#pragma once
// One input record of the remote viewport stream, posted by the stream's
// thread to the viewport widget; the application's filter on the viewport
// takes it on the GUI thread.

#include <QEvent>

#include "vendor/stream_lib.h"

class StreamingUserInputEvent final : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(24346);

  explicit StreamingUserInputEvent(const StreamLib::StreamInputRecord& input) : QEvent(kType), record(input) {}

  const StreamLib::StreamInputRecord record;
};
