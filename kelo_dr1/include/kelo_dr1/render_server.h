#pragma once
// The render server: joins one client's session at a time, receives its
// scene, pulls sequence and frame data from the client's renderer, renders
// frame after frame with its own renderer and announces itself when idle.
// Missing asset files are fetched from the client into a verified cache.

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kelo/dr_services.h"
#include "kelo_dr1/dr_thread.h"
#include "kutils/strings/charstring.h"
#include "kutils/reporting/peer_log_limit.h"
#include "kutils/storage/table.h"

namespace KUtils {
class ProgressCallback;
}

namespace KeloDR {

// Log levels of the library.
inline constexpr int kLogError = 9998;
inline constexpr int kLogWarning = 19998;
inline constexpr int kLogInfo = 20000;
inline constexpr int kLogDebug = 39998;
inline constexpr int kLogServerText = 29000;

inline constexpr uint32_t kStatusRecordSize = 102;

// One line to a log that may be null.
void logLine(KUtils::ProgressCallback* log, int level, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// The status record of TM_SERVER_STATUS.
void writeStatusRecord(uint8_t* record, uint32_t state, uint32_t threads, uint32_t rendererVersion,
                       const uint32_t clientOctets[4], const char* buildDate, const char* buildTime);

// The end index of a changes buffer: the u64 at offset 8 of a buffer of at
// least 16 bytes that starts with "KELO", else 0.
uint64_t changesEndIndex(const uint8_t* data, size_t length);

// The request the server passes to its renderer's data operation.
std::vector<uint8_t> makeRendererRequest(uint32_t kind, uint32_t frame, uint64_t value);

// Scene request: u32 1, then the server's DR version as u64.
std::vector<uint8_t> makeSceneRequest(uint64_t version);
// The version of a scene request, 0 for anything else.
uint64_t sceneRequestVersion(const void* data, size_t length);

// Asset request: u32 1, the two path lengths with their NULs, the paths.
std::vector<uint8_t> makeAssetRequest(const char* clientPath, const char* serverPath);
// The two paths of a request, checked against its length; false when it is
// malformed.
bool parseAssetRequest(const void* data, size_t length, std::string& clientPath, std::string& serverPath);
// Hash request and reply.
std::vector<uint8_t> makeHashRequest(const char* clientPath, uint32_t method);
bool parseHashRequest(const void* data, size_t length, uint32_t& method, std::string& clientPath);
std::vector<uint8_t> makeHashReply(uint32_t result, const uint8_t* hash, uint32_t length);
bool parseHashReply(const void* data, size_t length, uint32_t& result, std::vector<uint8_t>& hash);
// The text of a payload: up to its first NUL, never past its end.
std::string payloadText(const void* data, int32_t length);

// Asset cache names.
std::string cacheFileName(const char* cacheFolder, int port, const char* clientPath);
// The target of an asset inside the port's folder of the cache, or empty
// when the target is absolute or leaves that folder.
std::string cacheTargetPath(const char* cacheFolder, int port, const char* target);

class RenderServer final : public Thread {
 public:
  RenderServer();
  ~RenderServer() override;

  // Start-up and shut-down of the entry points.
  void configure(KUtils::KeloRenderer* renderer, KUtils::DRSceneInterface* scene, int port,
                 KUtils::ProgressCallback* progress);
  KUtils::ErrorCode start(int sendTimeoutMs, int discoveryPort);
  KUtils::ErrorCode stop();
  bool isServing() const { return serving_.load() != 0; }

  // API operations.
  void abortRender() { abort_ = 1; }
  void sendServerText(const char* text, int32_t param1);
  bool receiveGenericStream(const void* request, uint32_t length);
  uint64_t clientConnection() const { return client_.load(); }
  void clientAddress(uint32_t octets[4]) const;
  int getAsset(KUtils::CharString& path, const char* target, int pathOnly, KUtils::DRTransferListener* listener);
  int getAssetsList(KUtils::CharString& list, const char* key);
  int getFileListInDirWildcard(KUtils::Table<KUtils::CharString>& files, const char* pattern);

  int listenPort() const { return port_; }
  uint64_t listenerId() const { return listener_; }
  int32_t isRendering() const { return rendering_.load(); }
  bool transferEnabled() const { return assetsTransfer_.load() != 0; }
  size_t receivedFileCount();
  uint32_t effectiveLimitType() const { return limitType_; }
  float effectiveLimitValue() const { return limitValue_; }
  KUtils::CachedAssetsInfo& cachedAssets() { return cached_; }
  // The hash of a client path as the client reports it; empty on failure.
  std::vector<uint8_t> requestClientHash(const char* clientPath, uint32_t method, int& status);
  void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A line `peer` caused: at most about one a second per peer and format.
  void peerLog(const char* peer, int level, const char* format, ...) __attribute__((format(printf, 4, 5)));

  // Thread slots.
  int onConnectionLost(uint64_t connection) override;
  int handleMessage(DRMessage& record) override;
  PStream* openStream(uint32_t kind, const void* request, uint32_t length) override;
  PStream* openServedStream(uint64_t connection, uint32_t kind, const void* request, uint32_t length) override;
  void streamFinished(DRMessage* record, uint32_t kind, PStream* stream, int error) override;
  void periodicTick() override;
  int isAborted() const override { return abort_.load(); }
  void threadStarted() override;

 protected:
  void connectionLine(const std::string& line) override;

 private:
  void handleStartRender(DRMessage& record, const char* sender);
  void runSession();
  bool fetchSequence(KUtils::KeloSequenceData* sequence, uint64_t& index);
  void* fetchFrame(int32_t& frame, uint64_t& index);
  int requestRenderer(uint32_t kind, uint32_t frame, uint64_t value, std::vector<uint8_t>& buffer);
  uint64_t protocolVersion() const;
  void endSession();
  void announce();
  void setProgressState(int state);
  bool progressAborted() const;
  int renderState() const;
  void setRenderState(int state);
  void runPing();
  // On the ping thread: ends a session whose host answered nothing in time.
  void checkSessionOpening();

  // Assets.
  void enableAssetsTransfer(bool on);
  void cleanUpAssets(bool forced);
  void takeEffectiveCacheLimits();
  int transferAsset(const std::string& clientPath, const std::string& localPath, KUtils::DRTransferListener* listener,
                    int pathOnly, bool hasTarget, std::string& message);
  bool verifyCachedCopy(const std::string& clientPath, const std::string& localPath);
  void handleStartAsset(DRMessage& record);
  PStream* openAssetSink(const void* request, uint32_t length);
  void failAsset(const char* clientPath, const std::string& message, int pathOnly);
  // Whether the record came over the session client's connection.
  bool fromClient(const DRMessage& record) const;
  // Whether a stream's end belongs to the running session: its client's
  // connection and the session it was asked for under.
  bool ofSession(const DRMessage& record) const;
  // Frees what the end of another session's transfer carries.
  void finishStaleStream(DRMessage& record);
  int exchangeText(std::mutex& lock, win32::Event& event, int32_t type, const char* text, int32_t length,
                   std::string& reply);

  KUtils::KeloRenderer* renderer_ = nullptr;
  KUtils::DRSceneInterface* scene_ = nullptr;
  KUtils::ProgressCallback* progress_ = nullptr;
  int port_ = kDefaultControlPort;
  uint64_t listener_ = 0;
  std::atomic<uint64_t> client_{0};
  std::atomic<uint32_t> clientOctets_[4] = {};
  std::atomic<int> abort_{0};
  std::atomic<int> announced_{0};
  const uint32_t creationTick_;
  std::atomic<int32_t> rendering_{0};
  std::atomic<int> serving_{0};
  std::atomic<uint64_t> clientVersion_{0};
  std::atomic<std::chrono::steady_clock::rep> sessionStarted_{0};
  std::atomic<bool> sessionAnswered_{true};
  std::atomic<int32_t> clientLimits_[2] = {};
  uint32_t limitType_ = 0;
  float limitValue_ = 0.0f;
  uint64_t frameIndex_ = 0;
  const int hackPellorn_;
  KUtils::PeerLogLimit peerLog_{[this](int level, const std::string& line) { log(level, "%s", line.c_str()); }};

  std::thread pingThread_;
  std::atomic<int> pingRunning_{0};
  win32::Event pingStop_{win32::Event::Reset::Auto};

  // Assets.
  KUtils::AssetHashManager hashes_;
  KUtils::CachedAssetsInfo cached_;
  KUtils::CriticalSection assetLock_{KUtils::kCriticalSectionSpin};
  std::atomic<int> assetsTransfer_{0};
  std::atomic<int> assetReceived_{0};
  std::atomic<int> assetThread_{0};
  win32::Event assetEvent_{win32::Event::Reset::Auto};
  std::vector<std::string> receivedFiles_;
  std::mutex assetsListLock_;
  win32::Event assetsListEvent_{win32::Event::Reset::Auto};
  std::string assetsListReply_;
  std::mutex fileListLock_;
  win32::Event fileListEvent_{win32::Event::Reset::Auto};
  std::string fileListReply_;
  // Guards the two reply texts, which an immediate reply writes on a
  // receive thread while the exchange reads them.
  std::mutex replyLock_;
  std::mutex hashLock_;
  win32::Event hashEvent_{win32::Event::Reset::Auto};
};

}  // namespace KeloDR
