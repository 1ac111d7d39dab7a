// A host application on live link 1, in its own process: it loads the DR
// library as the renderer core does, starts a session on the given render
// server and answers the server's requests from a script. Its scene change
// buffer makes a node, a camera and a current-frame plug-in, then says the
// scene is sent and complete. It keeps the session open (its frames are never
// ready) until its standard input closes or it is killed.
// Arguments: library folder, server port, discovery port.

#include <kelo/dr1_api.h>
#include <kelo/dr_services.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "../change_buffer_builder.h"
#include "kutils/pmem_stream.h"

namespace {

using kldx::testing::ChangeBufferBuilder;

int answer(const std::vector<uint8_t>& bytes, void** reply, uint32_t* replyLength) {
  *reply = std::malloc(bytes.size());
  std::memcpy(*reply, bytes.data(), bytes.size());
  *replyLength = static_cast<uint32_t>(bytes.size());
  return 0;
}

uint32_t readU32(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

class ScriptedHost final : public KUtils::KeloRenderer {
 public:
  KUtils::KeloSequenceData* getSequenceData() override { return &sequence_; }
  int getRenderData(const void*, const void* request, uint32_t length, void** reply, uint32_t* replyLength) override {
    if (length < 16) return 1;
    const auto* bytes = static_cast<const uint8_t*>(request);
    const uint32_t kind = readU32(bytes + 8);
    uint64_t index = 0;
    if (length >= 24) std::memcpy(&index, bytes + 16, sizeof(index));
    switch (kind) {
      case 3: return answer({1, 0, 0, 0}, reply, replyLength);
      case 4: {
        if (index != 0) return 4;
        return answer(ChangeBufferBuilder(1)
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

// The scene stream the server asks for first.
class HostScene final : public KUtils::DRSceneInterface {
 public:
  PStream* sceneStream(const void*, uint32_t) override {
    static const char kText[] = "live link scene";
    auto* stream = new PMemStream(1 << 12);
    stream->Open();
    stream->WriteBuffer(kText, sizeof(kText));
    stream->Close();
    return stream;
  }
  void sceneStreamDone(PStream* stream) override { delete stream; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  setenv("KELO_DR_SUBNET", "127.255.255.255", 1);
  KUtils::DR1Library library;
  if (KUtils::loadDR1LibEx(argv[1], library)) return 3;
  ScriptedHost host;
  HostScene scene;
  KUtils::KeloDR1API* api = nullptr;
  KUtils::ErrorCode error;
  const int port = std::atoi(argv[2]);
  library.initClient(&host, &scene, &api, port, nullptr, nullptr, std::atoi(argv[3]), 0, &error);
  if (error || api == nullptr) return 4;
  KUtils::Table<KUtils::HostAddress> hosts;
  KUtils::HostAddress server;
  server.octets[0] = 127;
  server.octets[3] = 1;
  std::snprintf(server.text, sizeof(server.text), "127.0.0.1");
  server.port = port;
  hosts.append(server);
  api->startDR(&host, hosts, 1, nullptr);
  // Until the test ends it: closing the pipe or killing the process.
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  library.doneClient(&host, &api, &error);
  return 0;
}
