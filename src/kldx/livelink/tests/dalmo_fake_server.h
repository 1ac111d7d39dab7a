/*
 * Runs a scripted peer for session tests. A connection request is logged and then refused or given
 * the shared callbacks; the callbacks keep the pump and queue the conversation of each arriving
 * message, while the message itself stays in the pump until the test asks for it. The test side
 * waits on that queue, receives from the pump and answers in the conversation that the first
 * received message set. Callbacks and test calls meet under one mutex, and calls into the pump are
 * made after it is released. Alongside stand a progress recorder, an occupied port and a throwaway
 * TLS certificate for the tests to combine with the server.
 */
#pragma once
// Review-session tests: a fake session server on loopback (the networking
// library's HTTP server with the pump endpoint "/dalmo/", plain or TLS with a
// certificate of its own) that the test scripts message by message, and a
// progress display that records what it is told.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dalmo_proto/dalmo_proto.h"
#include "kldx/livelink/dalmo/dalmo_session_control.h"
#include "live_link2_support.h"
#include "morvo_networking/certificates.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/pump_server.h"
#include "morvo_networking/ssl.h"

namespace kldx::testing {

// Opens in binary mode so the bytes come back unchanged. A file that can't be opened gives an
// empty string, the same result as an empty file, so a test that must tell them apart has to check
// for existence itself.
inline std::string dalmoFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps calls as text in the order they came, for example "total 3", "step 1". The readers return
// copies made under the lock, so a test can look while another thread is still reporting.
class RecordingProgress final : public SessionProgress {
 public:
  void setTotal(int steps) override { record("total " + std::to_string(steps)); }
  void setStep(int step) override { record("step " + std::to_string(step)); }
  void setText(const char* text) override { record(std::string("text ") + text); }
  bool finished() const override {
    std::lock_guard lock(m_lock);
    return m_finishes > 0;
  }
  // Counted instead of flagged, so a second finish shows up in finishes(). It leaves no entry in
  // calls().
  void finish() override {
    std::lock_guard lock(m_lock);
    ++m_finishes;
  }
  int finishes() const {
    std::lock_guard lock(m_lock);
    return m_finishes;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(m_lock);
    return m_calls;
  }

 private:
  void record(const std::string& call) {
    std::lock_guard lock(m_lock);
    m_calls.push_back(call);
  }
  mutable std::mutex m_lock;
  std::vector<std::string> m_calls;
  int m_finishes = 0;
};

// A port some other program listens on.
class ListeningPort {
 public:
  // The zeroed address leaves the port at 0, which asks the kernel for a free one, so parallel
  // test runs don't compete for a fixed number.
  ListeningPort() : m_socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof address;
    // The order matters: getsockname can report the chosen port once bind has assigned it. If one
    // of the three calls fails, the rest are skipped and port() stays 0, so 0 means that nothing
    // is listening.
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(m_socket, 1) == 0 &&
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      m_port = ntohs(address.sin_port);
  }
  ~ListeningPort() { close(m_socket); }
  ListeningPort(const ListeningPort&) = delete;
  ListeningPort& operator=(const ListeningPort&) = delete;
  int port() const { return m_port; }

 private:
  int m_socket;
  int m_port = 0;
};

// A self-signed server certificate for "localhost" and its key, in PEM files.
class DalmoTestCertificate {
 public:
  // The key and certificate go to disk first, since the configuration is then given their paths
  // and not the generated objects. All steps report into the one m_err, which a test reads through
  // error() before relying on the certificate.
  DalmoTestCertificate() {
    Morvo::OpenSSL::X509Certificate generator;
    generator.generateRSAPrivateKey(m_err, 2048);
    generator.generateSelfSignedX509ServerCert(m_err, 2, "DE", "Tests", "localhost");
    generator.saveToPEMFiles(m_err, keyPath().c_str(), nullptr, certificatePath().c_str());
    config.setCertificate(m_err, Morvo::Networking::ServerSSLConfiguration::CertificateFile, certificatePath().c_str());
    config.setCertificate(m_err, Morvo::Networking::ServerSSLConfiguration::PrivateKeyFile, keyPath().c_str());
  }
  std::string error() const { return m_err.hasError() ? m_err.getErrMsg() : ""; }
  std::string certificatePath() const { return m_folder.path() + "/cert.pem"; }
  std::string keyPath() const { return m_folder.path() + "/key.pem"; }

