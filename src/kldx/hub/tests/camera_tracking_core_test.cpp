// Camera tracking: the maths of the tracked pose, the receiver's filtering
// of records (fed by an in-process tracker on a thread of its own), and the
// real tracker library loaded from "cameratracking" beside the test program,
// fed a FreeD datagram on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "freed_datagrams.h"
#include "kldx/hub/camera_tracking.h"

namespace kldx_test {
namespace {

using kldx::CameraTrackerDataReceiver;
using Morvo::Rimba::CameraTrackingRecord;

// Within single-precision rounding of the larger of 1 and the value.
void expectNear(const KUtils::Vector& actual, const KUtils::Vector& expected, const char* what) {
  const auto tolerance = [](float v) { return 1e-5f * std::max(1.0f, std::fabs(v)); };
  EXPECT_NEAR(actual.x, expected.x, tolerance(expected.x)) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance(expected.y)) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance(expected.z)) << what;
}

TEST(TrackingMaths, RotationsTurnTheAxesAsPanTiltAndRollSay) {
  const struct {
    const char* name;
    float pan, tilt, roll;
    int column;
    KUtils::Vector expected;
  } cases[] = {
      {"pan 90 turns x to -y", 90, 0, 0, 0, {0, -1, 0}},
      {"tilt 90 turns y to z", 0, 90, 0, 1, {0, 0, 1}},
      {"roll 90 turns x to -z", 0, 0, 90, 0, {0, 0, -1}},
      {"pan after tilt: z goes to -y, then to -x... as Rz(-90) Rx(90)", 90, 90, 0, 2, {-1, 0, 0}},
  };
  for (const auto& c : cases) {
    expectNear(kldx::rotationFromPanTiltRoll(c.pan, c.tilt, c.roll)[c.column], c.expected, c.name);
  }
}

TEST(TrackingMaths, ComposedPoseTurnsTheTrackersYUpIntoZUp) {
  const KUtils::Transform identity{KUtils::Matrix::identity(), {}};
  const KUtils::Transform same = kldx::composeTrackedCameraTransform(identity, identity, identity, identity);
  for (int i = 0; i < 3; ++i) expectNear(same.m[i], identity.m[i], "identity");
  expectNear(same.offset, {0, 0, 0}, "identity offset");

  // A tracked position (x, y, z) with y up lands at (x, z, -y)... of the
  // Z-up world, then moves by the sensor offset.
  const KUtils::Transform tracked{KUtils::Matrix::identity(), {1, 2, 3}};
  const KUtils::Transform sensor{KUtils::Matrix::identity(), {10, 0, 0}};
  const KUtils::Transform placed = kldx::composeTrackedCameraTransform(tracked, identity, identity, sensor);
  expectNear(placed.offset, {11, 3, -2}, "placed offset");
  for (int i = 0; i < 3; ++i) expectNear(placed.m[i], identity.m[i], "placed axes");

  const KUtils::Transform calibration =
      kldx::trackingCalibrationTransform(90, 0, 0, {150, 0, -50}, 0.01f, 0.01f);
  expectNear(calibration.offset, {150, 0, -50}, "calibration offset");
  expectNear(calibration.m[0], {0, -1, 0}, "calibration rotation");
}

// A tracker in the program itself whose records arrive on a thread of its
// own, as a plug-in's would.
class InProcessTracker final : public Morvo::Rimba::CameraTracker {
 public:
  PluginBase* getOwner() const override { return nullptr; }
  void release() override { ++releases; }
  KUtils::ErrorCode registerCameraTrackerListener(Morvo::Rimba::CameraTrackerListener* l) override {
    listener = l;
    return {};
  }
  KUtils::ErrorCode startTracking() override {
    ++starts;
    return {};
  }
  KUtils::ErrorCode stopTracking() override {
    ++stops;
    return {};
  }
  KUtils::ErrorCode setMessageCallback(Morvo::Rimba::MessageCallback* c) override {
    callback = c;
    return {};
  }

  void send(const CameraTrackingRecord& record) {
    std::thread([&] { listener->receive(record); }).join();
  }

  Morvo::Rimba::CameraTrackerListener* listener = nullptr;
  Morvo::Rimba::MessageCallback* callback = nullptr;
  int starts = 0;
  int stops = 0;
  int releases = 0;
};

struct Pose {
  float values[7];
};

