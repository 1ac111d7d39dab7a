#pragma once
// The UDP transport shared by the trackers: one networking-library listener
// on one port, each datagram checked and decoded by the protocol and handed
// to the host's listener as one record.

#include <cstdint>
#include <memory>

#include "camera_tracker_base.h"
#include "morvo_networking/address_and_port.h"
#include "morvo_networking/udp.h"

namespace Morvo::Rimba {

class UDPCameraTracker : public CameraTrackerBase, public UDPCameraTrackingInterface {
 public:
  explicit UDPCameraTracker(CameraTrackerDescCommon* descriptor) : CameraTrackerBase(descriptor) {}
  ~UDPCameraTracker() override;

  KUtils::ErrorCode startTracking() override;
  KUtils::ErrorCode stopTracking() override;
  void setThreadCache(LongLivedThreadCache* cache) override { threadCache_ = cache; }
  void setPort(int32_t port) override { port_ = port; }

  // Fills the caller's record from one datagram that isValidPacket accepted.
  virtual CameraTrackingRecord& parsePacket(CameraTrackingRecord& record, const uint8_t* data, int32_t length) = 0;
  // Whether the datagram is decoded at all; reads nothing past `length`.
  virtual bool isValidPacket(const uint8_t* data, int32_t length) = 0;

  PluginInterface* getInterface(uint64_t id) const override;
  // Releasing the tracker interface deletes the whole tracker.
  void releaseInterface(PluginInterface* iface) override;

  // Stops tracking, then deletes the tracker. Receiving stops before any
  // part of the tracker is destroyed, so no datagram meets a half-destroyed
  // protocol.
  void destroy();

  // The listener's receive callback; `tracker` is the UDPCameraTracker.
  static void onPacket(const char* data, int length, int localPort, const Networking::IPPort& sender, void* tracker);

 private:
  std::unique_ptr<Networking::UdpListener> listener_;
  LongLivedThreadCache* threadCache_ = nullptr;
  int32_t port_ = -1;
};

}  // namespace Morvo::Rimba
