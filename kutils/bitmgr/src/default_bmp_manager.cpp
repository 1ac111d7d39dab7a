/*
 * Keeps the table of bitmap handles and the shared transfer functions. A request yields a counted
 * handle, loadBitmap fills it, getBuffer or getTileBuffer reads it, and releaseHandle gives it
 * back; equal requests share one handle. tableLock_ guards the table, the reference counts and the
 * content hashes, each handle's lock guards its settings and buffer, and transferLock_ guards the
 * transfer list. Work that may unload a handle or reach the handles of its tiles is done after
 * these locks are released, often on a copied shared pointer.
 */
#include "default_bmp_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kutils/bitmgr/multi_buffer.h"
#include "kutils/mipmap/mip_map_bmp_float_buf.h"

namespace KUtils {

// Lets other code set and read the scene's base folder. Both directions copy the string under the
// lock, so a reader never holds text that a writer replaces.
class DefaultBmpManager::SceneBasePath final : public SceneBasePathInterface {
 public:
  explicit SceneBasePath(DefaultBmpManager& owner) : owner_(owner) {}
  PluginBase* getOwner() const override { return &owner_; }
  void setSceneBasePath(const CharString& path) override {
    const std::lock_guard<win32::CriticalSection> guard(owner_.sceneBaseLock_);
    owner_.sceneBasePath_ = path;
  }
  CharString getSceneBasePath() const override {
    const std::lock_guard<win32::CriticalSection> guard(owner_.sceneBaseLock_);
    return owner_.sceneBasePath_;
  }

 private:
  DefaultBmpManager& owner_;
};

class DefaultBmpManager::LockBufferAccess final : public BmpManagerLockBufferAccess {
 public:
  explicit LockBufferAccess(DefaultBmpManager& owner) : owner_(owner) {}
  PluginBase* getOwner() const override { return &owner_; }
  // True after a failed or aborted load as well, since those also set loadState; whether there are
  // pixels is told by the buffer.
  bool isLoaded(const BmpHandle* handle) const override { return handle && handle->loadState.load() != 0; }
  win32::CriticalSection* getBufferLock(BmpHandle* handle) const override { return handle ? &handle->lock : nullptr; }

 private:
  DefaultBmpManager& owner_;
};

// Adds a reference to a handle the caller already has. The count shares the table lock with
// releaseHandle, and each addRef needs a releaseHandle of its own.
class DefaultBmpManager::AddRef final : public BmpManagerAddRefToHandle {
 public:
  explicit AddRef(DefaultBmpManager& owner) : owner_(owner) {}
  PluginBase* getOwner() const override { return &owner_; }
  void addRef(BmpHandle* handle) override {
    if (!handle) return;
    const std::lock_guard<win32::CriticalSection> guard(owner_.tableLock_);
    ++handle->refCount;
  }