class RecordingListener final : public kldx::TrackingDataListener {
 public:
  void onTrackingData(float x, float y, float z, float pan, float tilt, float roll, float fov) override {
    {
      const std::lock_guard hold(mutex_);
      poses_.push_back({{x, y, z, pan, tilt, roll, fov}});
    }
    arrived_.notify_all();
  }
  size_t count() const {
    const std::lock_guard hold(mutex_);
    return poses_.size();
  }
  Pose last() const {
    const std::lock_guard hold(mutex_);
    return poses_.back();
  }
  bool waitFor(size_t n) {
    std::unique_lock hold(mutex_);
    return arrived_.wait_for(hold, std::chrono::seconds(10), [&] { return poses_.size() >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Pose> poses_;
};

CameraTrackingRecord recordOf(const char* id, float pan) {
  CameraTrackingRecord record = CameraTrackerDataReceiver::emptyRecord();
  std::memset(record.cameraName, 0, sizeof record.cameraName);
  std::strncpy(record.cameraName, id, sizeof record.cameraName - 1);
  record.pan = pan;
  record.tilt = 2;
  record.roll = 3;
  record.x = 4;
  record.y = 5;
  record.z = 6;
  record.hfov = 7;
  return record;
}

TEST(CameraTrackerReceiver, AcceptsOnlyWellFormedRecordsOfItsCamera) {
  InProcessTracker tracker;
  CameraTrackerDataReceiver receiver;
  RecordingListener live;
  receiver.setDataListener(&live);
  ASSERT_FALSE(receiver.start(std::string("cam1"), &tracker));
  EXPECT_EQ(tracker.starts, 1);
  ASSERT_NE(tracker.listener, nullptr);
  EXPECT_NE(tracker.callback, nullptr);

  CameraTrackingRecord oversized = recordOf("cam1", 1);
  oversized.size = 441;
  CameraTrackingRecord unterminated = recordOf("cam1", 1);
  std::memset(unterminated.cameraName, 'c', sizeof unterminated.cameraName);
  const auto with = [](float CameraTrackingRecord::*field, float value) {
    CameraTrackingRecord record = recordOf("cam1", 1);
    record.*field = value;
    return record;
  };
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    CameraTrackingRecord record;
    bool accepted;
  } cases[] = {
      {"no field of view", with(&CameraTrackingRecord::hfov, 0), true},
      {"its camera", recordOf("cam1", 10), true},
      {"a foreign camera", recordOf("cam2", 20), false},
      {"a longer id", recordOf("cam10", 30), false},
      {"an empty id", recordOf("", 40), false},
      {"a size other than 440", oversized, false},
      {"an id without its terminator", unterminated, false},
      {"a NaN position", with(&CameraTrackingRecord::x, kNaN), false},
      {"an infinite pan", with(&CameraTrackingRecord::pan, -kInfinity), false},
      {"a NaN field of view", with(&CameraTrackingRecord::hfov, kNaN), false},
      {"a field of view of 180 degrees", with(&CameraTrackingRecord::hfov, 180), false},
      {"a position beyond 1000 km", with(&CameraTrackingRecord::z, 2e9f), false},
      {"a roll beyond a thousand turns", with(&CameraTrackingRecord::roll, 4e5f), false},
  };
  float lastPan = 0;
  for (const auto& c : cases) {
    const size_t before = live.count();
    tracker.send(c.record);
    EXPECT_EQ(live.count(), before + (c.accepted ? 1 : 0)) << c.name;
    if (c.accepted) lastPan = c.record.pan;
    EXPECT_EQ(receiver.lastRecord().pan, lastPan) << c.name;
  }
  const Pose pose = live.last();
  EXPECT_EQ(std::vector<float>(std::begin(pose.values), std::end(pose.values)),
            (std::vector<float>{4, 5, 6, 10, 2, 3, 7}));

  ASSERT_FALSE(receiver.stop());
  EXPECT_EQ(tracker.stops, 2);  // stopped, then stopped once more as it is released
  EXPECT_EQ(tracker.releases, 1);
  EXPECT_FALSE(receiver.hasTracker());
  const CameraTrackingRecord empty = receiver.lastRecord();
  EXPECT_EQ(empty.size, 440u);
  EXPECT_STREQ(empty.cameraName, "0");
  EXPECT_EQ(empty.pan, 0.0f);
}

TEST(CameraTrackerReceiver, IdsDecideWhatIsAccepted) {
  const struct {
    const char* name;
    std::optional<std::string> accepted;
    const char* sent;
    bool taken;
  } cases[] = {
      {"no id accepts nothing", std::nullopt, "", false},
      {"no id accepts nothing, named", std::nullopt, "cam1", false},
      {"the empty id accepts an empty id", std::string(), "", true},
      {"the empty id refuses a named camera", std::string(), "cam1", false},
  };
  for (const auto& c : cases) {
    // The tracker outlives the receiver, which stops it once more as it goes.
    InProcessTracker tracker;
    CameraTrackerDataReceiver receiver;
    RecordingListener live;
    receiver.setDataListener(&live);
    ASSERT_FALSE(receiver.start(c.accepted, &tracker));
    tracker.send(recordOf(c.sent, 5));
    EXPECT_EQ(live.count(), c.taken ? 1u : 0u) << c.name;
  }
}

TEST(CameraTrackerReceiver, ANewTrackerStopsAndReleasesTheOldOne) {
  InProcessTracker first;
  InProcessTracker second;
  CameraTrackerDataReceiver receiver;
  ASSERT_FALSE(receiver.start(std::string("a"), &first));
  ASSERT_FALSE(receiver.start(std::string("a"), &second));
  EXPECT_EQ(first.stops, 1);
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(second.starts, 1);
  EXPECT_EQ(second.releases, 0);
  // After stop no record is taken, even of the accepted camera.
  ASSERT_FALSE(receiver.stop());
  EXPECT_EQ(second.releases, 1);
}

class CameraTrackingTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeCore());
    core->cameraTrackingHost = std::make_unique<kldx::CameraTrackingPluginHost>();
    core->pluginLoader = std::make_unique<kldx::PluginLoader>();
  }
};

