#pragma once
// Helpers shared by the DR library's tests: frames built by hand, a parser
// that records what its chopper delivers, and fixture files.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelo_dr1/net_chop.h"
#include "kelo_dr1/net_frame.h"
#include "kelo_dr1/net_parser.h"
#include "test_paths.h"

namespace KeloDRTest {

using Bytes = std::vector<uint8_t>;

inline Bytes makeFrame(uint32_t type, const Bytes& payload, uint32_t flags = 0, uint32_t sequence = 7000,
                       uint32_t version = KeloDR::kFrameVersion) {
  Bytes frame(payload.size() + KeloDR::kFrameOverhead);
  KeloDR::writeFrame(frame.data(), 1234, sequence, flags, type, payload.data(),
                     static_cast<uint32_t>(payload.size()), nullptr, 0);
  KeloDR::writeU32(frame.data() + KeloDR::kOffVersion, version);
  return frame;
}

inline Bytes readFixture(const std::string& name) {
  std::ifstream in(std::string(KELO_DR1_FIXTURE_DIR) + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records every frame and every bad-data report its chopper makes.
class RecordingParser : public KeloDR::PParser {
 public:
  int onFrame(const uint8_t* bytes, size_t frameLength, uint64_t peerId, KeloDR::PChop*,
              const KeloDR::NetAddress*) override {
    frames.emplace_back(bytes, bytes + frameLength);
    peers.push_back(peerId);
    return answer;
  }
  int onBadData(const uint8_t*, size_t, uint64_t, KeloDR::PChop*) override {
    ++badData;
    return 0;
  }
  KeloDR::PChop* createChop() override { return new KeloDR::PQueueChop(this); }
  void deleteChop(KeloDR::PChop* chop) override { delete chop; }

  std::vector<Bytes> frames;
  std::vector<uint64_t> peers;
  int badData = 0;
  int answer = 0;
};

}  // namespace KeloDRTest

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "kelo_dr1/net_manager.h"
#include "child_process.h"
#include "kutils/streams/pmem_stream.h"

namespace KeloDRTest {

// No broadcast of a test may leave the machine: the subnet is set before any
// manager exists.
inline const bool kLoopbackBroadcast = (setenv("KELO_DR_SUBNET", "127.255.255.255", 1), true);

inline constexpr uint32_t kLoopback[4] = {127, 0, 0, 1};
// For tests of messages larger than the default payload cap.
inline constexpr KeloDR::NetLimits kUnlimitedPayload{0, 0, 0, -1, 0, 0};
inline constexpr uint32_t kAny[4] = {0, 0, 0, 0};

// How long a test waits for what the code does: long enough for a loaded
// machine, while a wait that is met ends at once.
inline constexpr int kPatienceMs = 20000;

struct ReceivedMessage {
  KeloDR::NetAppMessage header;
  bool hadData = false;
  Bytes data;
};

struct FinishedStream {
  KeloDR::NetStreamInfo info;
  bool hadStream = false;
  int failed = 0;
  Bytes content;
};

// A stream filled with `size` bytes of a fixed pattern, closed, so that the
// next Open reads it from the start.
inline PStream* makeSource(size_t size, uint8_t seed = 1) {
  auto* stream = new PMemStream(1 << 20);
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 16));
  stream->Open();
  if (size > 0) stream->WriteBuffer(bytes.data(), static_cast<int32_t>(size));
  stream->Close();
  return stream;
}

inline Bytes pattern(size_t size, uint8_t seed = 1) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 16));
  return bytes;
}

inline Bytes readAll(PStream* stream) {
  Bytes bytes(static_cast<size_t>(stream->GetSize()));
  stream->Seek(0);
  int32_t read = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()), read);
  return bytes;
}

// Records what a manager hands its owner; streams are made by `makeStream`.
class Recorder : public KeloDR::NMCallback {
 public:
  int onAppMessage(KeloDR::NetAppMessage& message) override {
    ReceivedMessage received{message, message.data != nullptr, {}};
    if (message.data != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(message.data);
      received.data.assign(bytes, bytes + message.dataLength);
    }
    std::lock_guard<std::mutex> guard(lock_);
    messages.push_back(std::move(received));
    changed_.notify_all();
    return 0;
  }
  PStream* createStream(uint32_t kind, const void* data, uint32_t length) override {
    std::lock_guard<std::mutex> guard(lock_);
    requests.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    return makeStream ? makeStream(kind, requests.back()) : nullptr;
  }
  void onStreamDone(const KeloDR::NetStreamInfo& info, PStream* stream, int failed) override {
    FinishedStream finished{info, stream != nullptr, failed, {}};
    if (stream != nullptr) finished.content = readAll(stream);
    delete stream;
    std::lock_guard<std::mutex> guard(lock_);
    streams.push_back(std::move(finished));
    changed_.notify_all();
  }

