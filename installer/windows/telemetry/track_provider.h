#pragma once
// Telemetry providers: the contract a provider fulfils, the records it
// receives, the outside provider library (loaded only from the program's
// own folder, by absolute path) and the provider that writes a local track
// file. Nothing here sends anything over the network.

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "console_log.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/plugin_api/plugin_base.h"

namespace KUtils {

// Main record: name, second text, version, build, fifth text. Additional
// records: code, name, version, build, fifth text.
struct TrackedProductInfo {
  CharString texts[5];
};

struct TrackingEvent {
  static constexpr int kTextSize = 256;
  enum Type : int32_t { Plain = 0, Double = 1, Integer = 2, String = 3, Exception = 4, Data = 5 };
  int32_t type = Plain;
  char group[kTextSize] = {};
  char name[kTextSize] = {};
  union {
    double number;
    int64_t integer;
  } value{};
  std::string text;
  std::string extraText;
  bool hasText = false;

  // Group and name cut to 255 characters.
  void setGroup(const char* g);
  void setName(const char* n);
};

class TrackProviderBase : public PluginBase {
 public:
  virtual int32_t initSession(const TrackedProductInfo* product, const char* workDirectory,
                              const std::vector<TrackedProductInfo>& additional) = 0;
  virtual int32_t finishSession() = 0;
  virtual int32_t processEvent(const TrackingEvent& event) = 0;
};

// Writes the session as readable lines into
// <work directory>/<name>_<version>_<build>_track_info.txt.
class PConsoleTrackProvider : public TrackProviderBase {
 public:
  ~PConsoleTrackProvider() override;
  int32_t initSession(const TrackedProductInfo* product, const char* workDirectory,
                      const std::vector<TrackedProductInfo>& additional) override;
  int32_t finishSession() override;
  int32_t processEvent(const TrackingEvent& event) override;
  const std::string& trackFile() const { return m_path; }

 private:
  PFileConsole m_console;
  bool m_open = false;
  std::string m_path;
};

// The outside provider library, loaded once per process.
class TelemetryLibraryHandle {
 public:
  // The library's file name, looked for beside the program only.
  static constexpr const char* kLibraryName = "libkelo_telemetry.so";

  static TelemetryLibraryHandle& instance();
  ErrorCode load();
  bool loaded() const;
  bool valid() const { return m_valid.load() != 0; }
  TrackProviderBase* create();
  void destroy(TrackProviderBase** provider);
  // Loads from this folder instead of the program's (for tests).
  void setFolder(const std::string& folder);
  ~TelemetryLibraryHandle();

 private:
  TelemetryLibraryHandle() = default;
  using NewFn = TrackProviderBase* (*)();
  using DeleteFn = void (*)(TrackProviderBase**);
  mutable std::mutex m_lock;
  void* m_module = nullptr;
  NewFn m_new = nullptr;
  DeleteFn m_delete = nullptr;
  void* m_copyright = nullptr;
  std::atomic<int32_t> m_valid{0};
  std::string m_folder;
};

TrackProviderBase* createLibraryTrackProvider();
void deleteLibraryTrackProvider(TrackProviderBase** provider);

}  // namespace KUtils
