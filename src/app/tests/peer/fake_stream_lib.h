#pragma once
// What the tests' streaming library records of the program's calls, and how
// a test sets its answers. The test reaches it through the export
// "fakeStreamState" of the same loaded library.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vendor/stream_lib.h"

struct FakeStreamState {
  std::mutex lock;
  // Answers.
  uint32_t version = StreamLib::kInterfaceVersion;
  bool refuseServer = false;
  int32_t statisticsCode = 0;
  // Calls, in order: "getVersion", "newStreamServer", "start", "stop",
  // "release", "frame", "message", "statistics".
  std::vector<std::string> calls;
  // The configuration's fields, the texts copied ("<null>" for none).
  StreamLib::StreamServerConfig config{};
  std::string applicationName, applicationVersion, reserved, certificatePath, privateKeyPath;
  // Each frame's byte count, width and height, and each message.
  struct Frame {
    uint64_t bytes;
    int32_t width;
    int32_t height;
  };
  std::vector<Frame> frames;
  std::vector<std::pair<std::string, std::string>> messages;

  void reset() {
    const std::lock_guard guard(lock);
    version = StreamLib::kInterfaceVersion;
    refuseServer = false;
    statisticsCode = 0;
    calls.clear();
    config = {};
    frames.clear();
    messages.clear();
  }
  size_t frameCount() {
    const std::lock_guard guard(lock);
    return frames.size();
  }
};

using FakeStreamStateFunction = FakeStreamState* (*)();
inline constexpr const char* kFakeStreamStateExport = "fakeStreamState";
