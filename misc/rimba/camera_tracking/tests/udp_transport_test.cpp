// Trackers receiving over loopback: a socket bound to 127.0.0.1 sends to
// 127.0.0.1 on a port the kernel chose.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "freed_tracker.h"
#include "lonet_tracker.h"
#include "morvo_networking/threads.h"
#include "stype_tracker.h"
#include "tcd_tracker.h"
#include "tracker_test_support.h"

namespace Morvo::Rimba {
namespace {

using namespace std::chrono_literals;
using Testing::Bytes;
using Testing::fixture;

// A UDP socket bound to the loopback address with port 0, which makes the kernel pick a free port.
// It serves as a sender with a known address, as a way to find a free port and as a means of
// keeping one occupied.
struct LoopbackSocket {
  LoopbackSocket() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // getsockname reads the length as the size of the buffer and overwrites it; the call is needed
    // because the chosen port is known only after bind.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~LoopbackSocket() { ::close(fd); }
  // A copy would close the same descriptor a second time, so copying is ruled out.
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  void sendTo(int32_t toPort, const Bytes& bytes) const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(toPort));
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  int fd;
  int32_t port;
};

// The temporary socket is closed once its port has been read. The number is free at that moment
// but not reserved, which is why startOnFreePort can try again.
int32_t freePort() { return LoopbackSocket().port; }

class InfoMessages : public MessageCallback {
 public:
  void info(const char* text) override { infos.emplace_back(text); }
  void warning(const char*) override {}
  std::vector<std::string> infos;
};

// A tracker of class T set up as the host sets one up, with its listener.
template <class T>
struct ListeningTracker {
  explicit ListeningTracker(int32_t port) : port(port) {
    // Port and thread cache have to be set before startTracking, which refuses to run without
    // them.
    tracker->setPort(port);
    tracker->setThreadCache(&cache);
    EXPECT_FALSE(tracker->registerCameraTrackerListener(&listener));
    EXPECT_FALSE(tracker->setMessageCallback(&messages));
  }
  // Members are destroyed in reverse order, so messages and listener go before the tracker.
  // Receiving is stopped first, so that the receive thread does not call a listener that is
  // already gone.
  ~ListeningTracker() { tracker->stopTracking(); }

  // Starts on the port, or on another free one when another process took it
  // in the meantime.
  KUtils::ErrorCode startOnFreePort() {
    KUtils::ErrorCode error = tracker->startTracking();
    // Code -826 is the failed bind. Only that error leads to another port, with up to five retries
    // after the first attempt; any other error is returned at once. `port` follows each change, so
    // tests must send to it and not to the number they passed in.
    for (int attempt = 0; attempt < 5 && error && error.head()->code == -826; ++attempt) {
      port = freePort();
      tracker->setPort(port);
      error = tracker->startTracking();
    }
    return error;
  }

  // Declared before the tracker and therefore destroyed after it, as the tracker keeps using the
  // cache it was given.
  LongLivedThreadCache cache;
  Testing::TrackerUnderTest<T> tracker;
  Testing::RecordingListener listener;
  InfoMessages messages;
  int32_t port;
};

// A failed ASSERT returns from this function only, so the calling test still goes on to the
// remaining protocols; the trace names the fixture concerned.
template <class T>
void expectOneRecordFrom(const char* file) {
  SCOPED_TRACE(file);
  ListeningTracker<T> t(freePort());
  ASSERT_FALSE(t.startOnFreePort());
  // Exactly one message is expected even after retries, since a failed bind reports no listening
  // port.
  EXPECT_EQ(t.messages.infos, std::vector<std::string>{"UDP listener: listening on port " + std::to_string(t.port)});
  LoopbackSocket sender;
  sender.sendTo(t.port, fixture(file));
  // Delivery happens on the receive thread, so the test waits, for two seconds at most, before it
  // reads the record.
  ASSERT_TRUE(t.listener.waitFor(1));
  EXPECT_STREQ(t.listener.records()[0].sender, ("127.0.0.1:" + std::to_string(sender.port)).c_str());
}

TEST(TrackerLoopbackConcurrency, EachProtocolDeliversItsFixtureWithTheSender) {
  expectOneRecordFrom<FreeDCameraTracker>("freed_camera3.hex");
  expectOneRecordFrom<StypeCameraTracker>("stype_pose.hex");
  expectOneRecordFrom<TCDCameraTracker>("tcd_56.hex");
  expectOneRecordFrom<LONETCameraTracker>("lonet_pose.json");
}

TEST(TrackerLoopbackConcurrency, NothingArrivesAfterStopAndRestartingKeepsOneListener) {
  ListeningTracker<FreeDCameraTracker> t(freePort());
  const Bytes bytes = fixture("freed_camera3.hex");
  LoopbackSocket sender;
  ASSERT_FALSE(t.startOnFreePort());
  // Starting again while already listening succeeds on the same port. If both listeners stayed
  // active, the two datagrams below could give more than two records.
  ASSERT_FALSE(t.tracker->startTracking());  // the first listener goes
  sender.sendTo(t.port, bytes);
  sender.sendTo(t.port, bytes);
  ASSERT_TRUE(t.listener.waitFor(2));
  EXPECT_FALSE(t.tracker->stopTracking());
  sender.sendTo(t.port, bytes);
  // That nothing arrives can only be checked by waiting: the pause gives a stray delivery time to
  // show up before the records are counted.
  std::this_thread::sleep_for(50ms);
  const auto records = t.listener.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].frameCounter, 0u);
  EXPECT_EQ(records[1].frameCounter, 1u);
  // Started again after the stop, it receives again and the counts go on.
  ASSERT_FALSE(t.tracker->startTracking());
  sender.sendTo(t.port, bytes);
  ASSERT_TRUE(t.listener.waitFor(3));
  // The counter reads 2 and not 3, because the datagram sent while stopped was never received, and
  // stopping does not reset the count.
  EXPECT_EQ(t.listener.records()[2].frameCounter, 2u);
}

