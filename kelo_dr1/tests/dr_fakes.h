/*
 * Stands in for both ends of a distributed render, so a test can drive the real API and then check
 * what each end saw. ServerRenderer passes its data requests to the API, and HostRenderer answers
 * requests by kind with fixed bytes or an error code. HostScene hands out a short text as the
 * scene, and ServerScene keeps the bytes it receives for comparison. The fakes log their calls as
 * short strings in a locked list or count them in atomics, so a test can read those from another
 * thread.
 */
#pragma once
// A scripted renderer core for the DR tests: the server's renderer, which
// fetches its data from the client through the API and records its calls,
// and the client's host, which answers the server's requests from a script.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kelo/dr1_api.h"
#include "kelo_dr1/net_frame.h"
#include "kutils/streams/pmem_stream.h"
#include "../../kutils/tests/support/held_port.h"
#include "../../kutils/tests/support/recording_progress.h"

namespace KeloDRTest {

// Sets only the first and last octets; the middle two keep the defaults of HostAddress.
inline KUtils::HostAddress loopbackHost(int port) {
  KUtils::HostAddress host;
  host.octets[0] = 127;
  host.octets[3] = 1;
  host.port = port;
  return host;
}

class FakeSequence : public KUtils::KeloSequenceData {
 public:
  int getRenderState() const override { return state.load(); }
  void setRenderState(int value) override { state = value; }
  void setDistributed() override { distributed = true; }
  // Null stands for a sequence without asset flags, so a test must set withAssetFlags before
  // changes to flags can be seen.
  const KUtils::DRAssetFlags* assetFlags() const override { return withAssetFlags ? &flags : nullptr; }
  bool skipLocalMachine() const override { return skipLocal; }

  std::atomic<int> state{0};
  std::atomic<bool> distributed{false};
  bool withAssetFlags = false;
  KUtils::DRAssetFlags flags;
  bool skipLocal = false;
};

// A log of calls in order of arrival, shared between the threads that add to it and the test that
// reads it.
class Calls {
 public:
  void add(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(call);
  }
  // Returns a copy, so the caller can walk the list without the lock while other threads go on
  // adding.
  std::vector<std::string> get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> calls_;
};

// The render server's side of the core.
class ServerRenderer : public KUtils::KeloRenderer {
 public:
  KUtils::KeloSequenceData* getSequenceData() override { return &sequence; }
  int getRenderData(const void*, const void* request, uint32_t length, void** reply, uint32_t* replyLength) override {
    return KUtils::requestClientRenderData(api.load(), request, length, reply, replyLength);
  }
  void beginSequence() override { calls.add("beginSequence"); }
  void beginFrame(void* frameData) override {
    // frameData must point to an int, which is what ServerScene::parseFrameParams returns.
    calls.add("beginFrame " + std::to_string(*static_cast<int*>(frameData)));
  }
  void renderImage(void*) override {
    calls.add("renderImage");
    // Runs after the call is logged, so the hook already finds "renderImage" in calls. The test
    // for an empty function is needed because calling one throws.
    if (onRender) onRender();
  }
  void endFrame() override { calls.add("endFrame"); }
  void endSequence() override { calls.add("endSequence"); }

  // Loaded anew for each data request, so a newly stored pointer takes effect from the next
  // request.
  std::atomic<KUtils::KeloDR1API*> api{nullptr};
  FakeSequence sequence;
  Calls calls;
  std::function<void()> onRender;
};

class ServerScene : public KUtils::DRSceneInterface {
 public:
  uint32_t minSequenceParamSize() const override { return 4; }
  uint32_t minFrameParamSize() const override { return 8; }
  // Takes the frame number from the second 32-bit word, where HostRenderer writes it. The result
  // points into this object: the caller must not free it, and the next parse overwrites the value.
  void* parseFrameParams(const void* data, uint32_t length) override {
    if (length < 8) return nullptr;
    frame = static_cast<int>(KeloDR::readU32(static_cast<const uint8_t*>(data) + 4));
    return &frame;
  }
  void applySequenceChanges(const void*, uint32_t length) override { changes.add("sequence " + std::to_string(length)); }
  PStream* sceneStream(const void*, uint32_t) override { return new PMemStream(1 << 16); }
  // Takes ownership of the stream and deletes it whether or not the scene was received.
  void finishScene(PStream* stream, bool received) override {
    if (received && stream != nullptr) {
      std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
      stream->Open();
      stream->Seek(0);
      int32_t read = 0;
      if (!bytes.empty()) stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()), read);
      // Held only for the copy into scene, not while the stream is read; readers of scene should
      // take the same lock.
      std::lock_guard<std::mutex> guard(lock);
      scene.assign(bytes.begin(), bytes.end());
    }
    // Counted after the text is stored, so a test that waits for scenes to rise finds scene
    // already filled.
    scenes += received ? 1 : 0;
    delete stream;
  }
  void sessionEnded() override { ++ended; }

  int frame = 0;
  std::mutex lock;
  std::string scene;
  std::atomic<int> scenes{0};
  std::atomic<int> ended{0};
  Calls changes;
};

