#pragma once
// A timer whose callback runs on an HTTP client worker thread of the
// networking context when its time has elapsed, with the choice of re-arming.

#include <cstdint>

#include "morvo_networking/export.h"

namespace Morvo::Networking {

class TimeoutEventImplementationBareTask;

class MORVO_API TimeoutEvent {
 public:
  // rearmMs is preset to 0; a non-zero value restarts the timer for that many ms.
  using Callback = void (*)(TimeoutEvent* event, uint32_t& rearmMs, void* userData);

  TimeoutEvent(Callback callback, void* userData);
  ~TimeoutEvent();
  TimeoutEvent(const TimeoutEvent&) = delete;
  TimeoutEvent& operator=(const TimeoutEvent&) = delete;

  void setCallback(Callback callback, void* userData);
  void setTimeout(uint32_t milliseconds);
  mgbool hasElapsed() const;

 private:
  void ensureImplementation();
  TimeoutEventImplementationBareTask* m_implementation = nullptr;
};

}  // namespace Morvo::Networking
