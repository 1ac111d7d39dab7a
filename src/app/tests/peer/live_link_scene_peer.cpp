// A host application on live link 1, in its own process: it starts a
// session on the given render server and answers the server's requests.
// Its scene is a file the server reads (appended to the empty scene), sent
// and complete. Once a plug-in id arrives as a line on its standard input
// it sends one frame whose change hides that plug-in; a line "fov ID VALUE"
// instead sends one whose change sets the field of view of the camera
// plug-in ID, and "frame ID VALUE" one whose change sets the current frame of
// the frame plug-in ID, and "color ID R G B" one whose change sets the
// "color" of the plug-in ID. It keeps the session open until its standard input closes or
// it is killed.
// Arguments: library folder, server port, discovery port, scene file.

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../../../kldx/livelink/tests/change_buffer_builder.h"
#include "../../../kldx/livelink/tests/peer/host_peer_session.h"

namespace {

using kldx::testing::answerHostPeerRequest;
using kldx::testing::ChangeBufferBuilder;

constexpr uint8_t kAppendFile = 10;
constexpr uint8_t kSceneSent = 6;
// The server asks again later, or takes that there is nothing yet.
constexpr int kAskAgain = 2;
constexpr int kNothingYet = 4;

class SceneHost final : public KUtils::KeloRenderer {
 public:
  explicit SceneHost(std::string scene) : scene_(std::move(scene)) {}

  // The change of frame 1; the first one given stays.
  void setChange(std::vector<uint8_t> change) {
    const std::lock_guard hold(lock_);
    if (change_.empty()) change_ = std::move(change);
  }

  KUtils::KeloSequenceData* getSequenceData() override { return &sequence_; }
  int getRenderData(const void*, const void* request, uint32_t length, void** reply, uint32_t* replyLength) override {
    kldx::testing::HostPeerRequest asked;
    if (!kldx::testing::readHostPeerRequest(request, length, asked)) return 1;
    const std::lock_guard hold(lock_);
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
        // Frame 1 once there is a change; the same frame again makes the
        // server wait.
        if (change_.empty()) return kAskAgain;
        return answerHostPeerRequest({0, 0, 0, 0, 1, 0, 0, 0}, reply, replyLength);
      case 5:
        if (asked.index != 1 || change_.empty()) return kNothingYet;
        return answerHostPeerRequest(change_, reply, replyLength);
      default: return kNothingYet;
    }
  }

 private:
  KUtils::KeloSequenceData sequence_;
  const std::string scene_;
  std::mutex lock_;
  std::vector<uint8_t> change_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  SceneHost host(argv[4]);
  return kldx::testing::runHostPeerSession(argv[1], argv[2], argv[3], host, [&host](const std::string& line) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "fov") {
      uint64_t camera = 0;
      float radians = 0.0f;
      words >> camera >> radians;
      host.setChange(ChangeBufferBuilder(2).paramFloat(camera, "fov", radians).complete().bytes());
    } else if (first == "color") {
      uint64_t plugin = 0;
      float r = 0.0f;
      float g = 0.0f;
      float b = 0.0f;
      words >> plugin >> r >> g >> b;
      host.setChange(ChangeBufferBuilder(2).paramColor(plugin, "color", r, g, b).complete().bytes());
    } else if (first == "frame") {
      uint64_t plugin = 0;
      int32_t frame = 0;
      words >> plugin >> frame;
      host.setChange(ChangeBufferBuilder(2).paramInt(plugin, "current_frame", frame).complete().bytes());
    } else {
      host.setChange(ChangeBufferBuilder(2).paramInt(std::strtoull(first.c_str(), nullptr, 10), "visible", 0)
                         .complete()
                         .bytes());
    }
  });
}
