#pragma once
// A live link 2 manager serving hosts with its own components (the asset
// cache in a scratch cache folder, the settings listener and the frame
// handler), fed by a frame read-back thread that always has a frame ready.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "live_link2_support.h"

namespace kldx::testing {

// The render hub's read-back as the frame handler sees it: RGBA8 frames of
// one size, every byte of a frame the value last painted.
class ServingFrameReadBack {
 public:
  ServingFrameReadBack(ILiveLinkFrameBufferHandler& frames, uint32_t width, uint32_t height)
      : m_frames(frames), m_width(width), m_height(height), m_thread([this] { run(); }) {}
  ~ServingFrameReadBack() {
    m_done = true;
    m_thread.join();
  }
  ServingFrameReadBack(const ServingFrameReadBack&) = delete;
  ServingFrameReadBack& operator=(const ServingFrameReadBack&) = delete;

  uint32_t frameBytes() const { return m_width * m_height * 4; }
  // Frames finished from now on carry `value`; returns once both of the
  // handler's slots hold such frames.
  void paint(uint8_t value) {
    m_value = value;
    const uint64_t from = m_finished.load();
    EXPECT_TRUE(eventually([&] { return m_finished.load() >= from + 3; }));
  }

 private:
  void run() {
    while (!m_done.load()) {
      void* pixels = nullptr;
      if (m_frames.getBuffer(2, pixels, frameBytes())) std::memset(pixels, m_value.load(), frameBytes());
      m_frames.frameDone(m_width, m_height);
      ++m_finished;
      // A renderer's pace, and a loaded machine keeps a core.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  ILiveLinkFrameBufferHandler& m_frames;
  const uint32_t m_width;
  const uint32_t m_height;
  std::atomic<uint8_t> m_value{1};
  std::atomic<uint64_t> m_finished{0};
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

class LiveLink2ServingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "livelink2_serving_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    if (const char* previous = std::getenv("XDG_CACHE_HOME")) m_previousCacheHome = previous;
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    KUtils::CharString error;
    ASSERT_TRUE(m_net.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) << error.ptr();
    manager = std::make_unique<LiveLink2Manager>(&renderer, &log.sink, lights, (root / "registry.ini").string());
    manager->setRemoteChangeCallback(
        [](void* self, int event, const char*, const Variant&) {
          static_cast<LiveLink2ServingTest*>(self)->m_events.push_back(event);
        },
        this);
    Morvo::Err err;
    ASSERT_TRUE(manager->registerEndpoint(err, 0)) << err.getErrMsg();
  }
  void TearDown() override {
    readBack.reset();
    manager.reset();
    if (m_previousCacheHome)
      ::setenv("XDG_CACHE_HOME", m_previousCacheHome->c_str(), 1);
    else
      ::unsetenv("XDG_CACHE_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  void startReadBack(uint32_t width, uint32_t height) {
    readBack = std::make_unique<ServingFrameReadBack>(manager->frameBufferHandler(), width, height);
  }

  // Starts (or restarts) the host's job; the session's conversation, in
  // which the job was accepted, or 0.
  int32_t beginJob(FakeHost& host, bool sharedMemory = false) {
    auto job = Morvo::LiveLink::BeginLiveLinkJob::make();
    job->payload.set_frames_in_shared_memory(sharedMemory);
    if (host.send(job.release()) == -1) return 0;
    return host.next<Morvo::LiveLink::JobAcceptedByLiveLinkServer>() ? host.lastConversation : 0;
  }

  // The bytes of the answer's first attachment.
  static std::string frameAttachment(Morvo::Networking::Message& result) {
    Morvo::Err err;
    void* data = nullptr;
    uint64_t length = 0;
    if (!result.getMemAttachment(err, 100, &data, &length)) return {};
    return std::string(static_cast<const char*>(data), length);
  }

  std::vector<int> events() const { return m_events.snapshot(); }

  std::filesystem::path root;
  Morvo::Networking::NetworkingContextInitializerRAII m_net{0};
  RecordingLog log;
  RecordingRenderer renderer;
  SceneWithoutLights lights;
  std::unique_ptr<LiveLink2Manager> manager;
  std::unique_ptr<ServingFrameReadBack> readBack;

 private:
  struct EventList {
    void push_back(int event) {
      std::lock_guard lock(m_lock);
      m_list.push_back(event);
    }
    std::vector<int> snapshot() const {
      std::lock_guard lock(m_lock);
      return m_list;
    }
    mutable std::mutex m_lock;
    std::vector<int> m_list;
  };
  EventList m_events;
  std::optional<std::string> m_previousCacheHome;
};

}  // namespace kldx::testing
