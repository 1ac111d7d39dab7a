/*
 * Calls a FreeD tracker's methods directly, without opening a socket, to pin down how
 * UDPCameraTracker handles setup mistakes, datagrams and its own lifetime. Datagrams enter through
 * the static onPacket, which validates and decodes them, adds the sender and passes the record to
 * the registered listener. The listener is expected to have run when onPacket returns, so the
 * tests read its records at once without waiting. The last two tests make the tracker through a
 * descriptor of their own, to look at interfaces, release and parameter defaults.
 */
#include "udp_camera_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "freed_tracker.h"
#include "morvo_networking/address_and_port.h"
#include "morvo_networking/threads.h"
#include "tracker_test_support.h"

namespace Morvo::Rimba {
namespace {

using Testing::Bytes;
using Testing::fixture;

class RecordingMessages : public MessageCallback {
 public:
  void info(const char* text) override { infos.emplace_back(text); }
  void warning(const char* text) override { warnings.emplace_back(text); }
  std::vector<std::string> infos;
  std::vector<std::string> warnings;
};

// The port is checked before the cache, so the row with neither set reports the port. A caller who
// has set nothing therefore sees one error at a time and meets the cache message only after
// supplying a port.
TEST(UDPCameraTracker, StartRefusesAMissingPortThenAMissingCache) {
  LongLivedThreadCache cache;
  Testing::TrackerUnderTest<FreeDCameraTracker> tracker;
  const struct {
    const char* name;
    int32_t port;
    LongLivedThreadCache* cache;
    const char* message;
  } cases[] = {
      {"neither", -1, nullptr, "Missing camera tracking UDP port. Set it using setPort, before starting the tracker."},
      {"cache only", -1, &cache,
       "Missing camera tracking UDP port. Set it using setPort, before starting the tracker."},
      {"port only", 6301, nullptr,
       "Missing UDP listener thread cache. Set it using setThreadCache, before starting the tracker."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The setters take -1 and null without complaint; it is startTracking that judges the values.
    // One tracker can thus serve every row, as a refused start leaves it ready for the next
    // attempt.
    tracker->setPort(c.port);
    tracker->setThreadCache(c.cache);
    const KUtils::ErrorCode error = tracker->startTracking();
    // An ErrorCode is true when it holds an error, so ASSERT_TRUE here means the start failed, and
    // EXPECT_FALSE elsewhere means success. The assertion also guards the head() calls below,
    // which need an error to look at.
    ASSERT_TRUE(error);
    EXPECT_STREQ(error.head()->where, "Morvo::Rimba::UDPCameraTracker::startTracking");
    EXPECT_EQ(error.head()->code, -1);
    EXPECT_STREQ(error.head()->message, c.message);
    // No inner error: the refusal comes from startTracking itself and does not wrap one from a
    // lower layer.
    EXPECT_EQ(error.head()->inner, nullptr);
  }
  // Stopping a tracker that never started is no error.
  EXPECT_FALSE(tracker->stopTracking());
}

TEST(UDPCameraTracker, NullListenerIsRefusedAndTheEarlierOneKept) {
  Testing::TrackerUnderTest<FreeDCameraTracker> tracker;
  Testing::RecordingListener first;
  Testing::RecordingListener second;
  EXPECT_FALSE(tracker->registerCameraTrackerListener(&first));
  const KUtils::ErrorCode error = tracker->registerCameraTrackerListener(nullptr);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.head()->where, "Morvo::Rimba::CameraTrackerBase::registerCameraTrackerListener");
  EXPECT_EQ(error.head()->code, -1);
  EXPECT_STREQ(error.head()->message, "Camera tracking listener cannot be null");

  const Bytes bytes = fixture("freed_camera3.hex");
  const Networking::IPPort sender{Networking::IP("10.1.2.3"), 40000};
  // The static onPacket finds its tracker through the last argument, and `&*tracker` turns the
  // test wrapper into the plain tracker pointer. One record in `first` shows that the refused null
  // did not clear the earlier registration.
  UDPCameraTracker::onPacket(reinterpret_cast<const char*>(bytes.data()), 29, 0, sender, &*tracker);
  EXPECT_EQ(first.records().size(), 1u);
  // A second listener replaces the first.
  EXPECT_FALSE(tracker->registerCameraTrackerListener(&second));
  UDPCameraTracker::onPacket(reinterpret_cast<const char*>(bytes.data()), 29, 0, sender, &*tracker);
  // Still one record: the tracker holds a single listener, so the second datagram went to `second`
  // alone.
  EXPECT_EQ(first.records().size(), 1u);
  EXPECT_EQ(second.records().size(), 1u);
}

// The sender is written as address, colon and port, and IPv6 addresses get no brackets, so fe80::1
// with port 40000 reads "fe80::1:40000". An unspecified address leaves the text empty even though
// its port is 6301.
TEST(UDPCameraTracker, OnPacketWritesTheSenderUnlessUnspecified) {
  const struct {
    const char* name;
    Networking::IPPort sender;
    const char* text;
  } cases[] = {
      {"IPv4 unspecified", {Networking::IP("0.0.0.0"), 6301}, ""},
      {"IPv6 unspecified", {Networking::IP("::"), 6301}, ""},
      {"IPv4", {Networking::IP("192.168.1.20"), 6301}, "192.168.1.20:6301"},
      {"IPv6", {Networking::IP("fe80::1"), 40000}, "fe80::1:40000"},
      {"IPv4-mapped", {Networking::IP("::ffff:10.0.0.7"), 5}, "::ffff:10.0.0.7:5"},
  };
  Testing::TrackerUnderTest<FreeDCameraTracker> tracker;
  Testing::RecordingListener listener;
  ASSERT_FALSE(tracker->registerCameraTrackerListener(&listener));
  const Bytes bytes = fixture("freed_camera3.hex");
  for (const auto& c : cases) {
    UDPCameraTracker::onPacket(reinterpret_cast<const char*>(bytes.data()), 29, 1234, c.sender, &*tracker);
  }
  const auto records = listener.records();
  // Each case must yield a record, including those without a sender, because the loop below pairs
  // records with cases by index.
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_STREQ(records[i].sender, cases[i].text) << cases[i].name;
    EXPECT_STREQ(records[i].cameraName, "3");
  }
}

TEST(UDPCameraTracker, OnPacketDropsRefusedDatagramsAndCopesWithoutListener) {
  Testing::TrackerUnderTest<FreeDCameraTracker> tracker;
  const Bytes bytes = fixture("freed_camera3.hex");
  const Networking::IPPort sender{Networking::IP("192.168.1.20"), 6301};
  // No listener yet: decoded, then nobody to tell.
  UDPCameraTracker::onPacket(reinterpret_cast<const char*>(bytes.data()), 29, 0, sender, &*tracker);
  Testing::RecordingListener listener;
  ASSERT_FALSE(tracker->registerCameraTrackerListener(&listener));
  // The same bytes, one short of the full 29. The refused datagram produces no record and takes no
  // number: the first call used counter 0 and the last one gets 1, where counting this one would
  // have made it 2.
  UDPCameraTracker::onPacket(reinterpret_cast<const char*>(bytes.data()), 28, 0, sender, &*tracker);
  EXPECT_TRUE(listener.records().empty());
  UDPCameraTracker::onPacket(reinterpret_cast<const char*>(bytes.data()), 29, 0, sender, &*tracker);
  ASSERT_EQ(listener.records().size(), 1u);
  // The datagram without listener still counted.
  EXPECT_EQ(listener.records()[0].frameCounter, 1u);
}

TEST(UDPCameraTracker, AnswersItsInterfacesAndReleasesThroughTheTrackerOne) {
  // Declared as a local that outlives the plugin, because releasing the tracker interface still
  // goes through this descriptor.
  CameraTrackerDesc<FreeDCameraTracker, EmptyCameraTrackerParamListDesc, 7> desc("T", "d", "D");
  Plugin* plugin = desc.newPlugin(nullptr);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->getPluginDesc(), &desc);
  auto* tracker = static_cast<CameraTracker*>(plugin->getInterface(kCameraTrackerInterfaceId));
  auto* settings = static_cast<UDPCameraTrackingInterface*>(plugin->getInterface(kUDPCameraTrackingInterfaceId));
  ASSERT_NE(tracker, nullptr);
  ASSERT_NE(settings, nullptr);
  // An interface id the tracker does not serve is answered with null, not with an error.
  EXPECT_EQ(plugin->getInterface(kPluginLibVersionInfoInterfaceId), nullptr);
  EXPECT_EQ(tracker->getInterfaceID(), kCameraTrackerInterfaceId);
  EXPECT_STREQ(tracker->getInterfaceName(), "EXT_TRACKER");
  // The owner decides what release() does: the tracker interface names the plugin and deletes it,
  // while the settings interface has none and leaves it alone.
  EXPECT_EQ(tracker->getOwner(), plugin);
  EXPECT_EQ(settings->getInterfaceID(), kUDPCameraTrackingInterfaceId);
  EXPECT_STREQ(settings->getInterfaceName(), "EXT_UDP_CAMERA_TRACKING_INTERFACE");
  EXPECT_EQ(settings->getOwner(), nullptr);
  settings->release();  // no owner: nothing happens
  // Asking the plugin again shows that it is still alive and still hands out the same settings
  // object.
  EXPECT_EQ(plugin->getInterface(kUDPCameraTrackingInterfaceId), settings);
  // From here on `plugin`, `tracker` and `settings` all dangle, so only the descriptor may be
  // used. Calling deletePlugin on the plugin as well would delete it twice.
  tracker->release();  // deletes the whole tracker (the leak checker sees it)
  EXPECT_EQ(desc.deletePlugin(nullptr), 0);
}

