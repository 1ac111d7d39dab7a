// Input: a role byte (bit 0: the session-protocol client's session, else a
// host's), two bytes that pick a message code (little-endian offset from
// 10000, as for the message factories), two bytes of payload length, the
// payload, and the rest as a change buffer attached where the host's
// messages carry one (100, 102 and 110). A message that parses goes over an
// in-process pump pair to a live link 2 session of that role, between a job
// or session start and a marker whose answer shows it was handled; scene
// replays and change buffers reach a renderer that keeps nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "dalmo_proto/dalmo_proto.h"
#include "kldx/livelink/confined_name.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "livelink/livelink.h"
#include "morvo_networking/networking_context.h"

namespace {

namespace LL = Morvo::LiveLink;
namespace VS = Morvo::Dalmo;
using Morvo::Buffer;
using Morvo::Err;
using Morvo::Networking::Message;
using Morvo::Networking::MessageCode;
using Morvo::Networking::PumpCallbacks;
using Morvo::Networking::PumpSession;
using Morvo::Networking::PumpSessionRef;
using Morvo::ProtoMessages::PayloadMessage;
using Morvo::ProtoMessages::Ptr;

// A hang is a fault: far above what one input needs.
constexpr auto kSessionFuzzPatience = std::chrono::seconds(10);

template <class F>
void waitOrAbort(F done) {
  const auto end = std::chrono::steady_clock::now() + kSessionFuzzPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) std::abort();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

class DiscardingRenderer final : public KUtils::KeloDistributedRenderer,
                                 public KUtils::DistributedRendererSetActiveInterface {
 public:
  PluginInterface* getInterface(uint64_t id) const override {
    return id == KUtils::kDistRendSetActiveInterfaceId ? const_cast<DiscardingRenderer*>(this) : nullptr;
  }
  KUtils::KeloSequenceData* getSequenceData(const void*, size_t) override { return nullptr; }
  KUtils::KeloFrameData* getFrameData(const void*, size_t) override { return nullptr; }
  KUtils::KeloImageData* getImageData() override { return nullptr; }
  int sequenceParamsSize(void*) override { return 0; }
  int frameParamsSize(void*) override { return 0; }
  void applyPreRenderSceneChanges(const void* buffer, size_t size, int) override {
    // Touch every byte, so a buffer shorter than it says is caught.
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + static_cast<const uint8_t*>(buffer)[i]);
  }
  void activate() override {}
  void deactivate() override {}
};

class NoLightsForSessionFuzz final : public kldx::LightLookup {
 public:
  std::optional<Light> light(const kldx::PropertyOwner&) const override { return std::nullopt; }
  bool sunTransform(const kldx::PropertyOwner&, float (&)[12]) const override { return false; }
};

// The asset store places files in a scratch folder that lives as long as
// the process.
class ScratchAssetStore final : public kldx::SceneAssetStore {
 public:
  ScratchAssetStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "livelink2_fuzz_XXXXXX").string();
    m_folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchAssetStore() {
    std::error_code ignored;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
  }
  int checkSceneFile(const std::string&, int64_t size, int64_t) override { return size % 3 == 0 ? 2 : 1; }
  Morvo::Networking::AssetFile::Ref getAssetFile(const std::string& name) override {
    if (!kldx::isConfinedName(name)) return {};
    return m_pool.newAssetFile(KUtils::CharString(m_folder.c_str()), KUtils::CharString(name.c_str()), nullptr);
  }
  std::string assetFolder() const override { return m_folder; }
  void setCompanionConfigPath(const std::string&) override {}
  std::string companionConfigPath() const override { return {}; }
  void forgetSession() override {}

 private:
  std::string m_folder;
  Morvo::Networking::AssetFilePool m_pool;
};

class IgnoringSettings final : public kldx::RemoteSettingsHandling {
 public:
  void onRemotePropertyChanged(const LL::Proto::MsgPellornPropertyChanged&) override {}
  void onChangeSceneProp(int32_t, const std::string&) override {}
  void start(uint64_t) override {}
  uint64_t stop(bool) override { return 0; }
};

