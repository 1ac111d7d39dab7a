#pragma once
// The bitmap manager: the registry of texture files. A request names a file
// and the settings that change its pixels; equal requests share one
// reference-counted handle, whose buffer is loaded on demand, shares the
// pixels of a file with the same content hash, takes a shared transfer
// function and is unloaded when its file changes or its last user goes.

#include <atomic>
#include <cstdint>

#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/bitmaps/transfer_function.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/mipmap/filter_settings.h"
#include "kutils/plugin_api/plugin_base.h"
#include "kutils/maths/vector2.h"
#include "win32/critical_section.h"

namespace kelo {
class ResourceManager;
}  // namespace kelo

namespace KUtils {

class AttributeNameContext;
class BmpLog;
class BmpPathResolver;
class ThreadManager;

// What a caller asks for; `version` says which trailing groups it filled.
struct BmpRequest {
  int32_t version = 1;
  const char* fileName = nullptr;
  // 0 or less: mip-mapped without the manager's mip option; 2 summed-area;
  // 3 klimg-backed; any other value: mip-mapped with the mip option.
  int32_t bufferType = 1;
  int32_t interpolation = 0;
  const char* readerText1 = nullptr;
  const char* readerText2 = nullptr;
  int32_t loadOption = 1;
  int32_t mayaCompatible = 0;
  int32_t reserved = 0;
  void* userData = nullptr;
  // Version 2.
  int32_t filterType = 0;
  EWAParams ewaParams;
  // Version 3: a missing file is reported as information, not a warning.
  int32_t quietMissing = 0;
  // Version 4: 0 none, 1 gamma, 2 sRGB, 3 by file name and format.
  int32_t transferType = 0;
  float gamma = 1.0f;
};

// Called by the path resolver before it replaces an asset on disk.
class PreTransferAssetCallback : public PluginBase {
 public:
  virtual void unload() = 0;
};

// What a caller holds. The manager owns it; it stays valid while the caller
// holds a reference.
class BmpHandle {
 public:
  BmpHandle() = default;
  BmpHandle(const BmpHandle&) = delete;
  BmpHandle& operator=(const BmpHandle&) = delete;
  virtual ~BmpHandle() = default;

  CharString resolvedName;
  CharString requestedName;
  BmpFloatBuf* buffer = nullptr;
  int32_t tagFlags = 0;
  int32_t refCount = 0;
  // 0: no load attempted since the last unload.
  std::atomic<int32_t> loadState{0};
  // Guards the buffer.
  mutable win32::CriticalSection lock;
};

// A provider of buffers for files a host component makes itself.
class BmpManagerListener {
 public:
  virtual bool accepts(const char* fileName, void* userData) = 0;
  // The manager owns the buffer.
  virtual BmpFloatBuf* createBuffer(const char* fileName, void* userData, kelo::ResourceManager* resources,
                                    ThreadManager* threads, BmpLog* log) = 0;

 protected:
  ~BmpManagerListener() = default;
};

class BmpManager : public PluginBase {
 public:
  virtual BmpHandle* getBitmapHandle(const BmpRequest& request) = 0;
  virtual void releaseHandle(BmpHandle* handle) = 0;
  virtual BmpFloatBuf* getTileBuffer(BmpHandle* handle, Vector2& uv, BmpEvalContext* context) = 0;
  virtual BmpFloatBuf* getBuffer(BmpHandle* handle) = 0;
  virtual void refreshAllBuffers() = 0;
  virtual void unloadAllBitmaps(int32_t deleteHandles) = 0;
  virtual ErrorCode loadBitmap(BmpHandle* handle, kelo::ResourceManager* resources, ThreadManager* threads,
                               const AttributeNameContext* attributes, BmpLog* log) = 0;
  virtual void unloadBitmap(BmpHandle* handle) = 0;
  virtual void setInterpolation(BmpHandle* handle, int32_t value) = 0;
  virtual int32_t getHandleFlags(const BmpHandle* handle) const = 0;
  virtual void setAbortOnMissingAsset(int32_t value) = 0;
  virtual int32_t getAbortOnMissingAsset() const = 0;
  virtual void refreshBuffer(BmpHandle* handle) = 0;
  virtual void refreshAllHandles() = 0;
  virtual int32_t addListener(BmpManagerListener* listener) = 0;
  virtual void removeListener(BmpManagerListener* listener) = 0;
  virtual void setFilterSettings(BmpHandle* handle, int32_t filterType, const EWAParams& params) = 0;
  virtual bool unloadIfUnreferenced(BmpHandle* handle) = 0;
  virtual int32_t resolveFrameNumber(char* name, int32_t size, int32_t frame) = 0;
  virtual void setMipOption(int32_t value) = 0;
  virtual int32_t getMipOption() const = 0;
  virtual TransferFunction* getTransferFunction(const TransferFunction::Description& description) = 0;
  virtual void releaseTransferFunction(TransferFunction* transfer) = 0;
  virtual BmpHandle* getSharedHandle(const BmpHandle* handle) const = 0;
};

class SceneBasePathInterface : public PluginInterface {
 public:
  static constexpr uint64_t kId = 2021062574;
  uint64_t getInterfaceID() const override { return kId; }
  const char* getInterfaceName() const override { return "EXT_SCENE_BASE_PATH_INTERFACE"; }
  virtual void setSceneBasePath(const CharString& path) = 0;
  virtual CharString getSceneBasePath() const = 0;
};

class BmpManagerLockBufferAccess : public PluginInterface {
 public:
  static constexpr uint64_t kId = 2023022318;
  uint64_t getInterfaceID() const override { return kId; }
  const char* getInterfaceName() const override { return "EXT_BMPMAN_LOCK_BUFFER_ACCESS"; }
  virtual bool isLoaded(const BmpHandle* handle) const = 0;
  virtual win32::CriticalSection* getBufferLock(BmpHandle* handle) const = 0;
};

class BmpManagerAddRefToHandle : public PluginInterface {
 public:
  static constexpr uint64_t kId = 2023070501;
  uint64_t getInterfaceID() const override { return kId; }
  const char* getInterfaceName() const override { return "LARGE_CONST(2023070501)"; }
  virtual void addRef(BmpHandle* handle) = 0;
};

// The manager; `keepUnreferenced` keeps handles loaded after their last
// release. Neither the log nor the resolver is owned.
BmpManager* newDefaultBmpManager(BmpLog* log, int32_t keepUnreferenced, BmpPathResolver* resolver);

}  // namespace KUtils