// A descriptor with parameters fills the tracker's parameter values from
// their defaults.
TEST(UDPCameraTracker, TakesParameterDefaultsFromTheDescriptor) {
  // Adds one definition each of kinds 0, 1 and 2, and each fills just the default its kind uses:
  // an integer, a pointer or a text. The list is built as a member of the descriptor, so it is
  // complete before newPlugin constructs a tracker from it.
  struct TwoParams : EmptyCameraTrackerParamListDesc {
    TwoParams() {
      // Static, so that the address stored in the definition stays valid after the constructor
      // returns.
      static const int marker = 0;
      append({"gain", 0, 42, nullptr, nullptr});
      append({"source", 1, 0, &marker, nullptr});
      append({"label", 2, 0, nullptr, "studio A"});
    }
  };
  CameraTrackerDesc<FreeDCameraTracker, TwoParams, 8> desc("T", "d", "D");
  Plugin* plugin = desc.newPlugin(nullptr);
  const auto* tracker = static_cast<FreeDCameraTracker*>(plugin);
  // Lookup is by name and gives null for an unknown one, as the "missing" check shows, so the
  // pointer is tested before it is followed.
  ASSERT_NE(tracker->parameter("gain"), nullptr);
  EXPECT_EQ(tracker->parameter("gain")->integer, 42);
  EXPECT_EQ(tracker->parameter("source")->kind, 1);
  EXPECT_NE(tracker->parameter("source")->pointer, nullptr);
  EXPECT_STREQ(tracker->parameter("label")->text.ptr(), "studio A");
  EXPECT_EQ(tracker->parameter("missing"), nullptr);
  desc.deletePlugin(plugin);
}

}  // namespace
}  // namespace Morvo::Rimba
