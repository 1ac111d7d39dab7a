// Fuzz target of the four camera-tracking decoders. Every input goes, as one
// datagram, through the receive path of each tracker (the protocol's check,
// then its decoder), cut to the largest datagram the networking library
// delivers. Each delivered record must keep its fixed size and its texts
// terminated, and flag nothing but a checksum mismatch.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "freed_tracker.h"
#include "lonet_tracker.h"
#include "morvo_networking/udp.h"
#include "stype_tracker.h"
#include "tcd_tracker.h"
#include "tracker_desc.h"

namespace {

using namespace Morvo::Rimba;

class CheckingListener : public CameraTrackerListener {
 public:
  int32_t receive(const CameraTrackingRecord& record) override {
    if (record.size != CameraTrackingRecord::kSize) std::abort();
    if (!std::memchr(record.cameraName, '\0', sizeof record.cameraName)) std::abort();
    if (!std::memchr(record.sender, '\0', sizeof record.sender)) std::abort();
    if ((record.errorFlags & ~CameraTrackingRecord::kChecksumMismatch) != 0) std::abort();
    return 0;
  }
};

template <class Tracker>
struct Fixture {
  Fixture() : tracker(static_cast<Tracker*>(desc.newPlugin(nullptr))) { tracker->registerCameraTrackerListener(&listener); }
  CameraTrackerDesc<Tracker, EmptyCameraTrackerParamListDesc, 1> desc{"Fuzz", "fuzz", "Fuzz"};
  CheckingListener listener;
  Tracker* tracker;
};

template <class Tracker>
void deliver(const uint8_t* data, int length) {
  static Fixture<Tracker> fixture;
  static const Morvo::Networking::IPPort sender{Morvo::Networking::IP("192.168.1.20"), 6301};
  UDPCameraTracker::onPacket(reinterpret_cast<const char*>(data), length, 0, sender, fixture.tracker);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t length = size < Morvo::Networking::UdpListener::kMaxDatagram ? size : Morvo::Networking::UdpListener::kMaxDatagram;
  // A copy of exactly the datagram's bytes, so a read past its end is caught.
  const std::vector<uint8_t> datagram(data, data + length);
  const int n = static_cast<int>(length);
  deliver<FreeDCameraTracker>(datagram.data(), n);
  deliver<StypeCameraTracker>(datagram.data(), n);
  deliver<TCDCameraTracker>(datagram.data(), n);
  deliver<LONETCameraTracker>(datagram.data(), n);
  return 0;
}