class IgnoringFrames final : public kldx::FrameRequestHandling {
 public:
  void onImageDataRequest(const LL::Proto::MsgImageDataRequest&) override {}
  void setUseSharedMemory(bool) override {}
  void reset() override {}
};

// The peer's end of the pump pair: counts the answers that mark a handled
// input.
struct SessionFuzzPeer {
  SessionFuzzPeer() {
    callbacks.messageFactory = [](const PumpSession*, void*, MessageCode code) -> Message* {
      if (Message* message = LL::createMessage(code)) return message;
      return VS::createMessage(code);
    };
    callbacks.messageReceivedCb = [](PumpSession*, Morvo::Networking::MsgReceivedInfo& info, void* self) {
      auto& peer = *static_cast<SessionFuzzPeer*>(self);
      std::lock_guard lock(peer.m_lock);
      peer.m_waiting.push_back(info.message ? info.message->id : 0);
    };
  }
  // Takes what arrived (a conversation delivers its next message only once
  // the last one is taken) and counts the accepted jobs.
  void takeArrived() {
    std::deque<uint64_t> waiting;
    {
      std::lock_guard lock(m_lock);
      waiting.swap(m_waiting);
    }
    for (const uint64_t id : waiting) {
      Morvo::Networking::ReceiveMessageOptions options;
      options.convID = (id & (uint64_t{1} << 62)) ? static_cast<int32_t>(static_cast<uint32_t>(id)) : 0;
      Err err;
      // A conversation's first message waits with the free ones.
      if (!session->receive(err, options) && err.getCode() == Morvo::ErrNotFound) {
        err = Err();
        options.convID = 0;
        session->receive(err, options);
      }
      if (!options.message) continue;
      const Ptr<Message> message(options.message);
      if (!conversation) conversation = static_cast<int32_t>(static_cast<uint32_t>(message->id));
      accepted += message->code == LL::JobAcceptedByLiveLinkServer::kCode;
      ++arrived;
    }
  }
  // Sends in the conversation, or in a new one (the first such send's
  // becomes the conversation); a send the library refuses is no fault.
  void send(Message* message, bool newConversation = false) {
    message->priority = 3;
    Morvo::Networking::SendMessageOptions options;
    options.optionFlags = Morvo::Networking::SendMessageOptions::SMO_OwnsMessage;
    options.message = message;
    options.convID = newConversation ? Morvo::Networking::ConvID_Start : conversation;
    Err err;
    if (session->send(err, options) && !conversation)
      conversation = static_cast<int32_t>(static_cast<uint32_t>(options.fullID));
  }

  PumpCallbacks callbacks;
  PumpSessionRef session;
  // Taken on the fuzzer's thread only.
  int accepted = 0;
  int arrived = 0;
  int32_t conversation = 0;

 private:
  std::mutex m_lock;
  std::deque<uint64_t> m_waiting;
};

struct SessionFuzzHarness {
  SessionFuzzHarness() {
    KUtils::CharString error;
    if (!net.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) std::abort();
    manager.setRemoteChangeCallback(
        [](void* self, int event, const char*, const kldx::Variant&) {
          if (event == 12) ++static_cast<SessionFuzzHarness*>(self)->markers;
        },
        this);
    // The worker applies change buffers and ends sessions; nothing listens.
    Err err;
    if (!manager.start(err, nullptr)) std::abort();
  }

  Morvo::Networking::NetworkingContextInitializerRAII net{0};
  DiscardingRenderer renderer;
  NoLightsForSessionFuzz lights;
  ScratchAssetStore assets;
  IgnoringSettings settings;
  IgnoringFrames frames;
  kldx::LiveLink2Manager manager{&renderer, nullptr, lights, std::string(),
                                 kldx::LiveLink2Services{&assets, &settings, &frames}};
  std::atomic<int> markers{0};
};

