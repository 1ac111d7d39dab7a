/*
 * Carries one bitmap handle through its life: resolving its name, creating and loading a buffer,
 * sharing pixels with a handle whose file has the same content hash, and unloading. load runs
 * under the handle's lock and marks the handle as loaded at the end, whatever the outcome. The
 * pixels are owned by a shared pointer in held_, while buffer is a plain view of them. Locks of
 * two handles are not nested: waiting for a source uses a separate flag, and references go back to
 * the manager after the handle's own lock is released.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "default_bmp_manager.h"
#include "kelo/valloc.h"
#include "kutils/bitmgr/sat_bmp_float_buf.h"
#include "kutils/files/file_utils.h"
#include "kutils/errors/image_error.h"
#include "kutils/bitmgr/multi_buffer.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/klimg_bmp_buffer.h"
#include "kutils/mipmap/bitmap_buffer_factory.h"
#include "kutils/mipmap/mip_map_bmp_float_buf.h"

namespace KUtils {

namespace {

const char* text(const CharString& s) { return s.ptr() ? s.ptr() : ""; }

// The transfer a file name asks for by one of its substrings, or -1.
int32_t transferByName(const char* name) {
  std::string lower(name);
  // The cast matters because tolower is undefined for negative values, which a plain char may hold
  // for non-ASCII bytes.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The first match wins, so the order counts: "wood_LIN_sRGB.exr" contains "_srgb" too and would
  // come out as sRGB if "_lin_srgb" did not stand before it.
  static constexpr std::pair<const char*, int32_t> kSubstrings[] = {
      {"_lin_srgb", TransferFunction::kNone},
      {"_lin_ap1", TransferFunction::kNone},
      {"_srgb", TransferFunction::kSRGB},
      {"_raw", TransferFunction::kNone},
  };
  for (const auto& [substring, type] : kSubstrings) {
    if (lower.find(substring) != std::string::npos) return type;
  }
  return -1;
}

// The buffer of a multi-file handle; mip-mapped tiles get the handle's
// filter settings.
BmpFloatBuf* newMultiBuffer(int32_t kind, const BufferInfo& info, kelo::ResourceManager* resources,
                            ThreadManager* threads, const AttributeNameContext* attributes, DefaultBmpManager& owner,
                            void* userData) {
  auto* multi = new DefMultiBuffer(kind, resources, threads, attributes, text(info.resolvedName), owner, userData,
                                   TransferFunction::Description{info.transferType, info.gamma});
  if (kind == DefMultiBuffer::kMipMapTiles || kind == DefMultiBuffer::kMipMapTilesWithMipOption) {
    multi->forwardInterpolation(info.interpolation);
    multi->forwardFilterSettings(info.filterType, info.ewaParams);
  }
  return multi;
}

}  // namespace

// unload calls into the manager the handle was loaded with, so a loaded handle must go before that
// manager does.
BufferInfo::~BufferInfo() { unload(); }

// Requests with equal keys get the same handle. The settings are appended as text, as in
// "a.png_f0_i1_d0_m0_cs3_g1.000000". Filter settings, reader texts and user data take no part, so
// a later request that differs just in those receives the handle as the first one set it up.
std::string BufferInfo::keyOf(const char* fileName, int32_t bufferType, int32_t interpolation, int32_t loadOption,
                              int32_t mayaCompatible, int32_t transferType, float gamma) {
  // Large enough for the extremes: five integers of up to 11 characters, a float of up to 47 and
  // 13 fixed characters make 115.
  char settings[160];
  std::snprintf(settings, sizeof settings, "_f%i_i%i_d%i_m%i_cs%i_g%f", bufferType, interpolation, loadOption,
                mayaCompatible, transferType, static_cast<double>(gamma));
  // The whole name takes part: two long names never share a key by being
  // cut at the same length.
  return std::string(fileName) + settings;
}

std::string BufferInfo::key() const {
  // Built from the requested name, because refresh rewrites resolvedName and the table entry was
  // stored under the request.
  return keyOf(text(requestedName), bufferType, interpolation, loadOption, mayaCompatible, transferType, gamma);
}

ErrorCode BufferInfo::load(kelo::ResourceManager* resources, ThreadManager* threads,
                           const AttributeNameContext* attributes, BmpLog* log, DefaultBmpManager* owner) {
  // Fast path without the lock; loadLocked tests again once it has the lock, since another thread
  // may have finished meanwhile.
  if (loadState.load(std::memory_order_acquire) == 1) return {};
  BufferInfo* release = nullptr;
  const ErrorCode error = loadLocked(resources, threads, attributes, log, owner, release);
  // Releasing can unload the other handle, which takes that handle's lock, so it waits until this
  // handle's lock is free.
  if (release) owner->releaseHandle(release);
  return error;
}

void BufferInfo::awaitLoad() const {
  // wait may return while a newer load has set the flag again, so the value is read anew until it
  // is 0.
  for (int32_t v = loading_.load(std::memory_order_acquire); v != 0; v = loading_.load(std::memory_order_acquire)) {
    loading_.wait(v, std::memory_order_acquire);
  }
}

// Uses its own small mutex rather than the handle's lock, so another handle can take a share of
// the pixels without that lock. Buffer and name are read together and belong to the same load.
std::shared_ptr<BmpFloatBuf> BufferInfo::heldBuffer(std::string* name) const {
  const std::lock_guard<std::mutex> guard(heldGuard_);
  if (name) *name = heldName_;
  return held_;
}

void BufferInfo::setHeld(std::shared_ptr<BmpFloatBuf> held, std::string name) {
  const std::lock_guard<std::mutex> guard(heldGuard_);
  held_ = std::move(held);
  heldName_ = std::move(name);
}

// Does the work of load. A failure also ends with loadState at 1: the error is returned and logged
// once, and further calls return no error until an unload or refresh resets the state.
ErrorCode BufferInfo::loadLocked(kelo::ResourceManager* resources, ThreadManager* threads,
                                 const AttributeNameContext* attributes, BmpLog* log, DefaultBmpManager* owner,
                                 BufferInfo*& release) {
  const std::lock_guard<win32::CriticalSection> guard(lock);
  if (loadState.load(std::memory_order_acquire) == 1) return {};
  // Marks the load as under way until the handle's buffer is published.
  struct Loading {
    explicit Loading(std::atomic<int32_t>& f) : flag(f) { flag.store(1, std::memory_order_release); }
    // Runs on every way out, the early return on abort included; without it a thread in awaitLoad
    // would sleep on.
    ~Loading() {
      flag.store(0, std::memory_order_release);
      flag.notify_all();
    }
    std::atomic<int32_t>& flag;
  } loading(loading_);
  const VallocTagScope tag(1);
  // An aborted render counts as loaded with no new buffer and no error, so the file is not tried
  // over and over.
  if (log && log->isAborted()) {
    loadState.store(1, std::memory_order_release);
    return {};
  }
  manager = owner;
  ErrorCode error;
  bool creationFailed = false;
  if (!buffer) {
    tagFlags = expandFileNameTags(text(resolvedName), nullptr, nullptr);
    for (BmpManagerListener* listener : owner->listeners()) {
      // The first listener that accepts the name decides and ends the search. If it makes no
      // buffer, createBuffer below still gets its turn.
      if (!listener->accepts(text(resolvedName), userData)) continue;
      if (tagFlags == 0) {
        // refresh takes the handle's lock again on the same thread, so the lock has to be
        // recursive. The 0 keeps it from unloading the handle in the middle of its load.
        refresh(owner, log, 0);
        buffer = listener->createBuffer(text(resolvedName), userData, resources, threads, log);
      } else {
        buffer = newMultiBuffer(DefMultiBuffer::kListenerTiles, *this, resources, threads, attributes, *owner, userData);
      }
      listenerMade = buffer != nullptr;
      break;
    }
    if (!buffer) {
      buffer = createBuffer(resources, threads, attributes, log, owner, error, release);
      creationFailed = error.head() != nullptr;
    }
  }
  // A shared buffer was already loaded and prepared by its source, and other handles may be
  // reading it, so none of these steps may touch it.
  if (buffer && !sharedFrom) {
    error = buffer->load(text(resolvedName), readerText1.ptr(), readerText2.ptr(), log, loadOption);
    if (!error) {
      // Only Maya-compatible handles without reader texts get their alpha from luminance. optimize
      // is told beforehand because the smaller buffer has to suit that step.
      const int32_t mayaAlpha = mayaCompatible && !readerText1.ptr() && !readerText2.ptr() ? 1 : 0;
      if (BmpFloatBuf* smaller = buffer->optimize(mayaAlpha)) {
        char newName[50], oldName[50];
        if (log) {
          log->info("Optimized bitmap buffer for file \"%s\": %s from %s", text(resolvedName),
                    smaller->getName(newName, sizeof newName), buffer->getName(oldName, sizeof oldName));
        }
        // A newly made buffer has no owner until setHeld below, so the replaced one is freed and
        // deleted by hand.
        buffer->freeMem();
        delete buffer;
        buffer = smaller;
      }
      if (mayaAlpha) buffer->alphaFromLuminance();
      buffer->prepareFiltering(bufferType > 0 || forceFiltering ? 1 : 0);
    }
  }
  if (buffer && !sharedFrom && !heldBuffer(nullptr)) {
    // The buffer's transfer goes with it: a sharer may keep both after this
    // handle has unloaded.
    TransferFunction* transfer = std::exchange(transferFunction, nullptr);
    setHeld(std::shared_ptr<BmpFloatBuf>(buffer,
                                         [owner, transfer](BmpFloatBuf* b) {
                                           // The buffer still points at its transfer function, so
                                           // the transfer is given back after the buffer is gone.
                                           b->freeMem();
                                           delete b;
                                           owner->releaseTransferFunction(transfer);
                                         }),
            text(resolvedName));
  }
  // Covers a factory or listener that returned null without giving a reason.
  if (!buffer && !error) error = ErrorCode("BufferInfo::load", 1, "cannot open file");
  if (log) {
    this->log = log;
    if (error) {
      char message[512];
      formatImageError(error, message, sizeof message);
      // quietMissing softens only a failure to create the buffer, such as a missing file. A file
      // that exists but fails to load is still a warning.
      if (quietMissing && creationFailed) {
        log->info("Bitmap file \"%s\" failed to load: %s", text(resolvedName), message);
      } else {
        log->warning("Bitmap file \"%s\" failed to load: %s", text(resolvedName), message);
      }
    } else if (!listenerMade) {
      const int32_t level = quietMissing ? 30000 : 20000;
      if (sharedFrom) {
        log->logLevel(level, "Bitmap file \"%s\" references \"%s\".", text(resolvedName), sharedName.c_str());
      } else {
        log->logLevel(level, "Bitmap file \"%s\" loaded.", text(resolvedName));
      }
    }
  }
  // Set last, with release order, so a thread that sees 1 in the fast path of load also sees the
  // finished buffer.
  loadState.store(1, std::memory_order_release);
  return error;
}

// Chooses the buffer for a handle no listener served: a set of files for a tagged name, the pixels
// of another handle with equal content, or a new buffer. Null with an error means the file is
// missing. A source that turned out empty is returned through release for the caller to give back.
BmpFloatBuf* BufferInfo::createBuffer(kelo::ResourceManager* resources, ThreadManager* threads,
                                      const AttributeNameContext* attributes, BmpLog* log, DefaultBmpManager* owner,
                                      ErrorCode& error, BufferInfo*& release) {
  if (tagFlags != 0) {
    // Types 0 and -1 give plain mip-mapped tiles, 2 and 3 their own sets, and any other value,
    // such as 1, tiles with the mip option. The name still contains tags here, so no file check is
    // possible yet.
    const int32_t kind = bufferType == 0 || bufferType == -1 ? DefMultiBuffer::kMipMapTiles
                         : bufferType == 2                  ? DefMultiBuffer::kSummedAreaSet
                         : bufferType == 3                  ? DefMultiBuffer::kKLImgSet
                                                            : DefMultiBuffer::kMipMapTilesWithMipOption;
    return newMultiBuffer(kind, *this, resources, threads, attributes, *owner, nullptr);
  }
  refresh(owner, log, 0);
  if (!pathExists(text(resolvedName))) {
    // Read right after the failed check, before another call can overwrite errno; a zero becomes
    // ENOENT so the error always has a code.
    const int code = errno != 0 ? errno : ENOENT;
    const char* message = std::strerror(code);
    error = ErrorCode("BufferInfo::createBuffer", code, "%s", message && *message ? message : "file does not exist");
    return nullptr;
  }
  // Room for 40 characters of hash and the terminator.
  char hash[41] = {};
  if (readImageFileHash(text(resolvedName), hash, sizeof hash) > 0 && hash[0]) {
    // A source found here comes with a reference added. It is either kept in sharedFrom until
    // unload or handed to release, so it is given back once.
    if (BufferInfo* other = owner->findSharedHandle(*this, hash)) {
      // The other handle registered the hash in a load of its own, under way
      // or done, in which it found no source: it waits for no handle, so
      // waiting for its load (without its lock) cannot close a cycle.
      other->awaitLoad();
      std::string name;
      if (std::shared_ptr<BmpFloatBuf> shared = other->heldBuffer(&name)) {
        sharedFrom = other;
        sharedName = std::move(name);
        // The plain pointer stays valid because held_ keeps a share of the pixels, even if the
        // source unloads first.
        BmpFloatBuf* view = shared.get();
        setHeld(std::move(shared), sharedName);
        return view;
      }
      // The other file gave no pixels: this handle loads its own rather than
      // reference an empty buffer.
      release = other;
    }
  }
  if (bufferType == 2 || bufferType == 3) {
    BmpFloatBuf* made = bufferType == 2 ? newSATBmpFloatBuf(text(resolvedName), nullptr)
                                        : createKLImgBmpBuffer(resources, threads, true);
    if (made) chooseTransfer(*made, log, owner);
    return made;
  }
  BitmapBufferParams params;
  params.resourceManager = resources;
  params.threadManager = threads;
  params.tileMemoryPool = &owner->tilePool();
  params.mayaVariant = mayaCompatible;
  // Types 0 and below pass 0 here; the others take the manager's mip option.
  params.maxResolution = bufferType <= 0 ? 0 : owner->getMipOption();
  // The factory writes to the renderer core's log when the request's log is it.
  if (const auto* core = dynamic_cast<const MessageLogBmpLog*>(log)) params.log = &core->messageLog();
  BmpFloatBuf* made = createBitmapBuffer(text(resolvedName), params).release();
  if (!made) return nullptr;
  if (auto* mip = dynamic_cast<MipMapBmpFloatBuf*>(made)) {
    // The names cross over: the buffer's filter type is the handle's interpolation, and its
    // footprint filter is the handle's filterType.
    mip->setFilterType(interpolation);
    mip->setFootprintFilter(filterType);
    mip->setFilterParams(ewaParams);
  }
  chooseTransfer(*made, log, owner);
  return made;
}

// Gives the buffer a transfer function counted by the manager. Type 3 means automatic: the file
// format proposes sRGB or none, and a substring of the name overrules it, so an sRGB-flagged
// buffer for "rough_raw.png" gets none.
void BufferInfo::chooseTransfer(BmpFloatBuf& target, BmpLog* log, DefaultBmpManager* owner) {
  if (transferFunction) {
    owner->releaseTransferFunction(transferFunction);
    transferFunction = nullptr;
  }
  TransferFunction::Description description{transferType, gamma};
  if (transferType == 3) {
    description.type = (target.getFlags() & BmpFloatBuf::kFlagSRGBDefault) ? TransferFunction::kSRGB
                                                                           : TransferFunction::kNone;
    const int32_t byName = *text(resolvedName) ? transferByName(text(resolvedName)) : -1;
    if (byName >= 0) description.type = byName;
    if (log) {
      log->info("Auto transfer function for file \"%s\" resolved to %s %s", text(resolvedName),
                description.type == TransferFunction::kSRGB ? "sRGB" : "raw",
                byName >= 0 ? "based on file name substring" : "based on file format");
    }
  }
  transferFunction = owner->getTransferFunction(description);
  target.setTransferFunction(transferFunction);
}

int BufferInfo::refresh(DefaultBmpManager* owner, BmpLog* log, int32_t unloadIfChanged) {
  int found = 0;
  bool changed = false;
  {
    const std::lock_guard<win32::CriticalSection> guard(lock);
    BmpPathResolver* resolver = owner->pathResolver();
    // With a resolver each refresh starts again from the requested name, so its answer may change
    // between calls. Without one, the name resolved last time is the starting point.
    if (resolver) resolvedName = requestedName;
    const std::string base = owner->sceneBasePath();
    found = resolveFilePath(resolvedName, log, base.c_str(), resolver);
    if (resolver) {
      found = found ? resolver->confirmFound(resolvedName, this)
                    : resolver->resolveMissing(resolvedName, 0, unloadIfChanged, this);
    }
    if (!found && owner->getAbortOnMissingAsset() && log) {
      log->error("Missing asset \"%s\"; aborting render", text(resolvedName));
      log->abort(1);
    }
    const int64_t time = getFileModificationTime(text(resolvedName));
    const int64_t size = getFileSize(text(resolvedName));
    // The new stamps are stored even when nothing is unloaded, so the refresh done during a load
    // sets the baseline for later ones.
    changed = time != fileTime || size != fileSize;
    fileTime = time;
    fileSize = size;
  }
  // Outside the lock: unloading a sharer gives its source a reference back.
  if (unloadIfChanged && changed) unload();
  return found;
}

void BufferInfo::unload() {
  BufferInfo* source = nullptr;
  DefaultBmpManager* sourceOwner = nullptr;
  std::shared_ptr<BmpFloatBuf> dropped;
  {
    const std::lock_guard<win32::CriticalSection> guard(lock);
    // This extra share outlives the locked block, so if it is the last one, the deleter runs at
    // the end of the function with no lock held.
    dropped = heldBuffer(nullptr);
    setHeld(nullptr, {});
    // A sharer has no content hash to forget: findSharedHandle registers one only when it finds no
    // source.
    if (sharedFrom) {
      source = std::exchange(sharedFrom, nullptr);
      sourceOwner = std::exchange(manager, nullptr);
      buffer = nullptr;
      if (sourceOwner && log) {
        log->info("Bitmap file \"%s\" unreferenced by \"%s\".", sharedName.c_str(), text(resolvedName));
      }
    } else if (buffer) {
      buffer = nullptr;
      // Done before the handle counts as unloaded, so that no further handle picks it as a source.
      // It takes the table lock inside the handle's lock, which is why releaseHandle drops the
      // table lock before it unloads.
      if (manager) manager->forgetContentHash(*this);
      if (transferFunction && manager) manager->releaseTransferFunction(transferFunction);
      transferFunction = nullptr;
      if (log) log->info("Bitmap file \"%s\" unloaded.", text(resolvedName));
      manager = nullptr;
    }
  }
  loadState.store(0, std::memory_order_release);
  // Neither lock is held here: the source may unload in turn, and the pixels
  // go (with their transfer) when no other handle shares them.
  if (sourceOwner) sourceOwner->releaseHandle(source);
}

}  // namespace KUtils
