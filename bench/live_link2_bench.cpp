// Frames per second that a live link 2 host pulls over loopback, beside a raw
// pump session carrying the same bytes. Run by hand:
//
//   build/bench/live_link2_bench [frames] [width] [height]
//
// The live link 2 server manager serves a host in this process; a producer
// thread stands in for the render hub's read-back and always has an RGBA8
// frame ready (defaults 1280 x 720: 3,686,400 bytes). The host asks for a
// frame and waits for it, again and again: first as attachments, then
// through named shared memory (the host copies each frame out of it). The
// raw pump run does the same over a plain pump endpoint: a small request,
// answered with a message whose attachment holds the frame's bytes.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "evhtp_oddity_filter.h"
#include "loopback_pump.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/networking_context.h"
#include "morvo_networking/pump.h"
#include "morvo_networking/pump_server.h"

using namespace Morvo;
using namespace Morvo::Networking;
namespace LL = Morvo::LiveLink;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

// Fills the renderer argument of the server manager. It hands out no data and ignores scene
// changes; the pixels come from ReadyFrames instead.
class BenchRenderer final : public KUtils::KeloDistributedRenderer {
 public:
  PluginInterface* getInterface(uint64_t) const override { return nullptr; }
  KUtils::KeloSequenceData* getSequenceData(const void*, size_t) override { return nullptr; }
  KUtils::KeloFrameData* getFrameData(const void*, size_t) override { return nullptr; }
  KUtils::KeloImageData* getImageData() override { return nullptr; }
  int sequenceParamsSize(void*) override { return 0; }
  int frameParamsSize(void*) override { return 0; }
  void applyPreRenderSceneChanges(const void*, size_t, int) override {}
};

class BenchLights final : public kldx::LightLookup {
 public:
  std::optional<Light> light(const kldx::PropertyOwner&) const override { return std::nullopt; }
  bool sunTransform(const kldx::PropertyOwner&, float (&)[12]) const override { return false; }
};

