// A host application on live link 1, in its own process: it starts a
// session on the given render server and answers the server's requests.
// Its scene is a file the server reads (appended to the empty scene), sent
// and complete. Once a plug-in id arrives as a line on its standard input
// it sends one frame whose change hides that plug-in. It keeps the session
// open until its standard input closes or it is killed.
// Arguments: library folder, server port, discovery port, scene file.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../../../kldx/livelink/tests/change_buffer_builder.h"
#include "../../../kldx/livelink/tests/peer/host_peer_session.h"

namespace {

using kldx::testing::answerHostPeerRequest;
using kldx::testing::ChangeBufferBuilder;

constexpr uint8_t kAppendFile = 10;
constexpr uint8_t kSceneSent = 6;
constexpr uint64_t kNoHiddenPlugin = 0;
// The server asks again later, or takes that there is nothing yet.
constexpr int kAskAgain = 2;
constexpr int kNothingYet = 4;

class SceneHost final : public KUtils::KeloRenderer {
 public:
  explicit SceneHost(std::string scene) : scene_(std::move(scene)) {}

  void hide(uint64_t plugin) { hidden_ = plugin; }

  KUtils::KeloSequenceData* getSequenceData() override { return &sequence_; }
  int getRenderData(const void*, const void* request, uint32_t length, void** reply, uint32_t* replyLength) override {
    kldx::testing::HostPeerRequest asked;
    if (!kldx::testing::readHostPeerRequest(request, length, asked)) return 1;
    const uint64_t hidden = hidden_.load();
    switch (asked.kind) {
      case 3: return answerHostPeerRequest({1, 0, 0, 0}, reply, replyLength);
      case 4:
        if (asked.index != 0) return kNothingYet;
        return answerHostPeerRequest(ChangeBufferBuilder(1)
                                         .change(kAppendFile, 0, 0, ChangeBufferBuilder::text(scene_))
                                         .change(kSceneSent, 0)
                                         .complete()
                                         .bytes(),
                                     reply, replyLength);
      case 2:
        // Frame 1 once there is something to hide; the same frame again
        // makes the server wait.
        if (hidden == kNoHiddenPlugin) return kAskAgain;
        return answerHostPeerRequest({0, 0, 0, 0, 1, 0, 0, 0}, reply, replyLength);
      case 5:
        if (asked.index != 1 || hidden == kNoHiddenPlugin) return kNothingYet;
        return answerHostPeerRequest(ChangeBufferBuilder(2).paramInt(hidden, "visible", 0).complete().bytes(), reply,
                                     replyLength);
      default: return kNothingYet;
    }
  }

 private:
  KUtils::KeloSequenceData sequence_;
  const std::string scene_;
  std::atomic<uint64_t> hidden_{kNoHiddenPlugin};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  SceneHost host(argv[4]);
  return kldx::testing::runHostPeerSession(argv[1], argv[2], argv[3], host, [&host](const std::string& line) {
    host.hide(std::strtoull(line.c_str(), nullptr, 10));
  });
}