 private:
  LiveLinkScratchFolder m_folder;
  Morvo::Err m_err;

 public:
  Morvo::Networking::ServerSSLConfiguration config;
};

class FakeSessionServer {
 public:
  // A received message with the files its attachments brought.
  struct Received {
    Morvo::ProtoMessages::Ptr<Morvo::Networking::Message> message;
    std::map<uint32_t, std::string> files;  // attachment id: content
  };

  // With a null tls the server speaks plain HTTP. By the time the constructor returns the server
  // has been started and port filled in; a failed start is reported as a test failure and leaves
  // port at 0.
  explicit FakeSessionServer(Morvo::Networking::ServerSSLConfiguration* tls = nullptr) {
    m_callbacks.messageFactory = [](const Morvo::Networking::PumpSession*, void*,
                                    Morvo::Networking::MessageCode code) -> Morvo::Networking::Message* {
      return Morvo::Dalmo::createMessage(code);
    };
    m_callbacks.sessionStartedCb = [](Morvo::Networking::PumpSession* pump, void* self) {
      auto& server = *static_cast<FakeSessionServer*>(self);
      // An earlier connection's last use may end under the pump's lock,
      // which the pump holds while it reports arrivals: dropped unlocked.
      Morvo::Networking::PumpSessionRef earlier(pump);
      // Declared after `earlier`, the guard is destroyed before it. The lock is therefore already
      // free when `earlier`, holding the previous connection after the swap, gives up its
      // reference.
      std::lock_guard lock(server.m_lock);
      std::swap(server.m_pump, earlier);
      server.m_changed.notify_all();
    };
    m_callbacks.messageReceivedCb = [](Morvo::Networking::PumpSession*, Morvo::Networking::MsgReceivedInfo& info,
                                       void* self) {
      auto& server = *static_cast<FakeSessionServer*>(self);
      std::lock_guard lock(server.m_lock);
      // Just the conversation is queued. nextMessage() later uses it to fetch the message from the
      // pump, so arrivals are taken in the order they were reported.
      server.m_arrived.push_back(FakeHost::conversationOf(info.message->id));
      server.m_changed.notify_all();
    };
    m_callbacks.incomingFileAttachmentCb = [](Morvo::Networking::PumpSession*,
                                              Morvo::Networking::IncomingFileAttachmentInfo& info, void* self) {
      static_cast<FakeSessionServer*>(self)->receiveFile(info);
    };
    m_callbacks.sessionFiniCb = [](Morvo::Networking::PumpSession*, uint32_t, void* self) {
      // Runs without m_lock, which is why the counter is atomic.
      ++static_cast<FakeSessionServer*>(self)->sessionsEnded;
    };

    // The `this` given here comes back as `self` in the connect callback, which in turn hands the
    // server on as the argument of the pump callbacks.
    auto* endpoint = new Morvo::Networking::ServerPumpEndpoint(KUtils::CharString("/dalmo/"), this);
    endpoint->callbacks.connect = [](Morvo::Networking::IncomingPumpConnectionRequest& request, void* self,
                                     Morvo::Networking::PumpCallbacks& callbacks, void*& argument) {
      auto& server = *static_cast<FakeSessionServer*>(self);
      std::string query;
      // The fixed order of names makes the text independent of the order in the URL, and absent
      // parameters are skipped. A request with protover=10 and s=abc is logged as "s=abc
      // protover=10 ", with the trailing space.
      for (const char* name : {"s", "inst", "protover"})
        if (const char* value = request.getUrlParam(name)) query += std::string(name) + "=" + value + " ";
      std::lock_guard lock(server.m_lock);
      // Logged before the refusal check, so refused attempts appear in queries() too and a test
      // can count retries.
      server.m_queries.push_back(query);
      if (server.m_refuseWith != 0) {
        // Passed through "%s" so that a percent sign in the refusal text is not read as a format
        // directive.
        request.setRefuseMessage("%s", server.m_refusal.c_str());
        return server.m_refuseWith;
      }
      callbacks = server.m_callbacks;
      argument = &server;
      return 0;
    };
    Morvo::Err err;
    EXPECT_TRUE(m_server.addEndpoint(err, endpoint)) << err.getErrMsg();
    Morvo::Networking::HttpServer::ServerSettings settings;
    settings.workerThreads = 1;
    settings.tls = tls;
    Morvo::Networking::HttpServer::ListeningAt at;
    at.port = -1;
    at.address = Morvo::Networking::IP("127.0.0.1");
    settings.listenOn.append(at);
    EXPECT_TRUE(m_server.start(err, settings)) << err.getErrMsg();
    // The real port is known once the server listens, so it is read back from the running server
    // for the tests to connect to.
    const Morvo::Networking::HttpServer::ListeningAt* bound = nullptr;
    if (m_server.getListeningOn(bound) > 0) port = bound[0].port;
  }
  // The connection is dropped and the server stopped before the members go, because the callbacks
  // use the lock, the queue and the file pool of this object.
  ~FakeSessionServer() {
    vanish();
    m_server.stop(0);
  }

