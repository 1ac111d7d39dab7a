#include "udp_camera_tracker.h"

#include <cstdio>

#include "morvo_networking/err.h"
#include "tracking_record.h"

namespace Morvo::Rimba {

namespace {

constexpr const char* kStartWhere = "Morvo::Rimba::UDPCameraTracker::startTracking";

// 0.0.0.0 in the networking library's IPv4 form, or sixteen zero bytes.
bool isUnspecified(const Networking::IP& address) {
  if (address.isV4()) {
    const uint8_t* bytes = address.v4Bytes();
    return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
  }
  static const Networking::IP unspecifiedV6("::");
  return address == unspecifiedV6;
}

}  // namespace

UDPCameraTracker::~UDPCameraTracker() { listener_.reset(); }

KUtils::ErrorCode UDPCameraTracker::startTracking() {
  if (port_ == -1) {
    return KUtils::ErrorCode(kStartWhere, -1,
                             "Missing camera tracking UDP port. Set it using setPort, before starting the tracker.");
  }
  if (!threadCache_) {
    return KUtils::ErrorCode(
        kStartWhere, -1, "Missing UDP listener thread cache. Set it using setThreadCache, before starting the tracker.");
  }
  // The previous listener goes (stopping its thread) before the new one binds.
  listener_ = std::make_unique<Networking::UdpListener>(threadCache_);
  Err err;
  const int32_t ports[] = {port_};
  listener_->startListening(err, ports, 1, &UDPCameraTracker::onPacket, this);
  if (err.getCode() != 0) return KUtils::ErrorCode(kStartWhere, err.getCode(), "%s", err.getFullErrMsg().ptr());
  if (MessageCallback* callback = messageCallback()) {
    char text[50];
    std::snprintf(text, sizeof text, "UDP listener: listening on port %d", port_);
    callback->info(text);
  }
  return {};
}

KUtils::ErrorCode UDPCameraTracker::stopTracking() {
  if (listener_) listener_->stopListening();
  return {};
}

PluginInterface* UDPCameraTracker::getInterface(uint64_t id) const {
  if (id == kUDPCameraTrackingInterfaceId) {
    return static_cast<UDPCameraTrackingInterface*>(const_cast<UDPCameraTracker*>(this));
  }
  return CameraTrackerBase::getInterface(id);
}

void UDPCameraTracker::releaseInterface(PluginInterface*) { destroy(); }

void UDPCameraTracker::destroy() {
  stopTracking();
  delete this;
}

void UDPCameraTracker::onPacket(const char* data, int length, int, const Networking::IPPort& sender, void* tracker) {
  auto* self = static_cast<UDPCameraTracker*>(tracker);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  if (!self->isValidPacket(bytes, length)) return;
  CameraTrackingRecord record;
  self->parsePacket(record, bytes, length);
  if (!isUnspecified(sender.address)) {
    char address[Networking::IP::kTextSize];
    std::snprintf(record.sender, sizeof record.sender, "%s:%d", sender.address.toString(address), sender.port);
  }
  self->notifyListener(record);
}

}  // namespace Morvo::Rimba
