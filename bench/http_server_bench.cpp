// Serves one small static reply from the library's HTTP server and from
// nginx, both on loopback ports, drives each with wrk for the same duration
// and prints the requests per second of each and their ratio. The two take
// turns over several rounds, each round starting with the other one, so that
// a change in the machine's load meets both; the median ratio is the
// result.
//
//   http_server_bench [seconds] [connections] [workers] [rounds]
//
// Needs nginx and wrk (Debian packages nginx-light or nginx, and wrk); the
// benchmark starts nginx itself with a configuration in a temporary folder
// and stops it again. Both servers get the same number of worker threads
// (nginx: worker processes).

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "morvo_networking/err.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/networking_context.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Morvo::Err;
using namespace Morvo::Networking;

constexpr char kReply[] = "hello, world\n";

// A loopback port that nothing listens on at the moment.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepting(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Runs wrk against the port; the requests per second it measured, or a
// negative value when it could not run.
double drive(int port, int seconds, int connections) {
  const std::string command = "wrk -t 2 -c " + std::to_string(connections) + " -d " + std::to_string(seconds) +
                              "s http://127.0.0.1:" + std::to_string(port) + "/ 2>&1";
  FILE* output = ::popen(command.c_str(), "r");
  if (!output) return -1;
  double rate = -1;
  char line[512];
  while (std::fgets(line, sizeof line, output)) {
    std::fputs(line, stdout);
    std::sscanf(line, "Requests/sec: %lf", &rate);
  }
  ::pclose(output);
  return rate;
}

// nginx in the foreground with its own configuration, pid and log files.
class Nginx {
 public:
  Nginx(const fs::path& folder, int port, int workers) {
    const fs::path config = folder / "nginx.conf";
    std::ofstream(config) << "daemon off;\n"
                          << "worker_processes " << workers << ";\n"
                          << "pid " << (folder / "nginx.pid").string() << ";\n"
                          << "error_log " << (folder / "error.log").string() << ";\n"
                          << "events { worker_connections 1024; }\n"
                          << "http {\n"
                          << "  access_log off;\n"
                          << "  client_body_temp_path " << folder.string() << ";\n"
                          << "  server {\n"
                          << "    listen 127.0.0.1:" << port << ";\n"
                          << "    location / { default_type text/plain; return 200 \"hello, world\\n\"; }\n"
                          << "  }\n"
                          << "}\n";
    const std::string configText = config.string();
    const std::string prefix = folder.string() + "/";
    char* argv[] = {const_cast<char*>("nginx"), const_cast<char*>("-p"), const_cast<char*>(prefix.c_str()),
                    const_cast<char*>("-c"), const_cast<char*>(configText.c_str()), nullptr};
    if (::posix_spawnp(&m_pid, "nginx", nullptr, nullptr, argv, environ) != 0) m_pid = -1;
  }
  ~Nginx() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGQUIT);
    ::waitpid(m_pid, nullptr, 0);
  }
  bool started() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

bool waitUntilAccepting(int port) {
  for (int i = 0; i < 100; ++i) {
    if (accepting(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int connections = argc > 2 ? std::atoi(argv[2]) : 50;
  const int workers = argc > 3 ? std::atoi(argv[3]) : 1;
  const int rounds = std::max(argc > 4 ? std::atoi(argv[4]) : 3, 1);

  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  if (!scope.initializeDefault(nullptr, error)) {
    std::fprintf(stderr, "%s", error.ptr());
    return 1;
  }
  HttpServer server;
  auto* endpoint = new SimpleHttpEndpoint("/", nullptr);
  endpoint->callbacks.requestHandler = [](SimpleHttpRequest& request, void*) {
    request.writeTextResponse(kReply);
    return 200;
  };
  Err err;
  server.addEndpoint(err, endpoint);
  HttpServer::ServerSettings settings;
  settings.workerThreads = workers;
  HttpServer::ListeningAt entry;
  entry.address = IP("127.0.0.1");
  settings.listenOn.append(entry);
  if (!server.start(err, settings)) {
    std::fprintf(stderr, "server: %s\n", err.getErrMsg());
    return 1;
  }
  const HttpServer::ListeningAt* listening = nullptr;
  server.getListeningOn(listening);

  const fs::path folder = fs::temp_directory_path() / ("http_server_bench_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const int nginxPort = freePort();
  std::vector<double> ratios;
  double ours = -1;
  double theirs = -1;
  {
    Nginx nginx(folder, nginxPort, workers);
    const bool nginxUp = nginx.started() && waitUntilAccepting(nginxPort);
    if (!nginxUp) std::fprintf(stderr, "nginx did not start (is it installed?)\n");
    const auto driveOurs = [&] {
      std::printf("== morvo_networking HttpServer on 127.0.0.1:%d, %d worker(s)\n", listening->port, workers);
      ours = drive(listening->port, seconds, connections);
    };
    const auto driveTheirs = [&] {
      if (!nginxUp) return;
      std::printf("== nginx on 127.0.0.1:%d, %d worker process(es)\n", nginxPort, workers);
      theirs = drive(nginxPort, seconds, connections);
    };
    for (int round = 0; round < rounds; ++round) {
      if (round % 2 == 0) {
        driveOurs();
        driveTheirs();
      } else {
        driveTheirs();
        driveOurs();
      }
      std::printf("\nround %d requests/s  morvo_networking: %.0f  nginx: %.0f", round + 1, ours, theirs);
      if (ours > 0 && theirs > 0) {
        ratios.push_back(ours / theirs);
        std::printf("  ratio (morvo/nginx): %.2f", ours / theirs);
      }
      std::printf("\n\n");
    }
  }
  server.stop(0);
  fs::remove_all(folder);

  if (ratios.empty()) return 1;
  std::sort(ratios.begin(), ratios.end());
  std::printf("ratio (morvo/nginx) over %zu rounds: median %.2f, range %.2f to %.2f\n", ratios.size(),
              ratios[ratios.size() / 2], ratios.front(), ratios.back());
  return 0;
}
