// Peers that flood the running program's servers over loopback: a live-link-1
// host asking for the server's status again and again, live-link-2 requests
// that are refused and command-server requests for a page that does not
// exist. The log keeps about a line a second of each, with one line counting
// the rest, none of them a warning, and no heap address.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "free_ports.h"
#include "pellorn_process.h"

namespace {

// A connected loopback socket to `port`, -1 when refused.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// One live-link-1 frame asking for the server's status, as a host sends it:
// the 32-byte header (magic, time, version 291, sequence, flags, application
// message 1002, payload length, 0), the 28-byte message descriptor (session,
// TM_SERVER_STATUS, three parameters, reserved, "without data") and the
// trailer, all little-endian words.
std::vector<uint8_t> statusRequestFrame(uint32_t sequence) {
  const uint32_t words[] = {0x63270900, 0, 291, sequence, 0, 1002, 28, 0, 0, 0x1010, 0, 0, 0, 0, 1, 0x63270901};
  std::vector<uint8_t> frame;
  for (const uint32_t word : words)
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<uint8_t>(word >> shift));
  return frame;
}

int countOf(const QByteArray& text, const QByteArray& part) { return static_cast<int>(text.count(part)); }

class PeerFloodProcess : public PellornProcess {};

TEST_F(PeerFloodProcess, FloodsLeaveAboutALineASecondAndOneThatCountsTheRest) {
  writeQuickStartSettings();
  QProcess program;
  const std::array<int, 3> ports = freeLoopbackPorts<3>();
  start(program, pellorn(),
        {QStringLiteral("-lp=%1").arg(ports[0]), QStringLiteral("-lp2=%1").arg(ports[1]),
         QStringLiteral("-cp=%1").arg(ports[2])});
  httplib::Client commands("127.0.0.1", ports[2]);
  commands.set_connection_timeout(1, 0);
  bool ready = false;
  const QDeadlineTimer deadline(runLimitMs);
  while (!ready && !deadline.hasExpired() && program.state() == QProcess::Running) {
    const auto reply = commands.Get("/ping");
    ready = reply && reply->status == 200;
    if (!ready) QThread::msleep(50);
  }
  ASSERT_TRUE(ready) << program.readAllStandardOutput().toStdString();

  constexpr int kRequests = 2000;
  const auto started = std::chrono::steady_clock::now();
  // Live link 1: status requests as fast as the server takes them, its
  // answers read past.
  const int host = connectTo(ports[0]);
  ASSERT_GE(host, 0);
  std::vector<uint8_t> batch;
  for (uint32_t i = 0; i < 100; ++i) {
    const std::vector<uint8_t> frame = statusRequestFrame(7000 + i);
    batch.insert(batch.end(), frame.begin(), frame.end());
  }
  char answers[65536];
  ssize_t answered = 0;
  for (int sent = 0; sent < kRequests; sent += 100) {
    ASSERT_EQ(::send(host, batch.data(), batch.size(), MSG_NOSIGNAL), static_cast<ssize_t>(batch.size()));
    for (ssize_t got; (got = ::recv(host, answers, sizeof answers, MSG_DONTWAIT)) > 0;) answered += got;
  }
  QThread::msleep(500);
  for (ssize_t got; (got = ::recv(host, answers, sizeof answers, MSG_DONTWAIT)) > 0;) answered += got;
  // Every request was answered: none was dropped before it reached the log.
  EXPECT_GE(answered, kRequests * 64);
  // Live link 2: requests without the service's parameters, each refused.
  const auto refusedLinkRequest = [&] {
    const int peer = connectTo(ports[1]);
    ASSERT_GE(peer, 0);
    const std::string request =
        "GET /dr2/livelink/downstream?proto=200 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)::send(peer, request.data(), request.size(), MSG_NOSIGNAL);
    while (::recv(peer, answers, sizeof answers, 0) > 0) {
    }
    ::close(peer);
  };
  for (int i = 0; i < kRequests / 4; ++i) refusedLinkRequest();
  // The command server: pages that do not exist.
  for (int i = 0; i < kRequests / 4; ++i) {
    const auto reply = commands.Get("/nowhere");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
  }
  ::close(host);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Counts still held back are written by the next flush, at most a second on.
  QThread::msleep(2500);
  refusedLinkRequest();
  (void)commands.Get("/nowhere");
  QThread::msleep(200);

  program.terminate();
  EXPECT_TRUE(program.waitForFinished(runLimitMs));
  QFile log(settingsFolder() + "/debug_log.txt");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  // About a line a second of each kind, beside the lines that count them.
  const int allowed = static_cast<int>(seconds) + 4;
  const int status = countOf(text, "Received TM_SERVER_STATUS from 127.0.0.1");
  EXPECT_GE(status, 1) << text.right(3000).toStdString();
  EXPECT_LE(status, allowed) << seconds;
  const int refused = countOf(text, "Refusing service to 127.0.0.1");
  EXPECT_GE(refused, 1);
  EXPECT_LE(refused, allowed) << seconds;
  const int missing = countOf(text, "Command server: answered 404 to GET /nowhere from 127.0.0.1");
  EXPECT_GE(missing, 1);
  EXPECT_LE(missing, allowed) << seconds;
  EXPECT_GE(countOf(text, "lines from 127.0.0.1"), 3) << text.right(4000).toStdString();
  EXPECT_FALSE(text.contains("renderer: 0x"));
  // None counts as a scene warning.
  for (const QByteArray& line : text.split('\n')) {
    if (line.contains("TM_SERVER_STATUS") || line.contains("Refusing service") || line.contains("answered 404") ||
        line.contains("lines from 127.0.0.1")) {
      EXPECT_FALSE(line.contains("[Wrn]") || line.contains("[ERR]")) << line.toStdString();
    }
  }
  EXPECT_LT(text.size(), 512 << 10);
}

}  // namespace
