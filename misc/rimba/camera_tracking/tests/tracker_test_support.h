#pragma once
// Helpers of the tracker tests: hand-made byte fixtures, trackers made
// through their descriptor, and a listener that keeps copies of the records.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "rimba/camera_tracking.h"
#include "test_paths.h"
#include "tracker_desc.h"
#include "udp_camera_tracker.h"

namespace Morvo::Rimba::Testing {

using Bytes = std::vector<uint8_t>;

// The bytes of a fixture file: a ".json" file as it is, any other as
// hexadecimal pairs separated by blanks, with "#" starting a comment that
// runs to the end of the line.
inline Bytes fixture(const std::string& name) {
  std::ifstream file(std::string(TRACKER_FIXTURE_DIR) + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  if (name.ends_with(".json")) return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  Bytes bytes;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word;
    while (words >> word) bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `bytes` with the byte at `index` replaced.
inline Bytes changed(Bytes bytes, size_t index, uint8_t value) {
  bytes[index] = value;
  return bytes;
}

// A datagram and whether a protocol's isValidPacket accepts it.
struct AcceptCase {
  const char* name;
  Bytes bytes;
  bool accepted;
};

// A tracker of class T made by a descriptor of its own, deleted through it.
template <class T>
class TrackerUnderTest {
 public:
  TrackerUnderTest() : tracker_(static_cast<T*>(desc_.newPlugin(nullptr))) {}
  ~TrackerUnderTest() { desc_.deletePlugin(tracker_); }
  TrackerUnderTest(const TrackerUnderTest&) = delete;
  TrackerUnderTest& operator=(const TrackerUnderTest&) = delete;

  T* operator->() const { return tracker_; }
  T& operator*() const { return *tracker_; }

  bool accepts(const Bytes& bytes) const { return tracker_->isValidPacket(bytes.data(), static_cast<int32_t>(bytes.size())); }
  // Each case, then a negative length, which is refused without reading a byte.
  void expectAcceptance(const std::vector<AcceptCase>& cases) const {
    for (const AcceptCase& c : cases) EXPECT_EQ(accepts(c.bytes), c.accepted) << c.name;
    EXPECT_FALSE(tracker_->isValidPacket(nullptr, -1));
  }
  CameraTrackingRecord parse(const Bytes& bytes) const {
    CameraTrackingRecord record;
    tracker_->parsePacket(record, bytes.data(), static_cast<int32_t>(bytes.size()));
    return record;
  }

 private:
  CameraTrackerDesc<T, EmptyCameraTrackerParamListDesc, 1> desc_{"Test", "test tracker", "Test"};
  T* tracker_;
};

// Keeps a copy of every record; may be called from the receive thread.
class RecordingListener : public CameraTrackerListener {
 public:
  int32_t receive(const CameraTrackingRecord& record) override {
    std::lock_guard guard(lock_);
    records_.push_back(record);
    changed_.notify_all();
    return 0;
  }
  // Waits up to two seconds for `count` records in all.
  bool waitFor(size_t count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(2), [&] { return records_.size() >= count; });
  }
  std::vector<CameraTrackingRecord> records() const {
    std::lock_guard guard(lock_);
    return records_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<CameraTrackingRecord> records_;
};

// Every field of a record but the timestamp and the sender, for comparing
// decoded records with expected ones.
struct Decoded {
  std::string cameraName;
  float pan, tilt, roll, x, y, z, hfov;
  int tcHours, tcMinutes, tcSeconds, tcFrames;
  uint32_t frameCounter;
  uint32_t errorFlags;
};

inline void expectDecoded(const CameraTrackingRecord& record, const Decoded& expected, float tolerance = 0.0f) {
  EXPECT_EQ(record.size, 440u);
  EXPECT_EQ(std::string(record.cameraName), expected.cameraName);
  const float got[] = {record.pan, record.tilt, record.roll, record.x, record.y, record.z, record.hfov};
  const float want[] = {expected.pan, expected.tilt, expected.roll, expected.x, expected.y, expected.z, expected.hfov};
  const char* names[] = {"pan", "tilt", "roll", "x", "y", "z", "hfov"};
  for (int i = 0; i < 7; ++i) {
    if (tolerance == 0.0f) {
      EXPECT_EQ(got[i], want[i]) << names[i];
    } else {
      EXPECT_NEAR(got[i], want[i], tolerance) << names[i];
    }
  }
  EXPECT_EQ(record.tcHours, expected.tcHours);
  EXPECT_EQ(record.tcMinutes, expected.tcMinutes);
  EXPECT_EQ(record.tcSeconds, expected.tcSeconds);
  EXPECT_EQ(record.tcFrames, expected.tcFrames);
  EXPECT_EQ(record.frameCounter, expected.frameCounter);
  EXPECT_EQ(record.errorFlags, expected.errorFlags);
  EXPECT_EQ(record.sender[0], '\0');
}

}  // namespace Morvo::Rimba::Testing