// The client's host: answers the server's data requests from a script of
// two frames and serves a small scene.
class HostRenderer : public KUtils::KeloRenderer {
 public:
  KUtils::KeloSequenceData* getSequenceData() override { return &sequence; }
  // A request holds its kind at byte 8 and its frame at byte 12; one shorter than 16 bytes is
  // refused with 1 before either is read. Each accepted request is logged as "kind:frame:index",
  // such as "4:0:7".
  int getRenderData(const void*, const void* request, uint32_t length, void** reply, uint32_t* replyLength) override {
    const auto* bytes = static_cast<const uint8_t*>(request);
    if (length < 16) return 1;
    const uint32_t kind = KeloDR::readU32(bytes + 8);
    const uint32_t frame = KeloDR::readU32(bytes + 12);
    // The index counts only when the request has at least 24 bytes, and only 32 bits of it are
    // read; shorter requests log 0.
    const uint64_t index = length >= 24 ? KeloDR::readU32(bytes + 16) : 0;
    requests.add(std::to_string(kind) + ":" + std::to_string(frame) + ":" + std::to_string(index));
    switch (kind) {
      case 3:
        return answer({1, 2, 3, 4}, reply, replyLength);
      case 4: {
        // "KELO", 4 spare bytes and the end index 7; asked again at 7, the
        // same end index ends the change loop.
        std::vector<uint8_t> changes = {'K', 'E', 'L', 'O', 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
        return answer(changes, reply, replyLength);
      }
      case 2: {
        // 0x80000000 asks for the first frame, any other value for the one after it. With frames
        // at 2, the replies are 0, then 1 for frame 0, and frame 1 gets the error code 1, which
        // ends the script.
        const uint32_t next = frame == 0x80000000u ? 0 : frame + 1;
        if (next >= frames) return 1;
        // Eight bytes is the least that ServerScene accepts as frame parameters.
        std::vector<uint8_t> params(8, 0);
        KeloDR::writeU32(params.data() + 4, next);
        return answer(params, reply, replyLength);
      }
      case 5:
        // Returns a code of its own, distinct from the 1 of unknown kinds, and leaves reply and
        // replyLength unset.
        return 4;
      default:
        return 1;
    }
  }
  void hostRemoved(uint64_t, const KUtils::HostAddress& host, int code) override {
    // Logged as "port:code".
    removed.add(std::to_string(host.port) + ":" + std::to_string(code));
  }
  bool isSceneAsset(const char* path) const override {
    // The set has its own lock because a test may add assets while lookups run on another thread.
    std::lock_guard<std::mutex> guard(assetsLock);
    return assets.count(path) != 0;
  }
  void addAsset(const std::string& path) {
    std::lock_guard<std::mutex> guard(assetsLock);
    assets.insert(path);
  }

  uint32_t frames = 2;
  FakeSequence sequence;
  Calls requests;
  Calls removed;
  mutable std::mutex assetsLock;
  std::set<std::string> assets;

 private:
  // Copies the bytes into a malloc block that this class does not keep, so it passes to the caller
  // and must be released with free, not delete.
  static int answer(const std::vector<uint8_t>& bytes, void** reply, uint32_t* replyLength) {
    *reply = std::malloc(bytes.size());
    std::memcpy(*reply, bytes.data(), bytes.size());
    *replyLength = static_cast<uint32_t>(bytes.size());
    return 0;
  }
};

inline const std::string kSceneText = "a scene of the client";

class HostScene : public KUtils::DRSceneInterface {
 public:
  // Each call builds a new stream, which sceneStreamDone must get back to delete. It holds the 21
  // characters of kSceneText without a terminating zero.
  PStream* sceneStream(const void*, uint32_t) override {
    auto* stream = new PMemStream(1 << 16);
    stream->Open();
    stream->WriteBuffer(kSceneText.data(), static_cast<int32_t>(kSceneText.size()));
    stream->Close();
    return stream;
  }
  void sceneStreamDone(PStream* stream) override { delete stream; }
  void hostConnected(const KUtils::HostAddress&) override { ++connected; }
  std::atomic<int> connected{0};
};

// Looks for a substring in the lines logged at exactly this level; other levels are not searched.
inline bool hasText(const RecordingProgress& log, int level, const std::string& text) {
  for (const std::string& line : log.textsAt(level)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Every line of the log with its level, for a failure's message.
inline std::string allText(const RecordingProgress& log) {
  std::string all;
  for (const auto& [level, text] : log.messages()) all += std::to_string(level) + " " + text + "\n";
  return all;
}

}  // namespace KeloDRTest
