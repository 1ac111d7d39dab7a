// A second process for the session test: loads the DR library through the
// renderer core's loader, runs a render server with a recording renderer on
// the given ports and, once the session ended, prints what it rendered.
// Arguments: library folder, control port, discovery port.

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "../dr_fakes.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  setenv("KELO_DR_SUBNET", "127.255.255.255", 1);
  KUtils::DR1Library library;
  const KUtils::ErrorCode loaded = KUtils::loadDR1LibEx(argv[1], library);
  if (loaded) {
    std::fprintf(stderr, "%s\n", loaded.toString().ptr());
    return 3;
  }
  KeloDRTest::ServerRenderer renderer;
  KeloDRTest::ServerScene scene;
  KUtils::KeloDR1API* api = nullptr;
  KUtils::ErrorCode error;
  library.initServer(&renderer, &scene, &api, std::atoi(argv[2]), nullptr, std::atoi(argv[3]), &error);
  if (error || api == nullptr) return 4;
  renderer.api = api;
  std::printf("ready\n");
  std::fflush(stdout);
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    const auto calls = renderer.calls.get();
    ended = !calls.empty() && calls.back() == "endSequence";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const std::string& call : renderer.calls.get()) std::printf("%s\n", call.c_str());
  {
    std::lock_guard<std::mutex> guard(scene.lock);
    std::printf("scene %s\n", scene.scene.c_str());
  }
  library.doneServer(&api, &error);
  return ended && api == nullptr ? 0 : 5;
}