  // The query items each connection request carried, "name=value " each.
  std::vector<std::string> queries() {
    std::lock_guard lock(m_lock);
    return m_queries;
  }

  // The next message from the client, checked to be of type M.
  template <class M>
  Morvo::ProtoMessages::Ptr<M> next(std::map<uint32_t, std::string>* files = nullptr) {
    // This takes the message off the queue whatever its type. On a mismatch the test fails, the
    // message is freed with `received`, and `files` is left untouched.
    Received received = nextMessage();
    if (!received.message) return {};
    // The code has to be compared before the static_cast below, which checks nothing itself.
    if (received.message->code != M::kCode) {
      ADD_FAILURE() << "got message " << received.message->code << ", expected " << M::kCode;
      return {};
    }
    if (files) *files = std::move(received.files);
    return Morvo::ProtoMessages::Ptr<M>(static_cast<M*>(received.message.release()));
  }

  // Whether a message arrives within the time.
  bool quietFor(std::chrono::milliseconds time) {
    // True means that nothing arrived in the time. A message already queued gives false at once,
    // since the predicate is tested before the wait, and it stays queued for next().
    std::unique_lock lock(m_lock);
    return !m_changed.wait_for(lock, time, [this] { return !m_arrived.empty(); });
  }

  // Sends in the client's conversation.
  bool send(Morvo::Networking::Message* message) {
    // Takes over the message in either case: without a connection it is wrapped in a Ptr that
    // frees it, and false is returned. The pump reference is copied under the lock and used after
    // it, so the connection object outlives a vanish() that happens meanwhile.
    Morvo::Networking::PumpSessionRef pump;
    {
      std::lock_guard lock(m_lock);
      pump = m_pump;
    }
    if (!pump) {
      Morvo::ProtoMessages::Ptr<Morvo::Networking::Message> dropped(message);
      return false;
    }
    return sendOnPump(*pump.get(), message, m_conversation).has_value();
  }

  // Like acknowledge(), gives the message away with release() and returns the result of send(), so
  // false can simply mean that no client is connected.
  bool respond(int32_t result, const std::string& text) {
    auto response = Morvo::Dalmo::SessionResponse::make();
    response->payload.set_result(result);
    response->payload.set_response(text);
    return send(response.release());
  }
  bool acknowledge(int64_t id, bool accepted = true) {
    auto ack = Morvo::Dalmo::UploadAck::make();
    ack->payload.set_accepted(accepted);
    ack->payload.set_upload_id(id);
    return send(ack.release());
  }

  // The server drops the connection without a word.
  void vanish() {
    // Moving the reference out makes a second call harmless, and clearing the queue keeps messages
    // of the dead connection from being awaited on the next one. The abort comes after the lock is
    // released because pump callbacks take m_lock themselves.
    Morvo::Networking::PumpSessionRef pump;
    {
      std::lock_guard lock(m_lock);
      pump = std::move(m_pump);
      m_arrived.clear();
    }
    if (pump) pump->abort();
    // Back to 0, so the first message received on the next connection chooses the conversation
    // again.
    m_conversation = 0;
  }

