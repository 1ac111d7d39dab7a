#pragma once
// Live link 2 tests: a fake host application over a pump client session on
// loopback, fakes of the components that serve a session, a renderer that
// records the change buffers it is given, and a log that records its lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kldx/livelink/confined_name.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "morvo_networking/networking_context.h"
#include "test_paths.h"
#include "live_link2_fakes.h"

namespace kldx::testing {

// Far above what a loaded 2-core machine needs.
inline constexpr auto kPatience = std::chrono::seconds(20);

template <class F>
bool eventually(F condition) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Sends the message at priority 3 in the conversation; its full ID, none
// when the send failed.
inline std::optional<uint64_t> sendOnPump(Morvo::Networking::PumpSession& pump, Morvo::Networking::Message* message,
                                          int32_t conversation) {
  message->priority = 3;
  Morvo::Networking::SendMessageOptions options;
  options.optionFlags = Morvo::Networking::SendMessageOptions::SMO_OwnsMessage;
  options.message = message;
  options.convID = conversation;
  Morvo::Err err;
  if (!pump.send(err, options)) return std::nullopt;
  return options.fullID;
}

// A host application: a pump client of the manager's endpoint on loopback.
class FakeHost {
 public:
  struct Report {
    int32_t kind;
    std::string text;
  };

  FakeHost() {
    callbacks.messageFactory = [](const Morvo::Networking::PumpSession*, void*, Morvo::Networking::MessageCode code)
        -> Morvo::Networking::Message* { return Morvo::LiveLink::createMessage(code); };
    callbacks.messageReceivedCb = [](Morvo::Networking::PumpSession*, Morvo::Networking::MsgReceivedInfo& info,
                                     void* self) {
      auto& host = *static_cast<FakeHost*>(self);
      std::lock_guard lock(host.m_lock);
      host.m_arrived.push_back(conversationOf(info.message->id));
      host.m_changed.notify_all();
    };
    callbacks.sessionErrorCb = [](Morvo::Networking::PumpSession*, const Morvo::Networking::ErrorInfo& info,
                                  void* self) {
      auto& host = *static_cast<FakeHost*>(self);
      std::lock_guard lock(host.m_lock);
      host.m_reports.push_back({info.kind, info.text.ptr() ? info.text.ptr() : ""});
    };
    callbacks.sessionFiniCb = [](Morvo::Networking::PumpSession*, uint32_t, void* self) {
      ++static_cast<FakeHost*>(self)->finis;
    };
  }
  ~FakeHost() { disconnect(); }

  bool connect(uint32_t port, const char* query = "service=livelink&proto=200") {
    Morvo::Networking::PumpSession::PumpConnectInfo info;
    info.serverHost = KUtils::CharString("127.0.0.1");
    info.serverPort = static_cast<int32_t>(port);
    info.endpointPath = KUtils::CharString(LiveLink2Manager::kEndpointPath);
    Morvo::Err err;
    return Morvo::Networking::PumpSession::NewClientSide(err, info, &callbacks, this, session, nullptr) &&
           session->connectToServer(err, nullptr, query) && session->waitConnectDone() && reports().empty();
  }

  // The host vanishes; its callbacks have finished when this returns.
  void disconnect() {
    if (!session) return;
    session->abort();
    eventually([this] { return finis.load() > 0; });
    session.reset();
  }

  // Sends in the conversation (a new one for ConvID_Start); the message's
  // conversation, or -1 when the send failed.
  int32_t send(Morvo::Networking::Message* message, int32_t conversation = Morvo::Networking::ConvID_Start) {
    const std::optional<uint64_t> id = sendOnPump(*session.get(), message, conversation);
    return id ? conversationOf(*id) : -1;
  }