TEST_F(CameraTrackingTest, LoaderNeedsAHostAndPlugins) {
  const struct {
    const char* category;
    bool withHost;
    const char* error;
  } cases[] = {
      {"cameratracking", false, "Plugin host parameter cannot be nullptr."},
      {"no_such_category", true, "DLL did not contain any plugins."},
  };
  for (const auto& c : cases) {
    kldx::PluginLoader loader;
    const KUtils::ErrorCode error = loader.init(c.category, c.withHost ? core->cameraTrackingHost.get() : nullptr);
    ASSERT_TRUE(error) << c.category;
    EXPECT_STREQ(error.head()->message, c.error) << c.category;
  }
}

TEST_F(CameraTrackingTest, FreeDDatagramMovesTheRenderCameraOnTheNextFrame) {
  ASSERT_FALSE(core->pluginLoader->init(TirselCore::cameraTrackingCategory, core->cameraTrackingHost.get()));
  EXPECT_EQ(core->pluginLoader->descriptors().size(), 4u);

  // An unknown type fails and starts nothing.
  const KUtils::ErrorCode unknown = core->startCameraTracking(std::string("3"), 12345, 0);
  ASSERT_TRUE(unknown);
  EXPECT_STREQ(unknown.head()->message, "Invalid camera tracking plugin id");
  EXPECT_FALSE(core->cameraTrackerReceiver->hasTracker());

  RecordingListener live;
  core->cameraTrackerReceiver->setDataListener(&live);
  const int32_t port = freeUdpPort();
  ASSERT_FALSE(core->startCameraTracking(std::string("3"), kFreeDTracker, port));
  EXPECT_TRUE(leastScene->camera.cameraMembers.trackingActive);

  // An unknown type leaves the running tracker alone.
  ASSERT_TRUE(core->startCameraTracking(std::string("3"), 12345, 0));
  EXPECT_TRUE(core->cameraTrackerReceiver->hasTracker());

  // Camera 3: pan 10.5, tilt -20.25, roll 0 degrees; x 1000, y -250.5, z 1500 mm.
  const std::vector<uint8_t>& datagram = kFreeDSampleDatagram;
  // Datagrams may be lost even on loopback: send until one arrives.
  for (int attempt = 0; attempt < 50 && live.count() == 0; ++attempt) {
    sendToLoopback(port, datagram);
    live.waitFor(1);
  }
  ASSERT_GE(live.count(), 1u);

  core->resetReasons = 0;
  core->applyCameraTracking();
  const LeastCamera& camera = leastScene->camera;
  EXPECT_EQ(camera.transformChanges, 1);
  EXPECT_TRUE(core->resetReasons & 2);
  EXPECT_EQ(core->samplesAccumulated, 0);
  // Millimetres at 0.01 metres per unit: (100, -25.05, 150) in the tracker's
  // Y-up frame, (100, 150, 25.05) in the scene's Z-up world.
  expectNear(camera.transform.offset, {100.0f, 150.0f, 25.05f}, "tracked position");
  // The view axis: the camera's -z turned by tilt and pan.
  const KUtils::Matrix expected = kldx::composeTrackedCameraTransform(
      {kldx::rotationFromPanTiltRoll(10.5f, -20.25f, 0), {}}, core->trackingCameraOffset, core->trackingOriginOffset,
      core->trackingSensorTransform).m;
  for (int i = 0; i < 3; ++i) expectNear(camera.transform.m[i], expected[i], "tracked axes");
  EXPECT_EQ(camera.cameraMembers.trackedFovDeg, 0.0f);

  ASSERT_FALSE(core->cameraTrackerReceiver->stop());
  core->applyCameraTracking();
  EXPECT_EQ(camera.transformChanges, 1);
}

}  // namespace
}  // namespace kldx_test
