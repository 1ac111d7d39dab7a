#pragma once
// The camera-tracking read-outs of the preferences: the last record of the
// running tracker, brought to the GUI thread whatever thread received it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

class AppProps;

// One tracking record: position (tracker units), pan, tilt and roll in
// degrees, horizontal field of view.
struct TrackingRecordValues {
  float x = 0, y = 0, z = 0;
  float pan = 0, tilt = 0, roll = 0;
  float hfov = 0;
};

// The seven read-outs: the position times 0.1, the angles as they are.
// Each changes, and tells so, only when its value differs.
void showTrackingRecord(AppProps& props, const TrackingRecordValues& record);
void clearTrackingReadouts(AppProps& props);

// Hands records from a tracker's thread to the read-outs, queued to the
// thread of `props`; once detached, records are dropped. Records arrive
// from the network as fast as a sender likes: at most one hand-over waits
// in the GUI thread's queue, showing the latest record when it runs.
class TrackingReadoutSink {
 public:
  explicit TrackingReadoutSink(AppProps& props) : props(&props) {}
  // Any thread.
  void post(const TrackingRecordValues& record);
  // Records posted so far but not yet shown are dropped (the tracker
  // stopped and the read-outs were cleared).
  void dropPending() { ++generation; }
  // Before the properties go.
  void detach();

 private:
  std::mutex guard;
  AppProps* props;  // null once detached
  // Counts the drops; a queued record shows only in its own generation.
  std::shared_ptr<std::atomic<uint64_t>> generationCounter = std::make_shared<std::atomic<uint64_t>>(0);
  std::atomic<uint64_t>& generation = *generationCounter;
  // The record the waiting hand-over will show.
  struct PendingRecord {
    std::mutex guard;
    TrackingRecordValues record;
    uint64_t generation = 0;
    bool queued = false;
  };
  std::shared_ptr<PendingRecord> pending = std::make_shared<PendingRecord>();
};

// Holds the sink a renderer posts to, and detaches it when it is replaced
// or the holder goes.
class TrackingReadoutLink {
 public:
  TrackingReadoutLink() = default;
  ~TrackingReadoutLink() { reset(); }
  TrackingReadoutLink(const TrackingReadoutLink&) = delete;
  TrackingReadoutLink& operator=(const TrackingReadoutLink&) = delete;

  void reset(std::shared_ptr<TrackingReadoutSink> sink = {}) {
    if (current) current->detach();
    current = std::move(sink);
  }
  void dropPending() {
    if (current) current->dropPending();
  }

 private:
  std::shared_ptr<TrackingReadoutSink> current;
};