 private:
  DefaultBmpManager& owner_;
};

BmpManager* newDefaultBmpManager(BmpLog* log, int32_t keepUnreferenced, BmpPathResolver* resolver) {
  return new DefaultBmpManager(log, keepUnreferenced, resolver);
}

DefaultBmpManager::DefaultBmpManager(BmpLog* log, int32_t keepUnreferenced, BmpPathResolver* resolver)
    : keepUnreferenced_(keepUnreferenced),
      resolver_(resolver),
      sceneBaseInterface_(std::make_unique<SceneBasePath>(*this)),
      lockAccessInterface_(std::make_unique<LockBufferAccess>(*this)),
      addRefInterface_(std::make_unique<AddRef>(*this)) {
  if (!log) return;
  // Reported only: the manager puts no limit on open files.
  if (const char* maxOpen = std::getenv("KELO_MAX_OPEN_FILES")) {
    log->debug("Bitmap manager created, KELO_MAX_OPEN_FILES=%s", maxOpen);
  } else {
    log->debug("Bitmap manager created.");
  }
}

// The handles are unloaded while the manager's members still exist, because unloading calls back
// for transfer functions, content hashes and source references.
DefaultBmpManager::~DefaultBmpManager() { unloadAllBitmaps(1); }

PluginInterface* DefaultBmpManager::getInterface(uint64_t id) const {
  switch (id) {
    case SceneBasePathInterface::kId: return sceneBaseInterface_.get();
    case BmpManagerLockBufferAccess::kId: return lockAccessInterface_.get();
    case BmpManagerAddRefToHandle::kId: return addRefInterface_.get();
    default: return PluginBase::getInterface(id);
  }
}

std::string DefaultBmpManager::sceneBasePath() const {
  const std::lock_guard<win32::CriticalSection> guard(sceneBaseLock_);
  return sceneBasePath_.ptr() ? sceneBasePath_.ptr() : "";
}

// Copies the shared pointers, so the handles stay alive while the caller works through them
// without the table lock. Buckets without a key are empty and skipped.
std::vector<std::shared_ptr<BufferInfo>> DefaultBmpManager::snapshot() const {
  std::vector<std::shared_ptr<BufferInfo>> all;
  const std::lock_guard<win32::CriticalSection> guard(tableLock_);
  for (uint32_t i = 0; i < table_.bucketCount(); ++i) {
    auto slot = StringHashMap<std::shared_ptr<BufferInfo>>::ConstIterator(&table_, i);
    if (slot.key()) all.push_back(slot.value());
  }
  return all;
}

// Finds or creates the handle for a request and counts one reference, which the caller gives back
// with releaseHandle. Nothing is loaded or looked up on disk here.
BmpHandle* DefaultBmpManager::getBitmapHandle(const BmpRequest& request) {
  if (!request.fileName) return nullptr;
  // Fields are read only if the request's version has them: filter settings from 2, quietMissing
  // from 3, transfer and gamma from 4. A version 3 request is therefore keyed and stored with type
  // 0 and gamma 1.
  const int32_t transferType = request.version > 3 ? request.transferType : 0;
  const float gamma = request.version > 3 ? request.gamma : 1.0f;
  const std::string key = BufferInfo::keyOf(request.fileName, request.bufferType, request.interpolation,
                                            request.loadOption, request.mayaCompatible, transferType, gamma);
  const std::lock_guard<win32::CriticalSection> guard(tableLock_);
  auto found = table_.find(key.c_str());
  if (found != table_.end()) {
    ++found.value()->refCount;
    return found.value().get();
  }
  auto info = std::make_shared<BufferInfo>();
  info->requestedName.assign(request.fileName);
  info->resolvedName.assign(request.fileName);
  info->bufferType = request.bufferType;
  info->interpolation = request.interpolation;
  if (request.version > 1) {
    info->filterType = request.filterType;
    info->ewaParams = request.ewaParams;
  }
  if (request.version > 2) info->quietMissing = request.quietMissing;
  info->transferType = transferType;
  info->gamma = gamma;
  if (request.readerText1) info->readerText1.assign(request.readerText1);
  if (request.readerText2) info->readerText2.assign(request.readerText2);
  info->loadOption = request.loadOption;
  info->mayaCompatible = request.mayaCompatible;
  info->userData = request.userData;
  info->refCount = 1;
  // The table owns the handle; the caller gets a plain pointer that its reference keeps valid.
  return table_.insert(key.c_str(), std::move(info)).value().get();
}

// Takes one reference back, and acts only when the count reaches 0. Without keepUnreferenced_ the
// handle is unloaded; one with user data also leaves the table, while one without stays there
// empty for the next equal request. With keepUnreferenced_ a single-file handle is refreshed, so
// it loses its pixels only if its file has changed, and a multi-file handle is left as it is.
void DefaultBmpManager::releaseHandle(BmpHandle* handle) {
  if (!handle) return;
  auto* info = static_cast<BufferInfo*>(handle);
  std::shared_ptr<BufferInfo> dropped;
  bool unload = false, refresh = false;
  {
    const std::lock_guard<win32::CriticalSection> guard(tableLock_);
    if (--info->refCount != 0) return;
    if (!keepUnreferenced_) {
      unload = true;
      if (info->userData) {
        // Removed now, so that no request finds it while it unloads.
        const std::string key = info->key();
        auto found = table_.find(key.c_str());
        // Erasing the entry could otherwise destroy the handle right here under the table lock,
        // and info is still needed below.
        if (found != table_.end()) dropped = found.value();
        table_.erase(key.c_str());
      }
    } else if (info->tagFlags == 0) {
      refresh = true;
    }
  }
  if (unload) {
    info->unload();
  } else if (refresh) {
    refreshBuffer(info);
  }
  // `dropped`, when set, holds the last reference: the handle goes with it.
}

// For a multi-file handle the tile is chosen from uv and the context; without a context the
// multi-file buffer itself is returned. No lock is taken, so the caller must keep the handle
// loaded while it uses the result.
BmpFloatBuf* DefaultBmpManager::getTileBuffer(BmpHandle* handle, Vector2& uv, BmpEvalContext* context) {
  if (!handle || !handle->buffer) return nullptr;
  if (handle->tagFlags != 0 && context) {
    if (const auto* multi = dynamic_cast<const DefMultiBuffer*>(handle->buffer)) return multi->chooseTile(&uv, context);
  }
  return handle->buffer;
}

BmpFloatBuf* DefaultBmpManager::getBuffer(BmpHandle* handle) { return handle ? handle->buffer : nullptr; }

void DefaultBmpManager::refreshAllHandles() {
  for (const auto& handle : snapshot()) refreshBuffer(handle.get());
}

// Two passes are needed. If A shares the pixels of B and only B's file changed, the first pass
// unloads B but leaves A, whose own file is the same. The second pass sees that A's source is no
// longer loaded and unloads A, so its next load searches afresh.
void DefaultBmpManager::refreshAllBuffers() {
  const auto all = snapshot();
  for (const auto& handle : all) refreshBuffer(handle.get());
  // A handle whose shared source went away with its file gives up its copy.
  for (const auto& handle : all) {
    bool sourceGone = false;
    {
      const std::lock_guard<win32::CriticalSection> guard(handle->lock);
      // The sharer's reference keeps the source handle in being, so its state can be read through
      // the pointer while this lock is held.
      sourceGone = handle->sharedFrom && handle->sharedFrom->loadState.load() == 0;
    }
    if (sourceGone) handle->unload();
  }
}

void DefaultBmpManager::unloadAllBitmaps(int32_t deleteHandles) {
  const auto all = snapshot();
  for (const auto& handle : all) {
    handle->unload();
    handle->loadState.store(0);
  }
  if (deleteHandles) {
    const std::lock_guard<win32::CriticalSection> guard(tableLock_);
    // The snapshot still holds its handles, so they are destroyed when the function returns and
    // not under the table lock. Pointers callers got from getBitmapHandle are invalid afterwards.
    table_ = StringHashMap<std::shared_ptr<BufferInfo>>();
  }
}

ErrorCode DefaultBmpManager::loadBitmap(BmpHandle* handle, kelo::ResourceManager* resources, ThreadManager* threads,
                                        const AttributeNameContext* attributes, BmpLog* log) {
  if (!handle) return ErrorCode("DefaultBmpManager::loadBitmap", -1, "Invalid handle");
  return static_cast<BufferInfo*>(handle)->load(resources, threads, attributes, log, this);
}

void DefaultBmpManager::unloadBitmap(BmpHandle* handle) {
  if (handle) static_cast<BufferInfo*>(handle)->unload();
}

// Changes the setting for later loads and passes it to a buffer that already exists. An unchanged
// value returns early and spares the tiles the round trip.
void DefaultBmpManager::setInterpolation(BmpHandle* handle, int32_t value) {
  if (!handle) return;
  auto* info = static_cast<BufferInfo*>(handle);
  std::shared_ptr<BmpFloatBuf> multi;
  {
    const std::lock_guard<win32::CriticalSection> guard(info->lock);
    if (info->interpolation == value) return;
    info->interpolation = value;
    if (info->tagFlags != 0) {
      // The copied share keeps the multi-file buffer alive after the lock is released, even if
      // another thread unloads the handle.
      multi = info->heldBuffer(nullptr);
    } else if (auto* mip = dynamic_cast<MipMapBmpFloatBuf*>(info->buffer)) {
      mip->setFilterType(value);
    }
  }
  // The tiles' handles take their own locks: not under this one's.
  if (auto* tiles = dynamic_cast<DefMultiBuffer*>(multi.get())) tiles->forwardInterpolation(value);
}

int32_t DefaultBmpManager::getHandleFlags(const BmpHandle* handle) const { return handle ? handle->tagFlags : 0; }

// Brings a handle in line with the disk. A multi-file handle gives back its tiles, a single file
// is checked again and unloaded if its time or size differs, and a handle without a buffer is
// merely made loadable again.
void DefaultBmpManager::refreshBuffer(BmpHandle* handle) {
  if (!handle) return;
  auto* info = static_cast<BufferInfo*>(handle);
  BmpLog* log = nullptr;
  bool multiFile = false;
  std::shared_ptr<BmpFloatBuf> multi;
  {
    const std::lock_guard<win32::CriticalSection> guard(info->lock);
    multiFile = info->tagFlags != 0;
    if (multiFile) {
      multi = info->heldBuffer(nullptr);
    } else if (!info->buffer) {
      // The earlier load failed or was aborted. Resetting the state lets the next load try once
      // more, as the file may exist by now.
      info->loadState.store(0);
      return;
    } else {
      log = info->log;
    }
  }
  if (multiFile) {
    // The tiles are given back, not only forgotten, so that each can unload
    // when nothing else holds it; the next lookups ask for them again. Done
    // without this handle's lock, as handle locks never nest.
    if (multi) multi->freeMem();
    return;
  }
  // Unlocked: a changed file unloads the handle.
  info->refresh(this, log, 1);
}

// Returns 0 for a listener already in the list. The order matters, since a load asks the listeners
// in turn and stops at the first that accepts the name.
int32_t DefaultBmpManager::addListener(BmpManagerListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return 0;
  listeners_.push_back(listener);
  return 1;
}

// The last listener fills the gap, so the order can change: removing A from A, B, C leaves C, B.
// An unknown listener is ignored.
void DefaultBmpManager::removeListener(BmpManagerListener* listener) {
  auto found = std::find(listeners_.begin(), listeners_.end(), listener);
  if (found == listeners_.end()) return;
  *found = listeners_.back();
  listeners_.pop_back();
}

void DefaultBmpManager::setFilterSettings(BmpHandle* handle, int32_t filterType, const EWAParams& params) {
  if (!handle) return;
  auto* info = static_cast<BufferInfo*>(handle);
  std::shared_ptr<BmpFloatBuf> multi;
  {
    const std::lock_guard<win32::CriticalSection> guard(info->lock);
    const EWAParams& old = info->ewaParams;
    // Compares field by field, and equal settings end the call before any buffer or tile is
    // touched.
    if (info->filterType == filterType && old.footprintScale == params.footprintScale && old.alpha == params.alpha &&
        old.maxAnisotropy == params.maxAnisotropy && old.singleLevel == params.singleLevel) {
      return;
    }
    info->filterType = filterType;
    info->ewaParams = params;
    if (info->tagFlags != 0) {
      multi = info->heldBuffer(nullptr);
    } else if (auto* mip = dynamic_cast<MipMapBmpFloatBuf*>(info->buffer)) {
      mip->setFootprintFilter(filterType);
      mip->setFilterParams(params);
    }
  }
  // The tiles' handles take their own locks: not under this one's.
  if (auto* tiles = dynamic_cast<DefMultiBuffer*>(multi.get())) tiles->forwardFilterSettings(filterType, params);
}

// The caller is expected to hold one reference itself, so a count of 1 still means that nobody
// else uses the handle. The handle keeps its place and its count; only the pixels go.
bool DefaultBmpManager::unloadIfUnreferenced(BmpHandle* handle) {
  if (!handle) return false;
  {
    const std::lock_guard<win32::CriticalSection> guard(tableLock_);
    if (handle->refCount > 1) return false;
  }
  static_cast<BufferInfo*>(handle)->unload();
  return true;
}

int32_t DefaultBmpManager::resolveFrameNumber(char* name, int32_t size, int32_t frame) {
  if (!name || size <= 0) return 0;
  std::string text(name);
  const std::string base = sceneBasePath();
  // Qualified because the member of the same name hides the free function.
  const int32_t found = KUtils::resolveFrameNumber(text, frame, PathLookup{base.c_str(), resolver_});
  // Cuts the result to the caller's array and leaves room for the terminator, which copy does not
  // write: with size 8 at most 7 characters are kept. The text is written back after a failed
  // search too, then without its frame tag.
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  text.copy(name, n);
  name[n] = '\0';
  return found;
}

// Returns a shared transfer function with one more reference, or null when values pass unchanged:
// for type none, for a gamma within a millionth of 1, and for type 3, which chooseTransfer has to
// settle first. Each non-null result needs one releaseTransferFunction.
TransferFunction* DefaultBmpManager::getTransferFunction(const TransferFunction::Description& description) {
  const int32_t type = description.type;
  if (type == TransferFunction::kNone || type == 3) return nullptr;
  if (type == TransferFunction::kGamma && std::fabs(description.gamma - 1.0f) < 1e-6f) return nullptr;
  const std::lock_guard<win32::CriticalSection> guard(transferLock_);
  for (SharedTransfer& shared : transfers_) {
    // Gamma counts only for the gamma type, so two sRGB requests with gamma 1.0 and 2.2 share one
    // object.
    if (shared.description.type == type && (type != TransferFunction::kGamma || shared.description.gamma == description.gamma)) {
      ++shared.references;
      return shared.transfer.get();
    }
  }
  // Held by unique_ptr, so the address handed out stays the same when the list grows or entries
  // move within it.
  transfers_.push_back(SharedTransfer{std::make_unique<TransferFunction>(description, 1), description, 1});
  return transfers_.back().transfer.get();
}

void DefaultBmpManager::releaseTransferFunction(TransferFunction* transfer) {
  if (!transfer) return;
  const std::lock_guard<win32::CriticalSection> guard(transferLock_);
  auto found = std::find_if(transfers_.begin(), transfers_.end(),
                            [transfer](const SharedTransfer& s) { return s.transfer.get() == transfer; });
  // A pointer that is not in the list is ignored, and the object is destroyed only with its last
  // reference.
  if (found == transfers_.end() || --found->references > 0) return;
  *found = std::move(transfers_.back());
  transfers_.pop_back();
}

// Tells which handle the pixels came from, or null if they are the handle's own. No reference is
// added, so the result is valid only while the sharer keeps its source.
BmpHandle* DefaultBmpManager::getSharedHandle(const BmpHandle* handle) const {
  if (!handle) return nullptr;
  const std::lock_guard<win32::CriticalSection> guard(handle->lock);
  return static_cast<const BufferInfo*>(handle)->sharedFrom;
}

// Content hashes are guarded by the table lock, not the handle's, because a search reads the
// hashes of all handles.
void DefaultBmpManager::forgetContentHash(BufferInfo& handle) {
  const std::lock_guard<win32::CriticalSection> guard(tableLock_);
  handle.contentHash.clear();
}

// Looks for another handle whose file has the same content and, if there is none, registers this
// one under the hash. Both happen under one hold of the table lock, so when two handles load equal
// files at the same time, one registers and the other finds it. The source may still be loading
// then, which is why createBuffer waits for it.
BufferInfo* DefaultBmpManager::findSharedHandle(BufferInfo& handle, const std::string& hash) {
  if (hash.empty()) return nullptr;
  const std::lock_guard<win32::CriticalSection> guard(tableLock_);
  // A hash kept from an earlier load of this handle no longer stands for a
  // buffer: others must not take this handle for a source while it searches.
  handle.contentHash.clear();
  for (uint32_t i = 0; i < table_.bucketCount(); ++i) {
    auto slot = StringHashMap<std::shared_ptr<BufferInfo>>::Iterator(&table_, i);
    if (!slot.key()) continue;
    BufferInfo* other = slot.value().get();
    // Equal content is not enough: the buffer type, transfer and Maya setting must agree as well.
    // One picture asked for with buffer types 0 and 1 is held twice.
    if (other == &handle || other->bufferType != handle.bufferType || other->transferType != handle.transferType ||
        (handle.transferType == TransferFunction::kGamma && other->gamma != handle.gamma) ||
        other->mayaCompatible != handle.mayaCompatible || other->contentHash != hash) {
      continue;
    }
    // Counted before the lock is released, so the source cannot drop to zero references before the
    // sharer has taken it.
    ++other->refCount;
    return other;
  }
  handle.contentHash = hash.substr(0, 40);
  return nullptr;
}

}  // namespace KUtils
