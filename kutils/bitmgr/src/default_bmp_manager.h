#pragma once
// The bitmap manager's implementation and the state of one handle.
//
// Lock order: a handle's lock may be held while the table lock is taken
// (the shared-buffer search, releasing a shared handle), never the other
// way round: what a walk of the table must do to handles (unload, refresh)
// is collected under the table lock and done after it is left.

#include <memory>
#include <string>
#include <vector>

#include "kutils/bitmgr/asset_paths.h"
#include "kutils/bitmgr/bmp_log.h"
#include "kutils/bitmgr/bmp_manager.h"
#include "kutils/bitmgr/path_resolver.h"
#include "kutils/bitmgr/tile_pool.h"
#include "kutils/string_hash_map.h"

namespace KUtils {

class DefaultBmpManager;

class BufferInfo final : public BmpHandle, public PreTransferAssetCallback {
 public:
  BufferInfo() = default;
  ~BufferInfo() override;

  ErrorCode load(kelo::ResourceManager* resources, ThreadManager* threads, const AttributeNameContext* attributes,
                 BmpLog* log, DefaultBmpManager* manager);
  // Resolves the name again; with `unloadIfChanged` a file whose time or
  // size changed unloads the handle. Non-zero when the file was found.
  int refresh(DefaultBmpManager* manager, BmpLog* log, int32_t unloadIfChanged);
  void unload() override;

  // The key equal requests share.
  std::string key() const;
  static std::string keyOf(const char* fileName, int32_t bufferType, int32_t interpolation, int32_t loadOption,
                           int32_t mayaCompatible, int32_t transferType, float gamma);

  int32_t bufferType = 1;
  int32_t interpolation = 0;
  int32_t filterType = 0;
  EWAParams ewaParams;
  int32_t quietMissing = 0;
  int32_t transferType = 0;
  float gamma = 1.0f;
  TransferFunction* transferFunction = nullptr;
  CharString readerText1;
  CharString readerText2;
  int32_t loadOption = 1;
  int32_t mayaCompatible = 0;
  int32_t forceFiltering = 0;
  void* userData = nullptr;
  BmpLog* log = nullptr;
  DefaultBmpManager* manager = nullptr;
  BufferInfo* sharedFrom = nullptr;
  std::string contentHash;
  // The resolved name of `sharedFrom` when the sharing began.
  std::string sharedName;
  int64_t fileTime = 0;
  int64_t fileSize = -1;
  bool listenerMade = false;

 private:
  BmpFloatBuf* createBuffer(kelo::ResourceManager* resources, ThreadManager* threads,
                            const AttributeNameContext* attributes, BmpLog* log, DefaultBmpManager* manager,
                            ErrorCode& error);
  // The shared transfer of the handle's description for `target`.
  void chooseTransfer(BmpFloatBuf& target, BmpLog* log, DefaultBmpManager* manager);
};

class DefaultBmpManager final : public BmpManager {
 public:
  DefaultBmpManager(BmpLog* log, int32_t keepUnreferenced, BmpPathResolver* resolver);
  ~DefaultBmpManager() override;

  PluginInterface* getInterface(uint64_t id) const override;

  BmpHandle* getBitmapHandle(const BmpRequest& request) override;
  void releaseHandle(BmpHandle* handle) override;
  BmpFloatBuf* getTileBuffer(BmpHandle* handle, Vector2& uv, BmpEvalContext* context) override;
  BmpFloatBuf* getBuffer(BmpHandle* handle) override;
  void refreshAllBuffers() override;
  void unloadAllBitmaps(int32_t deleteHandles) override;
  ErrorCode loadBitmap(BmpHandle* handle, kelo::ResourceManager* resources, ThreadManager* threads,
                       const AttributeNameContext* attributes, BmpLog* log) override;
  void unloadBitmap(BmpHandle* handle) override;
  void setInterpolation(BmpHandle* handle, int32_t value) override;
  int32_t getHandleFlags(const BmpHandle* handle) const override;
  void setAbortOnMissingAsset(int32_t value) override { abortOnMissingAsset_.store(value); }
  int32_t getAbortOnMissingAsset() const override { return abortOnMissingAsset_.load(); }
  void refreshBuffer(BmpHandle* handle) override;
  void refreshAllHandles() override;
  int32_t addListener(BmpManagerListener* listener) override;
  void removeListener(BmpManagerListener* listener) override;
  void setFilterSettings(BmpHandle* handle, int32_t filterType, const EWAParams& params) override;
  bool unloadIfUnreferenced(BmpHandle* handle) override;
  int32_t resolveFrameNumber(char* name, int32_t size, int32_t frame) override;
  void setMipOption(int32_t value) override { mipOption_.store(value); }
  int32_t getMipOption() const override { return mipOption_.load(); }
  TransferFunction* getTransferFunction(const TransferFunction::Description& description) override;
  void releaseTransferFunction(TransferFunction* transfer) override;
  BmpHandle* getSharedHandle(const BmpHandle* handle) const override;

  // Under the table lock: the first other handle of equal settings whose
  // file carries `hash`, with one more reference; else none, and the hash
  // is kept as this handle's.
  BufferInfo* findSharedHandle(BufferInfo& handle, const std::string& hash);
  // The hash is read by other handles' searches, under the table lock.
  void forgetContentHash(BufferInfo& handle);
  const std::vector<BmpManagerListener*>& listeners() const { return listeners_; }
  BmpPathResolver* pathResolver() const { return resolver_; }
  // Where the tiled buffers of this manager take their tiles' memory.
  DefaultTilePool& tilePool() { return tilePool_; }
  std::string sceneBasePath() const;

 private:
  class SceneBasePath;
  class LockBufferAccess;
  class AddRef;

  // Every handle, each kept alive for the caller while it works on it.
  std::vector<std::shared_ptr<BufferInfo>> snapshot() const;

  // Outlives every buffer of the table.
  DefaultTilePool tilePool_;
  StringHashMap<std::shared_ptr<BufferInfo>> table_;
  mutable win32::CriticalSection tableLock_{2000};
  const int32_t keepUnreferenced_;
  BmpPathResolver* const resolver_;
  std::atomic<int32_t> abortOnMissingAsset_{0};
  std::vector<BmpManagerListener*> listeners_;
  std::atomic<int32_t> mipOption_{0};
  struct SharedTransfer {
    std::unique_ptr<TransferFunction> transfer;
    TransferFunction::Description description;
    int32_t references = 0;
  };
  std::vector<SharedTransfer> transfers_;
  mutable win32::CriticalSection transferLock_{2000};
  CharString sceneBasePath_;
  mutable win32::CriticalSection sceneBaseLock_;
  std::unique_ptr<SceneBasePath> sceneBaseInterface_;
  std::unique_ptr<LockBufferAccess> lockAccessInterface_;
  std::unique_ptr<AddRef> addRefInterface_;
};

}  // namespace KUtils