// The read-back: a finished frame is always waiting.
class ReadyFrames {
 public:
  ReadyFrames(kldx::ILiveLinkFrameBufferHandler& frames, uint32_t width, uint32_t height)
      : m_thread([&frames, width, height, this] {
          // Four bytes per pixel, the same size the host expects for a whole frame.
          const uint32_t bytes = width * height * 4;
          // The counter wraps from 255 to 0. It is also the fill value, so consecutive frames
          // differ in content.
          for (uint8_t frame = 0; !m_done.load(); ++frame) {
            void* pixels = nullptr;
            // Without a buffer nothing is written, yet the frame is still reported as done. The 2
            // is the channel that the host asks for in its requests.
            if (frames.getBuffer(2, pixels, bytes)) std::memset(pixels, frame, bytes);
            frames.frameDone(width, height);
            // The pause keeps the thread from spinning. It also limits the producer to fewer than
            // 5,000 frames per second, a ceiling for what the host can be given as new frames.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~ReadyFrames() {
    // The flag has to be set before the join, as the thread's loop ends only when it sees it.
    m_done = true;
    m_thread.join();
  }

 private:
  // Declared before the thread, because members are initialized in this order and the thread reads
  // the flag as soon as it starts.
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

Message* liveLinkFactory(const PumpSession*, void*, MessageCode code) { return LL::createMessage(code); }

// Passes the message to the session together with its ownership, so callers release their pointer
// and must not touch the message afterwards. The error text is dropped; only success or failure is
// returned.
bool sendIn(PumpSession& session, Message* message, int32_t conversation) {
  message->priority = 3;
  SendMessageOptions options;
  options.message = message;
  options.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  options.convID = conversation;
  Err err;
  return session.send(err, options);
}

// Blocks until a message of this conversation arrives. Null means the receive failed, for example
// because the session was aborted. The callers take ownership of the result.
Message* receiveIn(PumpSession& session, int32_t conversation) {
  ReceiveMessageOptions options;
  options.inFlags = ReceiveMessageOptions::RMO_Wait;
  options.convID = conversation;
  Err err;
  return session.receive(err, options) ? options.message : nullptr;
}

// Frames per second a host pulls, as attachments or through shared memory.
double liveLinkFramesPerSecond(uint32_t port, int frames, uint32_t frameBytes, bool sharedMemory) {
  PumpCallbacks callbacks;
  callbacks.messageFactory = &liveLinkFactory;
  PumpSession::PumpConnectInfo info;
  info.serverHost = KUtils::CharString("127.0.0.1");
  info.serverPort = static_cast<int32_t>(port);
  info.endpointPath = KUtils::CharString("/dr2/livelink/");
  PumpSessionRef host;
  Err err;
  // The steps run in order and stop at the first that fails, so the session is not used unless it
  // was created. Here and below, a return of 0 means failure, and main treats it so.
  if (!PumpSession::NewClientSide(err, info, &callbacks, nullptr, host, nullptr) ||
      !host->connectToServer(err, nullptr, "service=livelink&proto=200") || !host->waitConnectDone()) {
    std::fprintf(stderr, "connect failed: %s\n", err.getErrMsg() ? err.getErrMsg() : "");
    return 0;
  }
  auto job = LL::BeginLiveLinkJob::make();
  job->payload.set_frames_in_shared_memory(sharedMemory);
  job->priority = 3;
  SendMessageOptions start;
  start.message = job.release();
  start.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  start.convID = ConvID_Start;
  if (!host->send(err, start)) return 0;
  // The send fills in fullID, so it can be read only afterwards. Its low 32 bits are the
  // conversation: 0x0000000700000012 gives 18. Every later request and answer of this job uses
  // that number.
  const auto conversation = static_cast<int32_t>(static_cast<uint32_t>(start.fullID));
  ProtoMessages::Ptr<Message> accepted(receiveIn(*host.get(), conversation));
  // Frames are requested only once the server has accepted the job; any other answer ends the run.
  if (!accepted || accepted->code != LL::JobAcceptedByLiveLinkServer::kCode) return 0;

  // Allocated once, so that the shared memory figure covers copying into the buffer but not
  // allocating it.
  std::vector<char> copy(frameBytes);
  // Asks for one frame and waits for it before returning, so a single request is under way at a
  // time and the rate includes the full round trip.
  const auto pull = [&] {
    auto request = LL::ImageDataRequest::make();
    request->payload.add_channels(2);
    sendIn(*host.get(), request.release(), conversation);
    ProtoMessages::Ptr<Message> message(receiveIn(*host.get(), conversation));
    if (!message || message->code != LL::ImageDataResult::kCode) return false;
    auto& result = static_cast<LL::ImageDataResult&>(*message);
    if (!sharedMemory) {
      void* data = nullptr;
      uint64_t length = 0;
      // The attachment is already in this process when the message arrives, so only its length is
      // checked and no further copy is made.
      return message->getMemAttachment(err, 100, &data, &length) && length == frameBytes;
    }
    if (result.payload.channels_size() != 1) return false;
    // POSIX names of shared memory objects begin with a slash, which is added here to the name
    // sent by the server.
    const std::string name = "/" + result.payload.channels(0).shared_mem_name();
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    // The mapping stays valid after the descriptor is closed, so the descriptor can go at once,
    // whether or not the mapping worked.
    void* view = ::mmap(nullptr, frameBytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) return false;
    // Copying reads every byte of the frame, as a host would, and has to be done before the view
    // is unmapped.
    std::memcpy(copy.data(), view, frameBytes);
    ::munmap(view, frameBytes);
    return true;
  };
  // The first frame after the request is dropped, and the pump warms up.
  for (int i = 0; i < 3; ++i)
    if (!pull()) return 0;
  // The clock starts after connecting, the job's acceptance and the three first frames. 300 frames
  // in 0.5 s then give 600 frames per second.
  const auto begin = Clock::now();
  for (int i = 0; i < frames; ++i)
    if (!pull()) {
      std::fprintf(stderr, "frame %d did not arrive whole\n", i);
      return 0;
    }
  const double rate = frames / secondsSince(begin);
  host->abort();
  return rate;
}

// The raw pump: each small request is answered with the frame's bytes.
constexpr MessageCode kRawCode = 100;

// Has an empty payload; the frame travels as an attachment, so the run measures the pump and not
// the encoding of messages. Objects must come from new, because destroySelf deletes them.
class RawMessage final : public Message {
 public:
  RawMessage() {
    priority = 3;
    code = kRawCode;
  }
  void destroySelf() override { delete this; }
  Err serializePayload(Buffer&, const PumpSession*) override { return {}; }
  Err deserializePayload(DeserializeInfo&, Buffer&) override { return {}; }
};

Message* rawFactory(const PumpSession*, void*, MessageCode) { return new RawMessage; }

struct RawServer : bench::ServedPump {
  std::vector<char> frame;
};

double rawPumpMessagesPerSecond(int frames, uint32_t frameBytes) {
  RawServer state;
  // Factory and frame are set before the pump is opened, since the session and the answering
  // thread rely on them from then on.
  state.factory = &rawFactory;
  state.frame.assign(frameBytes, 'f');
  HttpServer server;
  PumpSessionRef client;
  Err err;
  if (!bench::openLoopbackPump(err, server, "/bench/raw/", state, client)) return 0;
  // Plays the server: it answers each request with one frame and ends when a receive returns null,
  // which the abort at the end of the run brings about.
  std::thread answering([&] {
    for (;;) {
      ProtoMessages::Ptr<Message> request(receiveIn(*state.session.get(), 0));
      if (!request) return;
      auto* answer = new RawMessage;
      Buffer bytes;
      // The frame is copied into a new buffer for each answer, so that copy is part of the
      // measured rate.
      bytes.append(state.frame.data(), state.frame.size());
      Err answerErr;
      answer->addMemAttachment(answerErr, 100, bytes);
      sendIn(*state.session.get(), answer, 0);
    }
  });
  const auto pull = [&] {
    sendIn(*client.get(), new RawMessage, 0);
    ProtoMessages::Ptr<Message> answer(receiveIn(*client.get(), 0));
    void* data = nullptr;
    uint64_t length = 0;
    return answer && answer->getMemAttachment(err, 100, &data, &length) && length == frameBytes;
  };
  for (int i = 0; i < 3; ++i) pull();
  const auto begin = Clock::now();
  for (int i = 0; i < frames; ++i)
    if (!pull()) return 0;
  const double rate = frames / secondsSince(begin);
  // Aborting both ends wakes the answering thread from its receive, and only then can the join
  // return. The sessions are reset after the join, because the thread uses the server's session
  // until it ends, and the server stops last.
  client->abort();
  state.session->abort();
  answering.join();
  client.reset();
  state.session.reset();
  server.stop(0);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  const uint32_t width = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 1280;
  const uint32_t height = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 720;
  const uint32_t frameBytes = width * height * 4;

  // Named, so that it lives until main ends and covers everything below.
  const OddityFilter filter;
  // Networking must be up before the manager or the raw server starts. Being declared earlier,
  // this object also outlives both.
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  if (!scope.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) {
    std::fprintf(stderr, "networking start failed: %s\n", error.ptr() ? error.ptr() : "");
    return 1;
  }
  std::printf("%d frames of %u x %u RGBA8 (%u bytes)\n", frames, width, height, frameBytes);

  BenchRenderer renderer;
  BenchLights lights;
  kldx::LiveLink2Manager manager(&renderer, nullptr, lights, std::string());
  Err err;
  // The port is not fixed here; the runs ask the manager for it once the endpoint is registered.
  if (!manager.registerEndpoint(err, 0)) {
    std::fprintf(stderr, "live link 2 start failed: %s\n", err.getErrMsg() ? err.getErrMsg() : "");
    return 1;
  }
  double attachments = 0;
  double shared = 0;
  {
    // The producer writes through the manager's frame buffer handler, so this scope makes its
    // thread join before the manager is stopped.
    const ReadyFrames producer(manager.frameBufferHandler(), width, height);
    attachments = liveLinkFramesPerSecond(manager.port(), frames, frameBytes, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the slot frees
    shared = liveLinkFramesPerSecond(manager.port(), frames, frameBytes, true);
  }
  manager.stop();
  // Runs after the manager and the producer have stopped, so they take no processor time from the
  // raw pump.
  const double raw = rawPumpMessagesPerSecond(frames, frameBytes);

  // At 100 frames per second, the default size gives 368.6 MB/s.
  std::printf("%-36s %8.1f frames/s %8.1f MB/s\n", "live link 2, attachments", attachments,
              attachments * frameBytes / 1e6);
  std::printf("%-36s %8.1f frames/s %8.1f MB/s\n", "live link 2, shared memory", shared, shared * frameBytes / 1e6);
  std::printf("%-36s %8.1f msg/s    %8.1f MB/s\n", "raw pump, same bytes", raw, raw * frameBytes / 1e6);
  if (raw > 0) std::printf("attachments / raw pump %.3f   shared memory / raw pump %.3f\n", attachments / raw, shared / raw);
  // The exit code is 0 only when all three runs measured a rate, since a failed run reports 0.
  return attachments > 0 && shared > 0 && raw > 0 ? 0 : 1;
}
