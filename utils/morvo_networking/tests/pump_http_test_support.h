#pragma once
// Helpers of the pump-over-HTTP tests: a client session that records what it
// reports, pump chunks built and parsed by hand for raw exchanges, and the
// parts of a raw downstream response.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_test_support.h"
#include "morvo_networking/pump.h"
#include "morvo_networking_private/message_wire.h"
#include "test_message.h"

namespace Morvo::Networking::testing {

struct ReportedError {
  int32_t kind = 0;
  uint32_t flags = 0;
  int32_t detail1 = -1;
  std::string text;
  std::string message;
};

// A client session and everything its callbacks reported.
class RecordingClient {
 public:
  RecordingClient() {
    callbacks.messageFactory = testMessageFactory;
    callbacks.sessionErrorCb = [](PumpSession*, const ErrorInfo& info, void* argument) {
      auto& self = *static_cast<RecordingClient*>(argument);
      std::lock_guard guard(self.m_lock);
      self.m_errors.push_back({info.kind, info.flags, info.detail1, info.text.ptr() ? info.text.ptr() : "",
                               info.err.getErrMsg() ? info.err.getErrMsg() : ""});
    };
    callbacks.sessionFiniCb = [](PumpSession*, uint32_t, void* argument) { ++static_cast<RecordingClient*>(argument)->finiCalls; };
  }
  // The session's callbacks may run on its worker until it has finished:
  // the record outlives them.
  ~RecordingClient() {
    if (!session) return;
    session->abort();
    eventually([this] { return finiCalls.load() > 0; });
  }

  // Creates the session and starts the connection; false with the error.
  bool start(int port, const char* query, const char* path = "/dr2/livelink/") {
    PumpSession::PumpConnectInfo info;
    info.serverHost = KUtils::CharString("127.0.0.1");
    info.serverPort = port;
    info.endpointPath = KUtils::CharString(path);
    info.connectionTimeout = connectionTimeout;
    info.requestTimeout = requestTimeout;
    return PumpSession::NewClientSide(lastError, info, &callbacks, this, session, nullptr) &&
           session->connectToServer(lastError, nullptr, query);
  }

  // Connects and waits for the attempt to finish; true when accepted.
  bool connect(int port, const char* query = "service=livelink&proto=200", const char* path = "/dr2/livelink/") {
    return start(port, query, path) && session->waitConnectDone() && errors().empty();
  }

  std::vector<ReportedError> errors() {
    std::lock_guard guard(m_lock);
    return m_errors;
  }

  // Waits until the condition holds or the time is up (long enough for a
  // busy machine).
  template <class F>
  static bool eventually(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  PumpCallbacks callbacks;
  // The connect information's time-outs (zero: the defaults).
  timeval connectionTimeout{0, 0};
  timeval requestTimeout{0, 0};
  PumpSessionRef session;
  Err lastError;
  std::atomic<int> finiCalls{0};
  // For callbacks a test adds: they receive the client as their argument.
  void* user = nullptr;

 private:
  std::mutex m_lock;
  std::vector<ReportedError> m_errors;
};

// The bytes of a chunk: header (chunk ID, optional secret) and payload.
inline std::string chunkBytes(uint64_t chunkId, const uint64_t* secret, const std::string& payload = {}) {
  Buffer body;
  body.append(payload.data(), payload.size());
  Wire::ChunkHeader header;
  header.fill(body, chunkId, secret, false);
  uint8_t bytes[Wire::kChunkHeaderMax];
  const int size = header.write(bytes);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)) + payload;
}

// The bytes of one system fragment.
inline std::string fragmentBytes(const Wire::OutgoingFragment& fragment) {
  Err err;
  Buffer out;
  fragment.write(err, out, FragmentCallbacks{});
  const uint64_t length = out.getLength();
  return std::string(static_cast<const char*>(out.pullup(Buffer::kAll)), length);
}

// "<hex length>\r\n<bytes>\r\n": one piece of a chunked HTTP body.
inline std::string httpChunk(const std::string& bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
}

// The first pump chunk of a raw downstream response: the session's secret
// (from the chunk header) and the session ID (from the acceptance).
struct Acceptance {
  uint64_t sessionId = 0;
  uint64_t secretId = 0;
  uint32_t flags = 0;
};

inline bool parseAcceptance(const std::string& response, Acceptance& out) {
  const size_t headersEnd = response.find("\r\n\r\n");
  if (headersEnd == std::string::npos) return false;
  size_t at = headersEnd + 4;
  const size_t lineEnd = response.find("\r\n", at);
  if (lineEnd == std::string::npos) return false;
  const size_t length = std::stoul(response.substr(at, lineEnd - at), nullptr, 16);
  if (response.size() < lineEnd + 2 + length) return false;
  Buffer bytes;
  bytes.append(response.data() + lineEnd + 2, length);
  Wire::ChunkHeader chunk;
  if (Wire::readChunkHeader(bytes, chunk) != Wire::ChunkRead::Complete) return false;
  out.secretId = chunk.secretId;
  Err err;
  Wire::ConsumeDataBytes in(err, bytes, chunk);
  Wire::FragmentHeader fragment;
  uint8_t body[12];
  if (!Wire::readFragmentHeader(in, fragment) || fragment.code != Wire::MNetMsg_ConnectionAccepted ||
      !in.take(body, sizeof body, __LINE__))
    return false;
  std::memcpy(&out.sessionId, body, 8);
  std::memcpy(&out.flags, body + 8, 4);
  return true;
}

// Reads a raw downstream response until its acceptance has arrived.
inline bool readAcceptance(const Socket& downstream, Acceptance& out) {
  std::string response;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!parseAcceptance(response, out)) {
    if (std::chrono::steady_clock::now() > end || !downstream.readSome(response, std::chrono::milliseconds(20)))
      return false;
  }
  return true;
}

inline std::string postRequest(const std::string& path, const std::string& body, bool keepAlive = false) {
  return "POST " + path + " HTTP/1.1\r\nHost: test\r\nContent-Length: " + std::to_string(body.size()) +
         (keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n") + body;
}

// The body of a complete response (everything after the header block).
inline std::string bodyOf(const std::string& response) {
  const size_t headersEnd = response.find("\r\n\r\n");
  return headersEnd == std::string::npos ? std::string() : response.substr(headersEnd + 4);
}

}  // namespace Morvo::Networking::testing