TEST(TrackerLoopbackConcurrency, AnOccupiedPortGivesTheNetworkingError) {
  LoopbackSocket taken;
  // The `taken` socket holds the port for the whole test. startTracking is called directly, since
  // startOnFreePort would answer this error by moving to another port.
  ListeningTracker<FreeDCameraTracker> t(taken.port);
  const KUtils::ErrorCode error = t.tracker->startTracking();
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.head()->where, "Morvo::Rimba::UDPCameraTracker::startTracking");
  EXPECT_EQ(error.head()->code, -826);
  const std::string message = error.head()->message;
  // Only the middle of the message is compared, as the errno text after it depends on the system.
  EXPECT_NE(message.find(" [-826] Failed to bind() to udp socket " + std::to_string(taken.port) + ": errno="),
            std::string::npos)
      << message;
  EXPECT_TRUE(t.messages.infos.empty());
  EXPECT_FALSE(t.tracker->stopTracking());
}

TEST(TrackerLoopbackConcurrency, DatagramsUpToFiveHundredNineBytesArrive) {
  ListeningTracker<LONETCameraTracker> t(freePort());
  ASSERT_FALSE(t.startOnFreePort());
  const std::string json = R"({"camera_transform_data":{"cameraName":"big"}})";
  // Pads the JSON with trailing blanks, which do not change its meaning, so the two datagrams
  // differ in size alone. The size must not be below the text's own length, or resize would cut
  // the JSON.
  const auto padded = [&](size_t size) {
    Bytes bytes(json.begin(), json.end());
    bytes.resize(size, ' ');
    return bytes;
  };
  LoopbackSocket sender;
  // The oversized datagram goes first, so it has had its turn when the 509-byte one arrives. Cut
  // to 509 bytes it would still be valid JSON and give a second record, so a count of one shows
  // that it is dropped whole.
  sender.sendTo(t.port, padded(510));
  sender.sendTo(t.port, padded(509));
  ASSERT_TRUE(t.listener.waitFor(1));
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(t.listener.records().size(), 1u);
  EXPECT_STREQ(t.listener.records()[0].cameraName, "big");
}

TEST(TrackerLoopbackConcurrency, DeletingAReceivingTrackerIsSafe) {
  // Datagrams keep arriving while the tracker is deleted: receiving stops
  // before any part of the tracker goes.
  LongLivedThreadCache cache;
  Testing::RecordingListener listener;
  const int32_t port = freePort();
  // Atomic because this thread clears it while the flood thread reads it.
  std::atomic<bool> sending{true};
  std::thread flood([&] {
    LoopbackSocket sender;
    const Bytes bytes = fixture("freed_camera3.hex");
    while (sending) sender.sendTo(port, bytes);
  });
  for (int round = 0; round < 5; ++round) {
    // Made anew each round and deleted at the end of the loop body without a call to stopTracking,
    // so its destruction alone has to end the receiving. Cache and listener live outside the loop
    // and outlast each tracker.
    Testing::TrackerUnderTest<FreeDCameraTracker> tracker;
    tracker->setPort(port);
    tracker->setThreadCache(&cache);
    ASSERT_FALSE(tracker->registerCameraTrackerListener(&listener));
    ASSERT_FALSE(tracker->startTracking());
    // The listener collects records across rounds, so the wait is for one more than it holds now.
    // That proves this round's tracker is receiving just before it is deleted.
    const size_t before = listener.records().size();
    ASSERT_TRUE(listener.waitFor(before + 1));
  }
  // The flag must be cleared before the join, or the flood thread would never leave its loop.
  sending = false;
  flood.join();
}

}  // namespace
}  // namespace Morvo::Rimba
