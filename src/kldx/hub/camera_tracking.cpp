/*
 * Loads tracker plug-ins from a folder next to the program, receives their camera records and
 * turns poses into camera transforms. A started tracker calls the listener, which passes each
 * record to onTrackingData(); there it is checked for size, range and camera id, stored as the
 * last record and forwarded to the data listener. The id has a read-write lock and the record a
 * mutex of its own, taken in that order. The tracker has to be stopped before the listener and
 * message callback it uses are destroyed.
 */
#include "kldx/hub/camera_tracking.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "kldx/render_log.h"
#include "kutils/files/path_text.h"
#include "kutils/processes/process.h"
#include "morvo_networking/threads.h"

namespace kldx {
namespace {

using Morvo::Rimba::CameraTracker;
using Morvo::Rimba::CameraTrackingRecord;

constexpr float kRadiansPerDegree = 0.017453292f;
constexpr int kProgramFolderBytes = 1024;

// The three braces are columns, here and in the two rotations below: a quarter turn about X takes
// the y axis to z.
KUtils::Matrix rotationX(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return {{1, 0, 0}, {0, c, s}, {0, -s, c}};
}

KUtils::Matrix rotationY(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
}

KUtils::Matrix rotationZ(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
}

// a · b: b applied first.
KUtils::Transform operator*(const KUtils::Transform& a, const KUtils::Transform& b) {
  return {a.m * b.m, a.m * b.offset + a.offset};
}

KUtils::Transform rotationOnly(const KUtils::Matrix& m) { return {m, {0, 0, 0}}; }

// Appends each descriptor it is given.
class CollectDescriptors final : public EnumPluginDescCallback {
 public:
  explicit CollectDescriptors(std::vector<PluginDesc*>& list) : list_(list) {}
  int32_t visit(PluginDesc* desc) override {
    list_.push_back(desc);
    return 1;
  }

 private:
  std::vector<PluginDesc*>& list_;
};

}  // namespace

PluginLoader::PluginLoader() : manager_(KUtils::newDefaultPluginManager()) {}

// Unloading needs the host given to init(), so the host has to outlive the loader.
PluginLoader::~PluginLoader() {
  if (host_) manager_->unloadAllLibraries(host_);
}

KUtils::ErrorCode PluginLoader::buildDLLPath(const char* category) {
  char programFolder[kProgramFolderBytes] = {};
  if (!KUtils::getModuleFolder(programFolder, sizeof programFolder)) {
    folder_.clear();
    return KUtils::ErrorCode("buildDLLPath", -1, "Failed to get process path.");
  }
  const KUtils::CharString joined = KUtils::joinPath(programFolder, category);
  folder_ = joined.ptr() ? joined.ptr() : "";
  return {};
}

KUtils::ErrorCode PluginLoader::init(const char* category, PluginHost* host) {
  if (!host) return KUtils::ErrorCode("kldx::PluginLoader::init", -1, "Plugin host parameter cannot be nullptr.");
  if (KUtils::ErrorCode error = buildDLLPath(category)) return error;
  // Kept before anything is loaded, so that the destructor also unloads what a failing init() has
  // brought in.
  host_ = host;
  const std::string mask = folder_ + "/*.so";
  // A folder that holds libraries none of which loads is a failure; an
  // empty or missing folder merely has no plug-ins.
  std::error_code ignored;
  // The left side runs first and sets the error code that the right side reads. For a missing
  // folder is_empty() returns false with an error, which makes this false as well.
  const bool holdsFiles = !std::filesystem::is_empty(folder_, ignored) && !ignored;
  if (!manager_->loadLibrary(mask.c_str(), host, nullptr) && holdsFiles) {
    return KUtils::ErrorCode("kldx::PluginLoader::init", -1, "Failed to load library from path: %s", folder_.c_str());
  }
  // Cleared so that a second init() does not list the same descriptors twice.
  descriptors_.clear();
  CollectDescriptors collect(descriptors_);
  manager_->enumPluginDescs(&collect);
  if (descriptors_.empty()) return KUtils::ErrorCode("kldx::PluginLoader::init", -1, "DLL did not contain any plugins.");
  return {};
}

class CameraTrackerDataReceiver::CameraTrackerListenerImpl final : public Morvo::Rimba::CameraTrackerListener {
 public:
  explicit CameraTrackerListenerImpl(CameraTrackerDataReceiver& receiver) : receiver_(receiver) {}
  int32_t receive(const CameraTrackingRecord& record) override {
    receiver_.onTrackingData(record);
    return 0;
  }