  // Connection requests are refused with this status and text (0 accepts).
  void refuse(int status, const std::string& text) {
    // Affects connection requests that come later; a connection already accepted goes on.
    std::lock_guard lock(m_lock);
    m_refuseWith = status;
    m_refusal = text;
  }

  int port = 0;
  std::atomic<int> sessionsEnded{0};

 private:
  // Waits until there is both an arrival and a pump to fetch it from. On a timeout or a failed
  // receive it records a test failure and returns an empty Received, which next() turns into an
  // empty pointer.
  Received nextMessage() {
    Morvo::Networking::PumpSessionRef pump;
    int32_t conversation = 0;
    {
      std::unique_lock lock(m_lock);
      if (!m_changed.wait_for(lock, kPatience, [this] { return !m_arrived.empty() && m_pump; })) {
        ADD_FAILURE() << "no message from the client";
        return {};
      }
      conversation = m_arrived.front();
      m_arrived.pop_front();
      pump = m_pump;
    }
    Morvo::Networking::ReceiveMessageOptions options;
    options.convID = conversation;
    Morvo::Err err;
    // A conversation's first message waits with the free ones.
    if (!pump->receive(err, options)) {
      // Clears the first attempt's error, so a failure message tells of the second attempt alone.
      err = Morvo::Err();
      options.convID = 0;
      pump->receive(err, options);
    }
    if (!options.message) {
      ADD_FAILURE() << "receive failed: " << (err.getErrMsg() ? err.getErrMsg() : "no message");
      return {};
    }
    // Set once per connection; later messages, even from another conversation, don't change where
    // send() answers.
    if (!m_conversation) m_conversation = conversation;
    Received received{Morvo::ProtoMessages::Ptr<Morvo::Networking::Message>(options.message), {}};
    // These three ids are probed on each message. An attachment with another id is not collected
    // and will be missing from `files`.
    for (uint32_t id : {100u, 101u, 102u}) {
      Morvo::Err fileErr;
      if (Morvo::Networking::AssetFile::Ref file = received.message->getFileAttachment(fileErr, id, nullptr)) {
        file->close();
        received.files[id] = dalmoFileText(file->getCurrentAbsolutePath());
      }
    }
    return received;
  }

  // Files are named "0", "1", "2" and so on, so two attachments can't overwrite each other and no
  // name from the client reaches the disk. info.file is set once the file is open for writing;
  // otherwise it keeps the value it came with.
  void receiveFile(Morvo::Networking::IncomingFileAttachmentInfo& info) {
    std::string name = std::to_string(m_fileCount++);
    Morvo::Networking::AssetFile::Ref file =
        m_files.newAssetFile(KUtils::CharString(m_folder.path().c_str()), KUtils::CharString(name.c_str()), nullptr);
    Morvo::Networking::FileStatInfo stat;
    stat.size = info.fileSize;
    stat.stamp = static_cast<int64_t>(info.stamp);
    uint32_t blockSize = info.blockSize;
    Morvo::Err err;
    if (file && file->writeNew(err, blockSize, stat, Morvo::Networking::AssetFile::Option_CreateOrTruncate))
      info.file = std::move(file);
  }

  LiveLinkScratchFolder m_folder;
  Morvo::Networking::AssetFilePool m_files;
  // Atomic because receiveFile() takes its number without holding m_lock.
  std::atomic<int> m_fileCount{0};
  Morvo::Networking::PumpCallbacks m_callbacks;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<int32_t> m_arrived;
  std::vector<std::string> m_queries;
  int m_refuseWith = 0;
  std::string m_refusal;
  Morvo::Networking::PumpSessionRef m_pump;
  int32_t m_conversation = 0;
  // Declared last and so destroyed first, while the members that its callbacks reach still exist.
  Morvo::Networking::HttpServer m_server;
};

}  // namespace kldx::testing
