#pragma once
// The bitmap manager's implementation and the state of one handle.
//
// Lock order: a handle's lock may be held while the table lock is taken
// (the shared-buffer search), never the other way round: what a walk of the
// table must do to handles (unload, refresh) is collected under the table
// lock and done after it is left. Handle locks never nest: a handle that
// shares another's buffer waits for that handle's load without its lock,
// reads the buffer under the other's leaf guard and gives its reference
// back only after leaving its own lock.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kutils/bitmgr/asset_paths.h"
#include "kutils/bitmgr/bmp_log.h"
#include "kutils/bitmgr/bmp_manager.h"
#include "kutils/bitmgr/path_resolver.h"
#include "kutils/bitmgr/tile_pool.h"
#include "kutils/containers/string_hash_map.h"

namespace KUtils {

class DefaultBmpManager;

class BufferInfo final : public BmpHandle, public PreTransferAssetCallback {
 public:
  BufferInfo() = default;
  ~BufferInfo() override;

  ErrorCode load(kelo::ResourceManager* resources, ThreadManager* threads, const AttributeNameContext* attributes,
                 BmpLog* log, DefaultBmpManager* manager);
  // Resolves the name again; with `unloadIfChanged` a file whose time or
  // size changed unloads the handle, which the caller must then not hold
  // locked. Non-zero when the file was found.
  int refresh(DefaultBmpManager* manager, BmpLog* log, int32_t unloadIfChanged);
  void unload() override;
  // Returns once no load of this handle is under way.
  void awaitLoad() const;
  // The buffer this handle holds (its own or a shared one) and its name.
  std::shared_ptr<BmpFloatBuf> heldBuffer(std::string* name) const;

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
  // The load under the handle's lock; a handle whose reference must be
  // given back once the lock is left goes to `release`.
  ErrorCode loadLocked(kelo::ResourceManager* resources, ThreadManager* threads, const AttributeNameContext* attributes,
                       BmpLog* log, DefaultBmpManager* manager, BufferInfo*& release);
  BmpFloatBuf* createBuffer(kelo::ResourceManager* resources, ThreadManager* threads,
                            const AttributeNameContext* attributes, BmpLog* log, DefaultBmpManager* manager,
                            ErrorCode& error, BufferInfo*& release);
  // The shared transfer of the handle's description for `target`.
  void chooseTransfer(BmpFloatBuf& target, BmpLog* log, DefaultBmpManager* manager);
  void setHeld(std::shared_ptr<BmpFloatBuf> held, std::string name);

  // Shared by the handles that share its pixels; the last one frees the
  // buffer and gives its transfer back. `buffer` is its plain view.
  std::shared_ptr<BmpFloatBuf> held_;
  std::string heldName_;
  // Guards held_ and heldName_ alone; no other lock is taken under it.
  mutable std::mutex heldGuard_;
  // Non-zero while a load runs; sharers wait on it.
  mutable std::atomic<int32_t> loading_{0};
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
