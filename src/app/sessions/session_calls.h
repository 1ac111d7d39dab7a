#pragma once
// The application's review sessions members: TirselApp takes them from here, and each
// hands the call to AppSessions.

#include <memory>

#include "app/sessions/app_sessions.h"

class SessionCalls {
 public:
  void onCancelDalmoSession() { area->cancelSession(); }
  bool onDestroyDalmoSession() { return area->destroySession(); }
  bool joinDalmoSession(JoinDalmoSessionTaskInfo& task) { return area->join(task); }
  void setSessionThumbnailExchange(SessionThumbnailExchange* exchange) { area->setThumbnailExchange(exchange); }
  void takeSessionRequest() { area->takeSessionRequest(); }
  void showSessionPoints() { area->showSessionPoints(); }
  const SessionThumbnailJob* sessionThumbnailJob() const { return area->thumbnailJob(); }

 protected:
  // The owner's AppSessions, bound before it is made; called only once it is.
  explicit SessionCalls(const std::unique_ptr<AppSessions>& owned) : area(owned) {}
  ~SessionCalls() = default;

 private:
  const std::unique_ptr<AppSessions>& area;
};
