// Pump throughput over loopback HTTP beside a raw loopback TCP stream of the
// same bytes. Run by hand:
//
//   build/bench/pump_http_bench [messages] [attachmentBytes] [smallMessages]
//
// Three runs over one session between a server endpoint and a client in this
// process: large messages one way (bytes per second), the same messages sent
// back by the server as they arrive (both ways at once), and small messages
// without attachments (messages per second). Each is compared with the
// payload bytes pushed through one loopback TCP connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "evhtp_oddity_filter.h"
#include "loopback_pump.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/networking_context.h"
#include "morvo_networking/pump.h"
#include "morvo_networking/pump_server.h"

using namespace Morvo;
using namespace Morvo::Networking;
using Clock = std::chrono::steady_clock;

namespace {

constexpr MessageCode kCode = 100;
constexpr AttachmentID kAttachment = 1;

// The text is the whole serialized payload; the block of bytes that makes a message large travels
// beside it as a memory attachment under kAttachment.
class BenchMessage final : public Message {
 public:
  BenchMessage() {
    priority = 3;
    code = kCode;
  }
  // Instances must come from `new`, as they do in factory, serve and sendMessage; one on the stack
  // would break here.
  void destroySelf() override { delete this; }
  Err serializePayload(Buffer& out, const PumpSession*) override {
    out.append(text.data(), text.size());
    return {};
  }
  Err deserializePayload(DeserializeInfo&, Buffer& payload) override {
    const uint64_t length = payload.getLength();
    // An empty payload skips pullup and assigns zero characters, which clears the text. Otherwise
    // the whole payload is read through one pointer as `length` consecutive characters.
    text.assign(length ? static_cast<const char*>(payload.pullup(Buffer::kAll)) : "", length);
    return {};
  }
  std::string text;
};

// The message code is ignored because both sides exchange a single message type. The static_cast
// in serve relies on this returning nothing but BenchMessage.
Message* factory(const PumpSession*, void*, MessageCode) { return new BenchMessage; }

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The server side: echoes every message when asked to, counts arrivals.
struct ServerState : bench::ServedPump {
  // Atomic because main switches it between runs while serve, on its own thread, reads it once for
  // each message.
  std::atomic<bool> echo{false};
  std::atomic<int64_t> received{0};
};

// Runs on its own thread until a receive fails or yields no message. Main brings that about by
// aborting the sessions, then joins the thread.
void serve(ServerState& state) {
  for (;;) {
    ReceiveMessageOptions options;
    options.inFlags = ReceiveMessageOptions::RMO_Wait;
    Err err;
    if (!state.session->receive(err, options) || !options.message) return;
    Message* message = options.message;
    options.message = nullptr;
    if (state.echo.load()) {
      auto* reply = new BenchMessage;
      reply->text = static_cast<BenchMessage*>(message)->text;
      Buffer bytes;
      // A message without an attachment, as when attachmentBytes is 0, is echoed with its text
      // alone.
      if (message->getMemAttachment(err, kAttachment, bytes, false)) reply->addMemAttachment(err, kAttachment, bytes);
      SendMessageOptions send;
      send.message = reply;
      // The flag passes ownership of the reply to the send, so just the received message is
      // destroyed below.
      send.optionFlags = SendMessageOptions::SMO_OwnsMessage;
      send.convID = 0;
      state.session->send(err, send);
    }
    message->destroySelf();
    ++state.received;
  }
}

bool sendMessage(PumpSession& session, const std::string& text, const std::vector<char>& attachment) {
  auto* message = new BenchMessage;
  message->text = text;
  Err err;
  if (!attachment.empty()) {
    Buffer bytes;
    bytes.append(attachment.data(), attachment.size());
    message->addMemAttachment(err, kAttachment, bytes);
  }
  SendMessageOptions options;
  options.message = message;
  options.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  options.convID = 0;
  return session.send(err, options);
}

// Seconds to push `total` bytes through a loopback TCP connection in writes
// of `piece` bytes.
double rawTcp(uint64_t total, size_t piece) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the system picks a free one at bind. getsockname then writes that port
  // back into `address`, which the connect below uses.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The listen backlog completes this connection before accept is called, so one thread can open
  // both ends in turn.
  const int writer = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int reader = ::accept(listener, nullptr, nullptr);
  // The clock starts once the connection stands, so setting it up is not counted.
  const auto begin = Clock::now();
  // Reading needs its own thread: with nobody draining the socket, the writer would block as soon
  // as the socket buffers filled.
  std::thread sink([&] {
    std::vector<char> buffer(1 << 20);
    uint64_t got = 0;
    while (got < total) {
      const ssize_t n = ::recv(reader, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      got += static_cast<uint64_t>(n);
    }
  });
  const std::vector<char> bytes(piece, 'x');
  for (uint64_t sent = 0; sent < total;) {
    // The last write is cut to what remains. With a total of 600,000 and pieces of 262,144, full
    // writes send 262,144, 262,144 and 75,712 bytes. A partial send is handled too, since `sent`
    // grows by the accepted count.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, total - sent));
    const ssize_t written = ::send(writer, bytes.data(), n, 0);
    if (written <= 0) break;
    sent += static_cast<uint64_t>(written);
  }
  // Joining before reading the clock makes the time run until the reader has the last byte, not
  // merely until the last send returned.
  sink.join();
  const double elapsed = seconds(Clock::now() - begin);
  ::close(writer);
  ::close(reader);
  ::close(listener);
  return elapsed;
}

// Waits until `arrived` reaches `target`; false when either session ended
// first (its failure was printed).
bool waitForArrivals(const std::atomic<int64_t>& arrived, int64_t target, const PumpSession& client,
                     const ServerState& state) {
  // The count is tested before the abort state, so a run whose messages have all arrived succeeds
  // even if a session ends right afterwards.
  while (arrived.load() < target) {
    if (client.isInAbortState() || state.session->isInAbortState()) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Both times cover the same number of bytes, so TCP seconds over pump seconds equals the ratio of
// throughputs: 0.5 s for the pump and 0.1 s for TCP print 0.200.
void report(const char* what, uint64_t bytes, int64_t messages, double pumpSeconds, double tcpSeconds) {
  std::printf("%-34s %8.1f MB/s %10.0f msg/s   raw TCP %8.1f MB/s   pump/TCP %.3f\n", what,
              static_cast<double>(bytes) / pumpSeconds / 1e6, static_cast<double>(messages) / pumpSeconds,
              static_cast<double>(bytes) / tcpSeconds / 1e6, tcpSeconds / pumpSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const size_t attachmentBytes = argc > 2 ? static_cast<size_t>(std::atol(argv[2])) : 150000;
  const int smallMessages = argc > 3 ? std::atoi(argv[3]) : 100000;

  const OddityFilter filter;
  // Declared ahead of the server and the client session, so it is destroyed after them.
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  if (!scope.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) {
    std::fprintf(stderr, "networking start failed: %s\n", error.ptr() ? error.ptr() : "");
    return 1;
  }

  ServerState state;
  // Must be set before openLoopbackPump, which copies it into the callbacks of both sides.
  state.factory = &factory;
  HttpServer server;
  PumpSessionRef client;
  Err err;
  if (!bench::openLoopbackPump(err, server, "/bench/", state, client)) {
    std::fprintf(stderr, "loopback pump failed: %s\n", err.getErrMsg());
    return 1;
  }
  // serve dereferences state.session at once, so the thread may start only after openLoopbackPump
  // has seen the server's session start.
  std::thread serverThread(serve, std::ref(state));
  // Ends both sessions and the server's receiver.
  const auto end = [&] {
    // The aborts come before the join because serve may be waiting inside receive and would
    // otherwise keep the join waiting.
    client->abort();
    if (state.session) state.session->abort();
    serverThread.join();
  };
  // A session that ended early leaves no figures.
  const auto failed = [&] {
    std::fprintf(stderr, "the pump session ended before its messages arrived\n");
    end();
    return 1;
  };

  const std::vector<char> attachment(attachmentBytes, 'a');
  const std::string text = "message";
  // Counts text and attachment without any protocol overhead: by default 1000 * (150,000 + 7) =
  // 150,007,000 bytes.
  const uint64_t largeBytes = static_cast<uint64_t>(messages) * (attachmentBytes + text.size());
  std::printf("%d messages of %zu bytes; %d small messages\n", messages, attachmentBytes, smallMessages);

  // One way: client to server.
  auto begin = Clock::now();
  for (int i = 0; i < messages; ++i) sendMessage(*client.get(), text, attachment);
  // Timing runs to the last arrival at the server, not to the return of the last send.
  if (!waitForArrivals(state.received, messages, *client.get(), state)) return failed();
  report("large, client to server", largeBytes, messages, seconds(Clock::now() - begin), rawTcp(largeBytes, 262144));

  // Both ways: every message comes back.
  state.echo = true;
  state.received = 0;
  begin = Clock::now();
  // Echoes are drained on a second thread while this one is still sending, so traffic flows in
  // both directions at once.
  std::thread back([&] {
    for (int i = 0; i < messages; ++i) {
      ReceiveMessageOptions options;
      options.inFlags = ReceiveMessageOptions::RMO_Wait;
      Err receiveErr;
      if (!client->receive(receiveErr, options) || !options.message) return;
      options.message->destroySelf();
      options.message = nullptr;
    }
  });
  for (int i = 0; i < messages; ++i) sendMessage(*client.get(), text, attachment);
  back.join();
  // The receiver also stops early when a receive fails, so the join alone does not prove that
  // every echo came back.
  if (client->isInAbortState()) return failed();
  // Each message crosses twice, so bytes and messages are doubled: 2,000 messages by default.
  report("large, both ways (echo)", 2 * largeBytes, 2 * static_cast<int64_t>(messages), seconds(Clock::now() - begin),
         rawTcp(2 * largeBytes, 262144));
  state.echo = false;

  // Small messages, client to server.
  state.received = 0;
  const std::vector<char> none;
  begin = Clock::now();
  for (int i = 0; i < smallMessages; ++i) sendMessage(*client.get(), "small message 0123456789", none);
  if (!waitForArrivals(state.received, smallMessages, *client.get(), state)) return failed();
  // 24 is the length of the literal sent above and must change with it. The TCP run writes in
  // pieces of 24 too, so it makes about one send call per message.
  const uint64_t smallBytes = static_cast<uint64_t>(smallMessages) * 24;
  report("small, client to server", smallBytes, smallMessages, seconds(Clock::now() - begin), rawTcp(smallBytes, 24));

  // The receiver thread uses state.session, so it has to be joined before that reference is reset.
  end();
  client.reset();
  state.session.reset();
  server.stop(0);
  return 0;
}
