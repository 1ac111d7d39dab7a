#pragma once
// What the rest of the program asks of the review-session client: create or
// join a session, follow its state, exchange the user's camera and answer
// the session server's requests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dalmo_session_request.h"
#include "kldx/livelink/link2/live_link2_session.h"
#include "kutils/maths/vector.h"

namespace kldx {

struct DalmoViewPoint {
  std::vector<uint8_t> picture;
  std::string name;
  uint32_t index = 0;
};

struct DalmoPeerStatistics {
  int64_t value = 0;
  std::string codec;
};

using DalmoSessionSettings = ILiveLinkDalmoSessionObserver::Settings;

// The session states the GUI reads.
enum DalmoSessionState : int32_t {
  DalmoConnecting = 0,
  DalmoUploading = 1,
  DalmoHosting = 2,
  DalmoJoined = 3,
  DalmoFailed = 4,
  DalmoCancelling = 5,
  DalmoEnded = 6,
  DalmoIdle = 7,
};

class IDalmoSessionControl : public DalmoSessionControlling {
 public:
  // The state; with `text`, also the status text (the session URL while
  // hosting or joined, else what went wrong).
  virtual int32_t sessionState(std::string* text) const = 0;
  virtual void cancelSession() = 0;
  virtual void destroySession() = 0;
  // The settings of the server's last response, once: none until a
  // response brings a thumbnail size or points of interest, and none again
  // until the next.
  virtual std::optional<DalmoSessionSettings> takeNewSettings() = 0;
  virtual std::string avatarNodeName() const = 0;
  virtual const char* privateNodePrefix() const = 0;
  virtual bool sendRenderStarted() = 0;
  virtual void sendNewViewPoint(const DalmoViewPoint& viewPoint) = 0;
  virtual DalmoSessionSettings sessionSettings() const = 0;
  virtual bool sendWorldCoordinates(const KUtils::Vector& position, float distance) = 0;
  virtual bool sendStreamingStatistics(uint32_t valueA, int32_t valueB,
                                       const std::vector<DalmoPeerStatistics>* peers) = 0;
  virtual bool sendSceneDateTime(float timeOfDay, float utcOffset, int32_t datePart1, int32_t datePart2,
                                 int32_t datePart3) = 0;
  virtual bool sendSceneGeoLocation(float first, float second) = 0;

 protected:
  ~IDalmoSessionControl() = default;
};

}  // namespace kldx
