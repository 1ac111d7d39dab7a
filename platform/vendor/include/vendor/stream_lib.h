#pragma once
// The include file of the optional streaming library `stream_lib`: the
// records and interfaces that cross between the program and a stream server
// loaded at run time. The library itself is not shipped; whatever library
// is found must keep these layouts, the export names and the slot order of
// `StreamServer`, which the static_asserts below pin down.

#include <cstddef>
#include <cstdint>

namespace StreamLib {

// The interface version of this include file; a library reporting another
// is not used.
inline constexpr uint32_t kInterfaceVersion = 10005;

// The library's file name and its two exports.
inline constexpr const char* kLibraryFileName = "libstream_lib.so";
inline constexpr const char* kGetVersionExport = "getVersion";
inline constexpr const char* kNewStreamServerExport = "newStreamServer";

// Remote input as the server hands it over; the fields not named are the
// library's own.
struct StreamInputRecord {
  double cursorX;
  double cursorY;
  double moveX;
  double moveY;
  uint8_t libraryFields[32];
  double wheel;
  // Four navigation keys, then two further flags.
  uint8_t keys[6];
  uint8_t padding[2];
  int32_t dragMode;
  uint8_t press;
  uint8_t further;
  uint8_t alt;
  uint8_t ctrl;
};
static_assert(sizeof(StreamInputRecord) == 88);
static_assert(offsetof(StreamInputRecord, wheel) == 64);
static_assert(offsetof(StreamInputRecord, keys) == 72);
static_assert(offsetof(StreamInputRecord, dragMode) == 80);
static_assert(offsetof(StreamInputRecord, press) == 84);
static_assert(offsetof(StreamInputRecord, ctrl) == 87);

// Called on a thread of the library with each input record, valid only
// during the call.
class UserInputCallback {
 public:
  virtual void onUserInput(const StreamInputRecord* record) = 0;

 protected:
  ~UserInputCallback() = default;
};

// One peer's statistics entry.
struct StatisticsEntry {
  int32_t peerId;
  const char* codec;
};
static_assert(sizeof(StatisticsEntry) == 16);

// Called on a thread of the library with the answer to a statistics request.
class StatisticsCallback {
 public:
  virtual void onStatistics(int32_t result, const StatisticsEntry* entries, int32_t count) = 0;

 protected:
  ~StatisticsCallback() = default;
};

// What `newStreamServer` is given; the texts need live only during the call.
struct StreamServerConfig {
  int32_t interfaceVersion;
  int32_t port;
  int32_t width;
  int32_t height;
  UserInputCallback* inputCallback;
  int32_t useNvenc;
  int32_t connectionTimeoutMs;
  const char* applicationName;
  const char* applicationVersion;
  const char* reserved;
  const char* certificatePath;
  const char* privateKeyPath;
};
static_assert(sizeof(StreamServerConfig) == 72);
static_assert(offsetof(StreamServerConfig, port) == 4);
static_assert(offsetof(StreamServerConfig, height) == 12);
static_assert(offsetof(StreamServerConfig, inputCallback) == 16);
static_assert(offsetof(StreamServerConfig, useNvenc) == 24);
static_assert(offsetof(StreamServerConfig, connectionTimeoutMs) == 28);
static_assert(offsetof(StreamServerConfig, applicationName) == 32);
static_assert(offsetof(StreamServerConfig, applicationVersion) == 40);
static_assert(offsetof(StreamServerConfig, reserved) == 48);
static_assert(offsetof(StreamServerConfig, certificatePath) == 56);
static_assert(offsetof(StreamServerConfig, privateKeyPath) == 64);

// The small record the server's operations return; `code` 0 is success.
struct Result {
  int32_t code;
  int32_t detail;
};

// A server object of the library. The slots are used in this order; 0 and 5
// belong to the library and are never called by the program.
class StreamServer {
 public:
  virtual void librarySlot0() = 0;
  virtual void release() = 0;
  virtual Result start() = 0;
  virtual Result stop() = 0;
  // The pixels are valid only during the call.
  virtual Result sendFrame(const uint8_t* pixels, uint64_t byteCount, int32_t width, int32_t height) = 0;
  virtual void librarySlot5() = 0;
  virtual Result sendMessage(const char* name, const char* text) = 0;
  // `code` 0: the request was taken and the callback will answer.
  virtual Result requestStatistics(StatisticsCallback* callback) = 0;

 protected:
  ~StreamServer() = default;
};

using GetVersionFunction = uint32_t (*)();
using NewStreamServerFunction = StreamServer* (*)(const StreamServerConfig* config);

}  // namespace StreamLib
