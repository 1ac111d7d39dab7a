// A client in this process and a render server in another one, which loads
// the DR library the way the renderer core does: one whole session.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dr_fakes.h"
#include "kelo_dr1/dr1_entry.h"
#include "test_paths.h"
#include "test_support.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// The peer's standard output, read until it ends.
struct Peer {
  // Starts the peer with its standard output tied to a pipe that line() reads. The argument
  // strings are built before the fork, so the child only rewires descriptors and executes. If
  // pipe() fails, pid stays -1 and output null, and line() returns empty strings.
  Peer(int controlPort, int discoveryPort) {
    int out[2];
    if (pipe(out) != 0) return;
    const std::string control = std::to_string(controlPort);
    const std::string discovery = std::to_string(discoveryPort);
    pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execl(KELO_DR1_PEER, KELO_DR1_PEER, KELO_DR1_LIBRARY_DIR, control.c_str(), discovery.c_str(),
            static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied from
      // the parent.
      _exit(127);
    }
    // While this process held a write end, fgets would never see the end of output after the peer
    // exits.
    close(out[1]);
    output = fdopen(out[0], "r");
  }
  // Ends a peer that a failed assertion left running. Once exitCode() has reaped it, the pid may
  // belong to another process and must not be signalled.
  ~Peer() {
    if (output != nullptr) fclose(output);
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // An empty result means end of output or a blank line; the caller cannot tell which.
  std::string line() {
    char text[512];
    if (output == nullptr || fgets(text, sizeof text, output) == nullptr) return std::string();
    std::string result(text);
    if (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
  }
  // Blocks until the peer ends; death by a signal gives -1.
  int exitCode() {
    int status = 0;
    reaped = waitpid(pid, &status, 0) == pid;
    return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid = -1;
  FILE* output = nullptr;
  bool reaped = false;
};

TEST(DRTwoProcesses, SessionWithServerInPeerProcess) {
  const HeldPort held;
  const int port = held.port();
  const HeldPort discovery(SOCK_DGRAM);
  const int udp = discovery.port();
  Peer peer(port, udp);
  ASSERT_EQ(peer.line(), "ready");

  HostRenderer host;
  HostScene scene;
  RecordingProgress log;
  KUtils::KeloDR1API* api = nullptr;
  KUtils::ErrorCode error;
  initClient(&host, &scene, &api, port, &log, nullptr, udp, 0, &error);
  ASSERT_FALSE(error);
  KUtils::Table<KUtils::HostAddress> hosts;
  hosts.append(loopbackHost(port));
  EXPECT_EQ(api->startDR(&host, hosts, 1, &log), 1);

  std::vector<std::string> lines;
  // Reading up to the end before waiting for the exit code keeps the peer from blocking on a full
  // pipe.
  for (std::string line = peer.line(); !line.empty(); line = peer.line()) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"beginSequence", "beginFrame 0", "renderImage", "endFrame",
                                             "beginFrame 1", "renderImage", "endFrame", "endSequence",
                                             "scene " + kSceneText}));
  EXPECT_EQ(peer.exitCode(), 0);
  const std::string server = "Server 127.0.0.1:" + std::to_string(port) + ": ";
  EXPECT_TRUE(eventually([&] { return hasText(log, kLogServerText, server + "Render completed"); }));
  EXPECT_TRUE(hasText(log, kLogServerText, server + "Scene loaded; starting render"));
  doneClient(&host, &api, nullptr);
  EXPECT_EQ(api, nullptr);
}

}  // namespace