  // Waits for the condition, checked under the lock.
  bool waitFor(const std::function<bool()>& condition, int milliseconds = kPatienceMs) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), condition);
  }
  size_t messageCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return messages.size();
  }

  std::function<PStream*(uint32_t kind, const Bytes& request)> makeStream;
  std::vector<ReceivedMessage> messages;
  std::vector<FinishedStream> streams;
  std::vector<Bytes> requests;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

// Counts the frame types a manager receives.
class TappedManager : public KeloDR::KLNetMan {
 public:
  int handleNetMessage(KeloDR::NetMessage& message) override {
    {
      std::lock_guard<std::mutex> guard(tapLock_);
      types_.push_back(message.type);
    }
    return KLNetMan::handleNetMessage(message);
  }
  int count(uint32_t type) {
    std::lock_guard<std::mutex> guard(tapLock_);
    int n = 0;
    for (uint32_t t : types_) n += t == type ? 1 : 0;
    return n;
  }
  // The lines the manager wrote about the connections it refused or cut.
  void connectionLine(const std::string& line) override {
    std::lock_guard<std::mutex> guard(tapLock_);
    lines_.push_back(line);
  }
  std::vector<std::string> connectionLines() {
    std::lock_guard<std::mutex> guard(tapLock_);
    return lines_;
  }

 private:
  std::mutex tapLock_;
  std::vector<uint32_t> types_;
  std::vector<std::string> lines_;
};

// A manager with its recorder, started with short waits.
struct Node {
  explicit Node(int broadcastPort = 0) {
    KeloDR::NetTimings timings;
    timings.udpPollMs = 200;
    timings.shutdownPollMs = 10;
    manager.setTimings(timings);
    manager.InitNM(&recorder, 0, 0, 0, broadcastPort);
  }
  ~Node() { manager.DoneNM(); }

  // A TCP listener on loopback at a port the system chooses.
  int listen() {
    uint64_t id = 0;
    if (manager.Listen(kLoopback, 0, KeloDR::kStreamSocket, nullptr, id) != 0) return 0;
    return manager.listenerPort(id);
  }
  // A UDP listener on every address at a port the system chooses, which it
  // holds for the node's life: what is broadcast to that port arrives here.
  int listenForBroadcasts() {
    uint64_t id = 0;
    if (manager.Listen(kAny, 0, KeloDR::kDatagramSocket, nullptr, id) != 0) return 0;
    return manager.listenerPort(id);
  }
  uint64_t connect(int port) {
    uint64_t peer = 0;
    manager.Connect(kLoopback, port, KeloDR::kStreamSocket, nullptr, &peer, 2000);
    return peer;
  }

  Recorder recorder;
  TappedManager manager;
};

// A plain socket talking to a manager, for input no manager would send.
class RawClient {
 public:
  // From `from` (127.0.0.1 unless given) to the loopback port.
  explicit RawClient(int port, const sockaddr_in* from = nullptr) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (from != nullptr) ::bind(socket_, reinterpret_cast<const sockaddr*>(from), sizeof *from);
    const sockaddr_in address = KeloDR::makeSockAddr(127, 0, 0, 1, port);
    connected_ = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(socket_); }
  bool connected() const { return connected_; }
  void send(const Bytes& bytes) { ASSERT_EQ(::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  // Exactly `count` bytes, or what came within two seconds.
  Bytes receive(size_t count) {
    timeval timeout{2, 0};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    Bytes bytes(count);
    size_t have = 0;
    while (have < count) {
      const ssize_t n = recv(socket_, bytes.data() + have, count - have, 0);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    bytes.resize(have);
    return bytes;
  }
  // True when the other end closed within the time.
  bool closedByPeer(time_t seconds = 2) {
    timeval timeout{seconds, 0};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    uint8_t buffer[256];
    for (;;) {
      const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }

 private:
  int socket_;
  bool connected_ = false;
};

// Runs `body` in a child process (fresh environment and statics) and
// returns its exit code.
inline int runInChildHelper(const std::function<int()>& body) { return runInChild(body); }

// Polls `condition` for up to ten seconds: far beyond what any condition
// needs, so that a loaded machine never runs out of time.
inline bool eventually(const std::function<bool()>& condition, int milliseconds = kPatienceMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace KeloDRTest