  // The next message from the program, checked to be of type M.
  template <class M>
  Morvo::ProtoMessages::Ptr<M> next() {
    int32_t conversation = 0;
    {
      std::unique_lock lock(m_lock);
      if (!m_changed.wait_for(lock, kPatience, [this] { return !m_arrived.empty(); })) {
        ADD_FAILURE() << "no message from the program";
        return {};
      }
      conversation = m_arrived.front();
      m_arrived.pop_front();
    }
    Morvo::Networking::ReceiveMessageOptions options;
    options.convID = conversation;
    Morvo::Err err;
    if (!session->receive(err, options) || !options.message) {
      ADD_FAILURE() << "receive failed: " << (err.getErrMsg() ? err.getErrMsg() : "no message");
      return {};
    }
    lastConversation = conversation;
    Morvo::ProtoMessages::Ptr<Morvo::Networking::Message> message(options.message);
    if (message->code != M::kCode) {
      ADD_FAILURE() << "got message " << message->code << ", expected " << M::kCode;
      return {};
    }
    return Morvo::ProtoMessages::Ptr<M>(static_cast<M*>(message.release()));
  }

  bool nothingArrived() {
    std::lock_guard lock(m_lock);
    return m_arrived.empty();
  }

  std::vector<Report> reports() {
    std::lock_guard lock(m_lock);
    return m_reports;
  }

  static int32_t conversationOf(uint64_t id) {
    return (id & (uint64_t{1} << 62)) ? static_cast<int32_t>(static_cast<uint32_t>(id)) : 0;
  }

  Morvo::Networking::PumpCallbacks callbacks;
  Morvo::Networking::PumpSessionRef session;
  std::atomic<int> finis{0};
  int32_t lastConversation = 0;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<int32_t> m_arrived;
  std::vector<Report> m_reports;
};

// Asks for an RGBA8 frame in the conversation and returns the answer. The
// session handles one conversation's messages in order, so the answer also
// says it handled what the host sent there before; the answer to a message
// of another conversation (a new job) says nothing of those, as each
// conversation reaches the session in its own order.
inline Morvo::ProtoMessages::Ptr<Morvo::LiveLink::ImageDataResult> pullFrame(FakeHost& host, int32_t conversation) {
  auto request = Morvo::LiveLink::ImageDataRequest::make();
  request->payload.add_channels(2);
  host.send(request.release(), conversation);
  return host.next<Morvo::LiveLink::ImageDataResult>();
}

// The networking library, a manager listening on a port the system chose
// and the fakes around it.
class LiveLink2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    KUtils::CharString error;
    ASSERT_TRUE(m_net.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) << error.ptr();
    manager = std::make_unique<LiveLink2Manager>(&renderer, &log.sink, lights, assets.assetFolder() + "/registry.ini",
                                                 LiveLink2Services{&assets, &settings, &frames});
    frames.manager = manager.get();
    manager->setRemoteChangeCallback(
        [](void* self, int event, const char* name, const Variant& value) {
          auto& test = *static_cast<LiveLink2Test*>(self);
          std::lock_guard lock(test.m_eventLock);
          test.m_events.push_back({event, name ? name : "", value});
        },
        this);
    Morvo::Err err;
    ASSERT_TRUE(manager->registerEndpoint(err, 0)) << err.getErrMsg();
    ASSERT_NE(manager->port(), 0u);
  }
  void TearDown() override {
    if (manager) manager->stop();
    manager.reset();
  }

  struct Event {
    int event;
    std::string name;
    Variant value;
  };
  std::vector<Event> events() {
    std::lock_guard lock(m_eventLock);
    return m_events;
  }

  // A host that has started its job; its conversation is the session's.
  int32_t startJob(FakeHost& host, std::initializer_list<bool> flags = {}) {
    auto job = Morvo::LiveLink::BeginLiveLinkJob::make();
    for (bool flag : flags) job->payload.add_job_flags(flag);
    const int32_t conversation = host.send(job.release());
    EXPECT_NE(conversation, 0);
    EXPECT_NE(conversation, -1);
    auto accepted = host.next<Morvo::LiveLink::JobAcceptedByLiveLinkServer>();
    EXPECT_TRUE(accepted) << log.all();
    return conversation;
  }

  Morvo::Networking::NetworkingContextInitializerRAII m_net{0};
  RecordingLog log;
  RecordingRenderer renderer;
  SceneWithoutLights lights;
  FakeAssetStore assets;
  FakeSettings settings;
  FakeFrames frames;
  std::unique_ptr<LiveLink2Manager> manager;

  std::mutex& eventLock() { return m_eventLock; }
  std::vector<Event>& eventList() { return m_events; }

 private:
  std::mutex m_eventLock;
  std::vector<Event> m_events;
};

}  // namespace kldx::testing
