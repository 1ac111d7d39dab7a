#pragma once
// Camera tracking for virtual production: the camera-tracking plug-ins are
// loaded from the folder "cameratracking" beside the program, one tracker
// runs at a time and hands its records to the receiver on its own thread,
// and the per-frame set-up turns the last accepted record into the render
// camera's pose through the calibration transforms.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kutils/errors/error_code.h"
#include "kutils/system/locks.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "kutils/maths/vector.h"
#include "rimba/camera_tracking.h"

namespace Morvo {
class LongLivedThreadCache;
}

namespace kldx {

// Identifies the program to the camera-tracking plug-ins; it offers no
// interfaces of its own.
class CameraTrackingPluginHost final : public PluginHost {
 public:
  // The plug-in API the tracker libraries speak.
  int32_t getApiMajorVersion() const override { return 1; }
};

// The plug-ins of one category, loaded by a plug-in manager of the loader's
// own.
class PluginLoader {
 public:
  PluginLoader();
  // The manager releases what it loaded for the host.
  ~PluginLoader();
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  // Loads every library of the category's folder and lists its descriptors.
  KUtils::ErrorCode init(const char* category, PluginHost* host);
  // Sets the folder: the program's folder joined with the category.
  KUtils::ErrorCode buildDLLPath(const char* category);

  PluginManager& manager() { return *manager_; }
  const std::vector<PluginDesc*>& descriptors() const { return descriptors_; }
  const std::string& folder() const { return folder_; }

 private:
  struct ManagerDeleter {
    void operator()(PluginManager* manager) const { KUtils::deletePluginManager(manager); }
  };

  std::string folder_;
  std::unique_ptr<PluginManager, ManagerDeleter> manager_;
  std::vector<PluginDesc*> descriptors_;
  PluginHost* host_ = nullptr;
};

// The application's live view of accepted poses, called on the tracker's
// thread.
class TrackingDataListener {
 public:
  virtual void onTrackingData(float x, float y, float z, float pan, float tilt, float roll, float fov) = 0;

 protected:
  ~TrackingDataListener() = default;
};

// Receives the running tracker's records and keeps the last one of the
// accepted camera.
class CameraTrackerDataReceiver {
 public:
  using Record = Morvo::Rimba::CameraTrackingRecord;

  CameraTrackerDataReceiver();
  // Stops and releases the tracker before anything it may call goes away.
  ~CameraTrackerDataReceiver();
  CameraTrackerDataReceiver(const CameraTrackerDataReceiver&) = delete;
  CameraTrackerDataReceiver& operator=(const CameraTrackerDataReceiver&) = delete;

  // Makes `tracker` the running tracker (stopping and releasing the one
  // before) and starts it. Records are accepted whose camera id equals
  // `cameraId`; without an id none are.
  KUtils::ErrorCode start(std::optional<std::string> cameraId, Morvo::Rimba::CameraTracker* tracker);
  // Stops and releases the tracker, forgets the id and empties the record.
  KUtils::ErrorCode stop();
  // From now on records of `cameraId` are accepted (the tracker's thread
  // may be reading the id).
  void setCameraId(std::string cameraId);
  // Stops and releases the running tracker, then keeps `tracker` (may be null).
  void setTracker(Morvo::Rimba::CameraTracker* tracker);
  // Called on the tracker's thread. A record is ignored unless it is 440
  // bytes as its size says, its values are in range
  // (`trackingRecordInRange`; the first one that is not is logged), its id
  // is terminated within its field and equals the accepted id.
  void onTrackingData(const Record& record);

  // A copy of the last accepted record (the empty record until one came).
  Record lastRecord() const;
  bool hasTracker() const { return tracker_ != nullptr; }
  Morvo::LongLivedThreadCache* threadCache() const { return threadCache_.get(); }
  // Not owned; may be null.
  void setDataListener(TrackingDataListener* listener) { dataListener_ = listener; }

  // Size 440, id "0", everything else zero.
  static Record emptyRecord();

 private:
  class CameraTrackerListenerImpl;
  class LogMessageCallback;

  mutable KUtils::SpinRWLock idLock_;
  std::optional<std::string> cameraId_;
  std::unique_ptr<LogMessageCallback> messageCallback_;
  mutable std::mutex recordMutex_;
  Record lastRecord_;
  std::unique_ptr<Morvo::LongLivedThreadCache> threadCache_;
  std::unique_ptr<CameraTrackerListenerImpl> listener_;
  Morvo::Rimba::CameraTracker* tracker_ = nullptr;
  TrackingDataListener* dataListener_ = nullptr;
  std::atomic<bool> outOfRangeLogged_{false};
};

// Every number of the record finite, positions and angles within bounds no
// tracked camera passes, the field of view below 180 degrees. A tracker
// takes datagrams from anyone who reaches its port.
bool trackingRecordInRange(const Morvo::Rimba::CameraTrackingRecord& record);

// Rz(-pan) · Rx(tilt) · Ry(roll), angles in degrees; columns are the axes.
KUtils::Matrix rotationFromPanTiltRoll(float pan, float tilt, float roll);

// D · Rx(-90°) · C · T · B · Rx(+90°): the camera's axes turned into the
// tracker's Y-up convention, offset by the camera offset B, placed by the
// tracked pose T, moved by the origin offset C, turned back into the
// Z-up world and transformed by the sensor transform D.
KUtils::Transform composeTrackedCameraTransform(const KUtils::Transform& tracked, const KUtils::Transform& cameraOffset,
                                                const KUtils::Transform& originOffset,
                                                const KUtils::Transform& sensor);

// A calibration offset: the rotation of pan, tilt and roll and the
// translation (x, y, z) × unitScale ÷ metresPerUnit.
KUtils::Transform trackingCalibrationTransform(float pan, float tilt, float roll, const KUtils::Vector& position,
                                               float unitScale, float metresPerUnit);

}  // namespace kldx
