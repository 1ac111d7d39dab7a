// A streaming library for the tests: it exports what the program looks up,
// records every call of its server and answers statistics requests at once
// with two peers.

#include "fake_stream_lib.h"

namespace {

// One instance serves the whole loaded library: the exports and each server write to it under its
// lock, so the records outlive a released server.
FakeStreamState state;

// A null text must not reach the std::string constructor; the marker also keeps "none" apart from
// an empty text.
std::string copied(const char* text) { return text ? std::string(text) : std::string("<null>"); }

// Takes the lock itself, and the mutex is not recursive: code already holding it appends to the
// calls directly, as sendFrame does.
void record(const char* call) {
  const std::lock_guard guard(state.lock);
  state.calls.emplace_back(call);
}

class FakeServer final : public StreamLib::StreamServer {
 public:
  void librarySlot0() override { record("slot0"); }
  void release() override {
    record("release");
    delete this;
  }
  StreamLib::Result start() override {
    record("start");
    return {0, 0};
  }
  StreamLib::Result stop() override {
    record("stop");
    return {0, 0};
  }
  StreamLib::Result sendFrame(const uint8_t* pixels, uint64_t byteCount, int32_t width, int32_t height) override {
    // Every byte is read, as an encoder would.
    volatile uint8_t sum = 0;
    // The volatile sum keeps the compiler from dropping the reads, so a byteCount larger than the
    // buffer shows up here. Null pixels skip the loop, yet the frame is still recorded.
    for (uint64_t i = 0; pixels && i < byteCount; ++i) sum = static_cast<uint8_t>(sum + pixels[i]);
    const std::lock_guard guard(state.lock);
    state.calls.emplace_back("frame");
    state.frames.push_back({byteCount, width, height});
    return {0, 0};
  }
  void librarySlot5() override { record("slot5"); }
  StreamLib::Result sendMessage(const char* name, const char* text) override {
    const std::lock_guard guard(state.lock);
    state.calls.emplace_back("message");
    state.messages.emplace_back(copied(name), copied(text));
    return {0, 0};
  }
  StreamLib::Result requestStatistics(StreamLib::StatisticsCallback* callback) override {
    int32_t code = 0;
    {
      // The lock ends with this block, before the callback runs, so a callback may itself use the
      // state, for example through frameCount.
      const std::lock_guard guard(state.lock);
      state.calls.emplace_back("statistics");
      code = state.statisticsCode;
    }
    // A nonzero code is returned without calling back.
    if (code != 0 || !callback) return {code, 0};
    const StreamLib::StatisticsEntry entries[] = {{3, "h264"}, {9, "hevc"}};
    callback->onStatistics(7, entries, 2);
    return {0, 0};
  }

 private:
  ~FakeServer() = default;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t getVersion() {
  record("getVersion");
  const std::lock_guard guard(state.lock);
  return state.version;
}

extern "C" __attribute__((visibility("default"))) StreamLib::StreamServer* newStreamServer(
    const StreamLib::StreamServerConfig* config) {
  const std::lock_guard guard(state.lock);
  state.calls.emplace_back("newStreamServer");
  // This copies the structure but not the texts it points to, hence the strings below.
  state.config = *config;
  state.applicationName = copied(config->applicationName);
  state.applicationVersion = copied(config->applicationVersion);
  state.reserved = copied(config->reserved);
  state.certificatePath = copied(config->certificatePath);
  state.privateKeyPath = copied(config->privateKeyPath);
  // Refused only after recording, so a test can still check the configuration.
  if (state.refuseServer) return nullptr;
  return new FakeServer;
}

extern "C" __attribute__((visibility("default"))) FakeStreamState* fakeStreamState() { return &state; }
