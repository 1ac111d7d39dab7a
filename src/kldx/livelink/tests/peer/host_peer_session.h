#pragma once
// What the live link 1 host programs of the tests share: replies to the
// render server's data requests, the scene stream it asks for first, and
// the session itself, started on a server on loopback and kept open while
// the program's standard input is, each line of it handed to the program.

#include <kelo/dr1_api.h>
#include <kelo/dr_services.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kutils/streams/pmem_stream.h"

namespace kldx::testing {

// The request's kind and the change index it asks from.
struct HostPeerRequest {
  uint32_t kind = 0;
  uint64_t index = 0;
};

// None for a request too short to read.
inline bool readHostPeerRequest(const void* request, uint32_t length, HostPeerRequest& read) {
  if (length < 16) return false;
  const auto* bytes = static_cast<const uint8_t*>(request);
  std::memcpy(&read.kind, bytes + 8, sizeof(read.kind));
  if (length >= 24) std::memcpy(&read.index, bytes + 16, sizeof(read.index));
  return true;
}

// `bytes` as the reply, in memory the server frees.
inline int answerHostPeerRequest(const std::vector<uint8_t>& bytes, void** reply, uint32_t* replyLength) {
  *reply = std::malloc(bytes.size());
  std::memcpy(*reply, bytes.data(), bytes.size());
  *replyLength = static_cast<uint32_t>(bytes.size());
  return 0;
}

// The scene stream the server asks for first; the scene itself follows as
// changes.
class HostPeerSceneStream final : public KUtils::DRSceneInterface {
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

// Runs `host`'s session on the render server at 127.0.0.1:`port` with the
// DR library of `libraryDir` until standard input closes; the program's
// exit code.
inline int runHostPeerSession(const char* libraryDir, const char* port, const char* discoveryPort,
                              KUtils::KeloRenderer& host, const std::function<void(const std::string&)>& onLine) {
  setenv("KELO_DR_SUBNET", "127.255.255.255", 1);
  KUtils::DR1Library library;
  if (KUtils::loadDR1LibEx(libraryDir, library)) return 3;
  HostPeerSceneStream scene;
  KUtils::KeloDR1API* api = nullptr;
  KUtils::ErrorCode error;
  const int serverPort = std::atoi(port);
  library.initClient(&host, &scene, &api, serverPort, nullptr, nullptr, std::atoi(discoveryPort), 0, &error);
  if (error || api == nullptr) return 4;
  KUtils::Table<KUtils::HostAddress> hosts;
  KUtils::HostAddress server;
  server.octets[0] = 127;
  server.octets[3] = 1;
  std::snprintf(server.text, sizeof(server.text), "127.0.0.1");
  server.port = serverPort;
  hosts.append(server);
  api->startDR(&host, hosts, 1, nullptr);
  // Until the test ends it: closing the pipe or killing the process.
  std::string line;
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
    if (byte != '\n') {
      line += byte;
      continue;
    }
    if (onLine) onLine(line);
    line.clear();
  }
  library.doneClient(&host, &api, &error);
  return 0;
}

}  // namespace kldx::testing
