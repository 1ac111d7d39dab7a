#pragma once
// The camera-tracking contract shared by the tracker plug-in library and the
// program that hosts it: the tracking record that crosses between the two, the
// tracker and UDP settings interfaces the host calls, and the listener and
// message callback the host implements. The record's layout and the order of
// every virtual operation are fixed, because both sides are built separately.

#include <cstddef>
#include <cstdint>

#include "kutils/errors/error_code.h"
#include "kutils/plugin_api/plugin_desc.h"

namespace Morvo {
class LongLivedThreadCache;
}

namespace Morvo::Rimba {

// One decoded camera pose. Native little-endian layout of 440 bytes.
struct CameraTrackingRecord {
  static constexpr uint64_t kSize = 440;
  // errorFlags bit set when the datagram's checksum or CRC does not match.
  static constexpr uint32_t kChecksumMismatch = 1;

  uint64_t size;
  char cameraName[128];  // NUL-terminated; "0" when the protocol names no camera
  float pan;             // degrees
  float tilt;
  float roll;
  float x;  // millimetres
  float y;
  float z;
  char sender[256];      // "address:port", empty for an unspecified address
  uint64_t timestampMs;  // wall-clock milliseconds since 1970-01-01 UTC
  float hfov;            // as the protocol gives it; 0 when it carries none
  uint8_t tcHours;
  uint8_t tcMinutes;
  uint8_t tcSeconds;
  uint8_t tcFrames;
  uint32_t frameCounter;
  uint32_t errorFlags;
};

static_assert(sizeof(CameraTrackingRecord) == CameraTrackingRecord::kSize);
static_assert(offsetof(CameraTrackingRecord, size) == 0);
static_assert(offsetof(CameraTrackingRecord, cameraName) == 8);
static_assert(offsetof(CameraTrackingRecord, pan) == 136);
static_assert(offsetof(CameraTrackingRecord, tilt) == 140);
static_assert(offsetof(CameraTrackingRecord, roll) == 144);
static_assert(offsetof(CameraTrackingRecord, x) == 148);
static_assert(offsetof(CameraTrackingRecord, y) == 152);
static_assert(offsetof(CameraTrackingRecord, z) == 156);
static_assert(offsetof(CameraTrackingRecord, sender) == 160);
static_assert(offsetof(CameraTrackingRecord, timestampMs) == 416);
static_assert(offsetof(CameraTrackingRecord, hfov) == 424);
static_assert(offsetof(CameraTrackingRecord, tcHours) == 428);
static_assert(offsetof(CameraTrackingRecord, tcMinutes) == 429);
static_assert(offsetof(CameraTrackingRecord, tcSeconds) == 430);
static_assert(offsetof(CameraTrackingRecord, tcFrames) == 431);
static_assert(offsetof(CameraTrackingRecord, frameCounter) == 432);
static_assert(offsetof(CameraTrackingRecord, errorFlags) == 436);

inline constexpr uint64_t kCameraTrackerInterfaceId = 2003968003;
inline constexpr uint64_t kUDPCameraTrackingInterfaceId = 2267165202;

// Implemented by the host. The record lives only for the duration of the
// call, on the tracker's receive thread; a listener that keeps data copies it.
class CameraTrackerListener {
 public:
  // The result is not used by the trackers.
  virtual int32_t receive(const CameraTrackingRecord& record) = 0;

 protected:
  ~CameraTrackerListener() = default;
};

// Implemented by the host. Trackers send plain texts (never formats), and
// only through `info`.
class MessageCallback : public PluginBase {
 public:
  virtual void info(const char* text) = 0;
  virtual void warning(const char* text) = 0;
};

// The tracker interface ("EXT_TRACKER"), found through the tracker plug-in's
// getInterface. Every operation answers null on success.
class CameraTracker : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kCameraTrackerInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_TRACKER"; }

  // One listener; a new one replaces the previous. Null is refused.
  virtual KUtils::ErrorCode registerCameraTrackerListener(CameraTrackerListener* listener) = 0;
  virtual KUtils::ErrorCode startTracking() = 0;
  // Returns once no further record can be delivered.
  virtual KUtils::ErrorCode stopTracking() = 0;
  virtual KUtils::ErrorCode setMessageCallback(MessageCallback* callback) = 0;
};

// The UDP settings of a tracker ("EXT_UDP_CAMERA_TRACKING_INTERFACE"); both
// take effect at the next startTracking. It has no owner, so releasing it
// does nothing.
class UDPCameraTrackingInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kUDPCameraTrackingInterfaceId; }
  PluginBase* getOwner() const override { return nullptr; }
  const char* getInterfaceName() const override { return "EXT_UDP_CAMERA_TRACKING_INTERFACE"; }

  // The host's cache, from which the receive thread is taken.
  virtual void setThreadCache(LongLivedThreadCache* cache) = 0;
  // -1 means unset.
  virtual void setPort(int32_t port) = 0;
};

// The descriptor of every tracker type adds a name for people to read.
class CameraTrackerPluginDesc : public PluginDesc {
 public:
  virtual const char* getDisplayName() const = 0;
};

}  // namespace Morvo::Rimba
