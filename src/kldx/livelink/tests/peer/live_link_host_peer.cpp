// A host application on live link 1, in its own process: it loads the DR
// library as the renderer core does, starts a session on the given render
// server and answers the server's requests from a script. Its scene change
// buffer makes a node, a camera and a current-frame plug-in, then says the
// scene is sent and complete. It keeps the session open (its frames are never
// ready) until its standard input closes or it is killed.
// Arguments: library folder, server port, discovery port.

#include "../change_buffer_builder.h"
#include "host_peer_session.h"

namespace {

using kldx::testing::ChangeBufferBuilder;

class ScriptedHost final : public KUtils::KeloRenderer {
 public:
  KUtils::KeloSequenceData* getSequenceData() override { return &sequence_; }
  int getRenderData(const void*, const void* request, uint32_t length, void** reply, uint32_t* replyLength) override {
    kldx::testing::HostPeerRequest asked;
    if (!kldx::testing::readHostPeerRequest(request, length, asked)) return 1;
    switch (asked.kind) {
      case 3: return kldx::testing::answerHostPeerRequest({1, 0, 0, 0}, reply, replyLength);
      case 4: {
        if (asked.index != 0) return 4;
        return kldx::testing::answerHostPeerRequest(ChangeBufferBuilder(1)
                                                        .newPlugin(101, 2004101811, "box")
                                                        .newPlugin(102, 2007012401, "camera")
                                                        .newPlugin(103, 2012021701, "frame")
                                                        .paramInt(103, "current_frame", 5)
                                                        .change(6, 0)
                                                        .complete()
                                                        .bytes(),
                                                    reply, replyLength);
      }
      case 2: return 2;
      default: return 4;
    }
  }

 private:
  KUtils::KeloSequenceData sequence_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  ScriptedHost host;
  return kldx::testing::runHostPeerSession(argv[1], argv[2], argv[3], host, {});
}