Ptr<PayloadMessage> parsedMessage(MessageCode code, const uint8_t* bytes, size_t length) {
  Ptr<PayloadMessage> message(LL::createMessage(code));
  if (!message) message = Ptr<PayloadMessage>(VS::createMessage(code));
  if (!message) return {};
  Buffer payload;
  payload.append(bytes, length);
  Morvo::Networking::DeserializeInfo info;
  if (message->deserializePayload(info, payload).hasError() || !message->textsAreUtf8()) return {};
  return message;
}

void attachChangeBuffer(Message& message, const uint8_t* bytes, size_t length) {
  if (!length) return;
  for (const Morvo::Networking::AttachmentID id : {100u, 102u, 110u}) {
    Buffer buffer;
    buffer.append(bytes, length);
    Err ignored;
    message.addMemAttachment(ignored, id, buffer);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // Reachable for the process's life: sessions and their threads stay
  // between inputs' end and the process's.
  static SessionFuzzHarness* harness = new SessionFuzzHarness;
  const bool clientRole = data[0] & 1;
  const MessageCode code = 10000 + (data[1] | (data[2] << 8)) % 1100;
  const size_t payloadLength = std::min<size_t>(data[3] | (data[4] << 8), size - 5);
  Ptr<PayloadMessage> message = parsedMessage(code, data + 5, payloadLength);
  if (!message) return 0;
  attachChangeBuffer(*message, data + 5 + payloadLength, size - 5 - payloadLength);

  kldx::LiveLink2Manager& manager = harness->manager;
  PumpCallbacks sessionCallbacks;
  const auto session = manager.createSession(
      sessionCallbacks, clientRole ? kldx::LiveLink2Session::SessionProtocolRole : kldx::LiveLink2Session::HostRole);
  if (!session) std::abort();
  SessionFuzzPeer peer;
  PumpSession::NewLocalPumpInfo pair;
  PumpSessionRef sessionPump;
  Err err;
  if (clientRole) {
    pair.cliToServerCallbacks = &sessionCallbacks;
    pair.cliToServerArgument = session->callbackArgument();
    pair.srvToClientCallbacks = &peer.callbacks;
    pair.srvToClientArgument = &peer;
    if (!PumpSession::NewInProcessLocal(err, pair, sessionPump, peer.session, nullptr)) std::abort();
  } else {
    pair.cliToServerCallbacks = &peer.callbacks;
    pair.cliToServerArgument = &peer;
    pair.srvToClientCallbacks = &sessionCallbacks;
    pair.srvToClientArgument = session->callbackArgument();
    if (!PumpSession::NewInProcessLocal(err, pair, peer.session, sessionPump, nullptr)) std::abort();
  }
  session->start(sessionPump.get());
  const auto closed = [&] { return session->state() == kldx::LiveLink2Session::Closed; };

  if (clientRole) {
    // The client opens the conversation; the server's messages follow in it.
    if (!manager.sendSessionProtocolMessage(Ptr<VS::VMessage>(VS::CreateSession::make().release()))) std::abort();
    // Its first message opens the conversation on the peer's side too.
    waitOrAbort([&] {
      peer.takeArrived();
      return peer.arrived > 0;
    });
    const int before = harness->markers.load();
    peer.send(message.release());
    peer.send(VS::GetStreamingStatistics::make().release());
    waitOrAbort([&] {
      peer.takeArrived();
      return harness->markers.load() > before || closed();
    });
  } else {
    // A job opens the conversation; a second one marks the end (a job of
    // the input's own answers too).
    peer.send(LL::BeginLiveLinkJob::make().release(), true);
    waitOrAbort([&] {
      peer.takeArrived();
      return peer.accepted == 1 || closed();
    });
    peer.send(message.release());
    peer.send(LL::BeginLiveLinkJob::make().release(), true);
    waitOrAbort([&] {
      peer.takeArrived();
      return peer.accepted >= 2 || closed();
    });
  }
  manager.endSession();
  // The worker may be ending it itself: the slot frees once that is done.
  waitOrAbort([&] { return !manager.hasSession(); });
  peer.session->abort();
  sessionPump.reset();
  peer.session.reset();
  return 0;
}