 private:
  CameraTrackerDataReceiver& receiver_;
};

class CameraTrackerDataReceiver::LogMessageCallback final : public Morvo::Rimba::MessageCallback {
 public:
  // The text goes in as an argument, not as the format, so percent signs in a plug-in's message
  // are printed as they are.
  void info(const char* text) override { logInfo("%s", text); }
  void warning(const char* text) override { logWarning("%s", text); }
};

CameraTrackerDataReceiver::CameraTrackerDataReceiver()
    : lastRecord_(emptyRecord()), threadCache_(std::make_unique<Morvo::LongLivedThreadCache>()) {}

// The tracker is stopped and released while the listener and callback members still exist.
CameraTrackerDataReceiver::~CameraTrackerDataReceiver() { setTracker(nullptr); }

CameraTrackingRecord CameraTrackerDataReceiver::emptyRecord() {
  CameraTrackingRecord record{};
  record.size = CameraTrackingRecord::kSize;
  record.cameraName[0] = '0';
  return record;
}

// Takes over the tracker, which setTracker() later releases. A null tracker is accepted: the id
// and callbacks are set up and success is returned. If startTracking() fails, the tracker stays
// held until stop(), the next start() or destruction.
KUtils::ErrorCode CameraTrackerDataReceiver::start(std::optional<std::string> cameraId, CameraTracker* tracker) {
  // The old tracker stops first: it may still be calling the listener and
  // the message callback that are replaced below.
  setTracker(tracker);
  {
    idLock_.lockWrite();
    cameraId_ = std::move(cameraId);
    idLock_.unlockWrite();
  }
  messageCallback_ = std::make_unique<LogMessageCallback>();
  listener_ = std::make_unique<CameraTrackerListenerImpl>(*this);
  if (!tracker_) return {};
  // Errors of the registration and of the hand-over do not stop the start.
  (void)tracker_->registerCameraTrackerListener(listener_.get());
  (void)tracker_->setMessageCallback(messageCallback_.get());
  return tracker_->startTracking();
}

void CameraTrackerDataReceiver::setCameraId(std::string cameraId) {
  idLock_.lockWrite();
  cameraId_ = std::move(cameraId);
  idLock_.unlockWrite();
}

KUtils::ErrorCode CameraTrackerDataReceiver::stop() {
  KUtils::ErrorCode result;
  if (tracker_) {
    // This is the result handed to the caller; setTracker() below discards the one it gets.
    result = tracker_->stopTracking();
    setTracker(nullptr);
  }
  // No record can arrive any more: forget the id, then empty the record.
  idLock_.lockWrite();
  cameraId_.reset();
  idLock_.unlockWrite();
  {
    // Taking the write lock above waited for a record still being handled, and later ones find no
    // id to match. Emptying the record before that could let a late one fill it again.
    const std::lock_guard hold(recordMutex_);
    lastRecord_ = emptyRecord();
  }
  listener_.reset();
  messageCallback_.reset();
  return result;
}

void CameraTrackerDataReceiver::setTracker(CameraTracker* tracker) {
  if (tracker_) {
    (void)tracker_->stopTracking();
    tracker_->release();
  }
  tracker_ = tracker;
}

void CameraTrackerDataReceiver::onTrackingData(const CameraTrackingRecord& record) {
  // The other fields are read only once the size shows that the sender uses the same record
  // layout.
  if (record.size != CameraTrackingRecord::kSize) return;
  if (!trackingRecordInRange(record)) {
    // exchange() returns the previous value, so the warning appears once per receiver however many
    // bad records follow.
    if (!outOfRangeLogged_.exchange(true)) logWarning("Camera tracking records with values out of range are ignored.");
    return;
  }
  const size_t idLength = strnlen(record.cameraName, sizeof record.cameraName);
  // A name that fills the whole field has no terminator, and its record is dropped.
  if (idLength == sizeof record.cameraName) return;
  // Held until the function returns, the data listener's call included. That listener must
  // therefore not call setCameraId() or stop(), which take the same lock for writing.
  const KUtils::SpinReadHold hold(idLock_);
  // Without an id no record is accepted. The comparison covers the full length, so "cam1" does not
  // match "cam10".
  if (!cameraId_ || std::string_view(record.cameraName, idLength) != *cameraId_) return;
  {
    const std::lock_guard copy(recordMutex_);
    lastRecord_ = record;
  }
  // The record mutex is free again here, so the listener may call lastRecord().
  if (dataListener_) {
    dataListener_->onTrackingData(record.x, record.y, record.z, record.pan, record.tilt, record.roll, record.hfov);
  }
}

CameraTrackingRecord CameraTrackerDataReceiver::lastRecord() const {
  const std::lock_guard hold(recordMutex_);
  return lastRecord_;
}

bool trackingRecordInRange(const CameraTrackingRecord& record) {
  // A millimetre position within 1000 km, angles within a thousand turns,
  // and a field of view below 180 degrees (0 or less: none sent).
  constexpr float kLargestPosition = 1e9f;
  constexpr float kLargestAngle = 360e3f;
  // NaN and infinities fail before the comparison, and a value equal to the limit passes. The
  // field of view differs: exactly 180 is refused.
  const auto within = [](float value, float limit) { return std::isfinite(value) && std::fabs(value) <= limit; };
  return within(record.x, kLargestPosition) && within(record.y, kLargestPosition) &&
         within(record.z, kLargestPosition) && within(record.pan, kLargestAngle) &&
         within(record.tilt, kLargestAngle) && within(record.roll, kLargestAngle) && std::isfinite(record.hfov) &&
         record.hfov < 180.0f;
}

// Roll is applied first, then tilt, then pan. Pan is negated, so a pan of 90 degrees with no tilt
// or roll turns the y axis onto positive x.
KUtils::Matrix rotationFromPanTiltRoll(float pan, float tilt, float roll) {
  return rotationZ(-pan * kRadiansPerDegree) * rotationX(tilt * kRadiansPerDegree) *
         rotationY(roll * kRadiansPerDegree);
}

KUtils::Transform composeTrackedCameraTransform(const KUtils::Transform& tracked, const KUtils::Transform& cameraOffset,
                                                const KUtils::Transform& originOffset,
                                                const KUtils::Transform& sensor) {
  constexpr float kQuarterTurn = 3.14159265f / 2.0f;
  // Read from right to left: the first quarter turn takes y to z, then come camera offset, tracked
  // pose and origin offset, and the opposite turn takes z back to y before the sensor's transform.
  // With four identity inputs the turns cancel out. Matrix products do not commute, so the order
  // must stay.
  return sensor * rotationOnly(rotationX(-kQuarterTurn)) * originOffset * tracked * cameraOffset *
         rotationOnly(rotationX(kQuarterTurn));
}

KUtils::Transform trackingCalibrationTransform(float pan, float tilt, float roll, const KUtils::Vector& position,
                                               float unitScale, float metresPerUnit) {
  // `unitScale` is the metres in one unit of the position. For millimetres, 0.001, and a scene at
  // 0.01 metres per unit, 1000 becomes 100. The rotation is not scaled.
  return {rotationFromPanTiltRoll(pan, tilt, roll), position * (unitScale / metresPerUnit)};
}

}  // namespace kldx
