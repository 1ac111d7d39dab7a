#pragma once
// What the renderer core offers the distributed-rendering library: the DR
// protocol version, asset hashes and the asset cache, and the objects it
// hands to the library's entry points (renderer, scene interface, sequence
// data, path mapper). The objects stay owned by the core.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelo/memory.h"
#include "kelo/renderer.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/storage/table.h"

class PStream;

namespace KUtils {

class ProgressCallback;

// A host as it crosses the API: four octets, most significant first, the
// dotted text and the port (in search results: 1 when the host is busy).
struct HostAddress {
  uint32_t octets[4] = {0, 0, 0, 0};
  char text[20] = {};
  int32_t port = 0;
};
static_assert(sizeof(HostAddress) == 40);

// One message of the DR protocol as the library keeps it. The payload is a
// C-heap block owned by the record.
struct DRMessageRecord {
  uint64_t connection = 0;
  uint32_t senderAddress[4] = {0, 0, 0, 0};
  int32_t sessionId = 0;
  int32_t type = 0;
  int32_t param1 = 0;
  void* data = nullptr;
  int32_t dataLength = 0;
  int32_t param2 = 0;
  int32_t param3 = 0;
};

// Optional interfaces of the sequence data.
struct DRCacheLimits {
  static constexpr uint64_t kInterfaceId = 2013021801;
  uint32_t overrideFlag = 0;
  uint32_t limitType = 0;
  float limitValue = 0.0f;
};
struct DRHostPolicy {
  static constexpr uint64_t kInterfaceId = 201706061509;
  uint32_t flags = 0;
};
struct DRAssetFlags {
  static constexpr uint64_t kInterfaceId = 2012051701;
  int32_t transferMissingAssets = 0;
  int32_t keepCachedAssets = 0;
};

// Rewrites an asset path in place to where the renderer finds the file.
class KeloAssetManager {
 public:
  virtual ~KeloAssetManager() = default;
  virtual void resolvePath(CharString& path) { (void)path; }
};

// The renderer core's scene object of a DR endpoint. The server uses the
// session, parameter and scene-receiving operations, the client the stream
// sources and the host and work notices. Streams handed back through the
// done and finish operations become the scene interface's again.
class DRSceneInterface {
 public:
  virtual ~DRSceneInterface() = default;
  // Session scope (interface 0x2019021401).
  virtual void openSession() {}
  virtual void closeSession() {}
  virtual uint32_t minSequenceParamSize() const { return 0; }
  virtual uint32_t minFrameParamSize() const { return 0; }
  virtual bool parseSequenceParams(KeloSequenceData* sequence, const void* data, uint32_t length) {
    (void)sequence, (void)data, (void)length;
    return true;
  }
  virtual void applySequenceChanges(const void* data, uint32_t length) { (void)data, (void)length; }
  // The frame data, owned by the scene interface, or null.
  virtual void* parseFrameParams(const void* data, uint32_t length) {
    (void)data, (void)length;
    return nullptr;
  }
  virtual void applyFrameChanges(void* frameData, const void* data, uint32_t length) {
    (void)frameData, (void)data, (void)length;
  }
  virtual void* renderArgument() { return nullptr; }
  // Server: the sink of the scene; client: its source.
  virtual PStream* sceneStream(const void* request, uint32_t length) {
    (void)request, (void)length;
    return nullptr;
  }
  virtual void sceneStreamDone(PStream* stream) { (void)stream; }
  virtual void finishScene(PStream* stream, bool received) { (void)stream, (void)received; }
  virtual PStream* genericStream(const void* request, uint32_t length) {
    (void)request, (void)length;
    return nullptr;
  }
  virtual void genericStreamDone(PStream* stream) { (void)stream; }
  virtual void threadStarted() {}
  virtual void sessionEnded() {}
  virtual void hostConnected(const HostAddress& host) { (void)host; }
  virtual void hostGone(const HostAddress& host) { (void)host; }
  // True when the job has no frames left for another host.
  virtual bool noWorkLeft() const { return false; }
};

// May rewrite a path of the client in place.
class DRPathMapper {
 public:
  virtual ~DRPathMapper() = default;
  virtual void mapPath(CharString& path) = 0;
};

// Told when an asset transfer starts.
class DRTransferListener {
 public:
  virtual ~DRTransferListener() = default;
  virtual void transferStarting() {}
};

// Produces a named list of assets for the server.
class DRAssetsListProvider {
 public:
  virtual ~DRAssetsListProvider() = default;
  virtual ErrorCode getAssetsList(CharString& list) = 0;
};

// Low 24 bits: the DR protocol version of this build (major byte 0x06).
KELO_API uint64_t getCurrentDRKeloVersion();
// Non-zero when a peer's DR version has the same major byte.
KELO_API int isOtherHostVerCompatible(uint64_t version);
KELO_API uint32_t getKeloVersion_1017();
KELO_API bool skipProcessingOnLocalMachine(const KeloSequenceData* sequence);
// The renderer's asset manager, or one that leaves paths unchanged.
KELO_API KeloAssetManager* getKeloAssetManager(KeloRenderer* renderer);
// "$XDG_CACHE_HOME/kelo/dr_assets" (else "$HOME/.cache/...", with the home
// from the password database when HOME is unset); with `create` the folder
// is made, its last two levels 0700. Empty when there is no home, or when the
// folder is a link or another user's. The buffer always ends up
// NUL-terminated.
KELO_API void getAssetsCacheFolder(char* buffer, int size, int create);

// Asset hashes: method 0 the modification time in seconds as 8 little-endian
// bytes, 1 the MD5 digest, 2 FarmHash64 of the content (8 bytes).
class KELO_API AssetHashManager {
 public:
  // 0 when a hash is available; the bytes stay owned by the manager until
  // its next call. With `useStored` a hash stored for the path wins.
  int getHash(const char* path, int method, uint32_t* length, const uint8_t** bytes, int useStored);
  int setHash(const char* path, int method, uint32_t length, const uint8_t* bytes);
  // Hands a peer's answer from the message handler to the waiting thread.
  void setDRResult(int result, uint32_t length, const uint8_t* bytes);
  // False when no answer was handed over since the last read.
  bool getDRResult(int* result, uint32_t* length, const uint8_t** bytes);

 private:
  std::mutex lock_;
  std::unordered_map<std::string, std::vector<uint8_t>> stored_;
  std::vector<uint8_t> last_;
  bool hasResult_ = false;
  int result_ = 0;
  std::vector<uint8_t> resultBytes_;
};

// Bookkeeping of the server's cached assets.
class KELO_API CachedAssetsInfo {
 public:
  ErrorCode init(int port, ProgressCallback* progress);
  void setAccessTime(const char* path, int64_t time);
  // Limit type 1 keeps at most `value` files (the most recently used);
  // other types are not limited.
  void applyAssetsCacheLimitations(ProgressCallback* progress, const Table<CharString>& files, uint32_t type,
                                   float value);
  int64_t accessTime(const char* path);

 private:
  std::mutex lock_;
  int port_ = 0;
  std::unordered_map<std::string, int64_t> access_;
  int64_t clock_ = 0;
};

}  // namespace KUtils
