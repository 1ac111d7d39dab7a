/*
 * Presents a whole set of image files, picked by tile cell, frame and attribute values, as one
 * buffer. load just keeps the name pattern; a lookup goes through chooseTile, which finds the
 * cell, and getTile, which searches the tile table and has createTile build and load a tile on its
 * first use. The table holds manager handles, one reference each, until freeMem gives them back.
 * Because tiles appear during const lookups on several threads, the table has a spin lock, which
 * is never held across a call to the manager.
 */
#include "kutils/bitmgr/multi_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kelo/valloc.h"
#include "kutils/bitmgr/asset_paths.h"
#include "kutils/bitmgr/bmp_log.h"
#include "kutils/errors/image_error.h"
#include "kutils/containers/lookup3.h"
#include "kutils/mipmap/mip_map_bmp_float_buf.h"

namespace KUtils {

namespace {

// Cells lie within ±2^20: far beyond any tile set, and small enough that
// the tile numbers made of them (1001 + u + 10v) never overflow.
constexpr float kCellLimit = 1048576.0f;

// The cell of a coordinate: its floor, within the limit (a NaN gives 0).
int32_t cellOf(float coordinate) {
  const float f = std::floor(coordinate);
  if (std::isnan(f)) return 0;
  // Clamping precedes the cast because converting an infinity or an out-of-range float to int32_t
  // is undefined. A coordinate of 2.3 gives cell 2, and -0.25 gives cell -1.
  return static_cast<int32_t>(std::clamp(f, -kCellLimit, kCellLimit));
}

float localOf(float coordinate, int32_t cell) {
  // For -0.25 in cell -1 this gives 0.75. The clamp holds coordinates beyond the cell limit inside
  // the tile, and rounding can give exactly 1 for a tiny negative coordinate.
  return std::clamp(coordinate - static_cast<float>(cell), 0.0f, 1.0f);
}

// What the lookups return when there is no tile to read.
const AColor kZero{};

}  // namespace

bool DefMultiBuffer::TileKey::operator==(const TileKey& other) const {
  // Equality and hash both read the raw bytes, so the key must have no padding, and members a
  // lookup does not set must have the same value in each key.
  return std::memcmp(this, &other, sizeof(TileKey)) == 0;
}

size_t DefMultiBuffer::TileKeyHash::operator()(const TileKey& key) const {
  // Stops the build when the key's size changes, as padding or a new member would make it do.
  static_assert(sizeof(TileKey) == 11 * sizeof(int32_t));
  return hashlittle(&key, sizeof key, 0);
}

// The tags are taken from this name, not from the one given to load. Members are initialised in
// the order of their declaration, so attributeTags_ has to be declared before tagFlags_, and
// tagFlags_ before tileKind_.
DefMultiBuffer::DefMultiBuffer(int32_t kind, kelo::ResourceManager* resources, ThreadManager* threads,
                               const AttributeNameContext* attributes, const char* name, BmpManager& manager,
                               void* userData, const TransferFunction::Description& transfer)
    : manager_(manager),
      kind_(kind),
      resources_(resources),
      threads_(threads),
      attributes_(attributes),
      constructorName_(name ? name : ""),
      tagFlags_(expandFileNameTags(name, &attributeTags_, attributes)),
      tileKind_(tagFlags_ & kTileKindMask),
      userData_(userData),
      transfer_(transfer) {}

// Releasing the tiles calls the manager, which therefore has to outlive this buffer.
DefMultiBuffer::~DefMultiBuffer() { freeMem(); }

template <class Visit>
void DefMultiBuffer::forEachTile(Visit&& visit) const {
  // The handles are copied under the lock and visited after it is left, since the visitors call
  // the manager. Null entries, which stand for tiles that could not be made, are passed over.
  std::vector<BmpHandle*> handles;
  {
    SpinReadHold hold(tileLock_);
    handles.reserve(tiles_.size());
    for (const auto& [key, handle] : tiles_) {
      if (handle) handles.push_back(handle);
    }
  }
  for (BmpHandle* handle : handles) visit(handle);
}

void DefMultiBuffer::freeMem() {
  std::unordered_map<TileKey, BmpHandle*, TileKeyHash> released;
  {
    SpinWriteHold hold(tileLock_);
    // The swap empties the table at once, so a lookup that follows builds its tiles anew while the
    // old references are given back outside the lock.
    released.swap(tiles_);
  }
  for (const auto& [key, handle] : released) manager_.releaseHandle(handle);
}

ErrorCode DefMultiBuffer::load(const char* fileName, const char*, const char*, BmpLog* log, int32_t loadOption) {
  loadOption_ = loadOption;
  // createTile uses this log whenever a tile is made later, so it must stay valid beyond this
  // call.
  log_ = log;
  const auto tagCount = static_cast<int32_t>(attributeTags_.size());
  if (tagCount <= kMaxAttributeTags) {
    patternName_ = fileName ? fileName : "";
    return {};
  }
  if (log) {
    log->error("Bitmap file \"%s\" has too many user attribute tags: %i, max=%i!", constructorName_.c_str(), tagCount,
               kMaxAttributeTags);
  }
  // An empty pattern makes chooseTile return null, so after this failure the lookups find no tile.
  patternName_.clear();
  return imageErrorToErrorCode(1);
}

// A set is described by a name pattern, so an image in memory is refused with an error.
ErrorCode DefMultiBuffer::loadFromMemory(const void*, int32_t, int32_t, int32_t) { return imageErrorToErrorCode(3); }

// For a tiled name the position comes from the context, and `uv` is just the output for the place
// within the tile: (2.3, 0.6) gives cell (2, 0) and about (0.3, 0.6). For other names `uv` stays
// as the caller set it and the cell is (0, 0).
BmpFloatBuf* DefMultiBuffer::chooseTile(Vector2* uv, BmpEvalContext* context) const {
  if (patternName_.empty()) return nullptr;
  int32_t cellU = 0, cellV = 0;
  if (context && tileKind_ != 0) {
    Vector2 at{};
    context->getUV(at, 0);
    cellU = cellOf(at.x);
    cellV = cellOf(at.y);
    if (uv) *uv = Vector2{localOf(at.x, cellU), localOf(at.y, cellV)};
  }
  return getTile(cellU, cellV, context);
}

BmpFloatBuf* DefMultiBuffer::getTile(int32_t cellU, int32_t cellV, BmpEvalContext* context) const {
  int32_t frame = 0;
  // Without a frame tag the frame stays 0 in the key, so all frames share one tile instead of
  // loading the same file again.
  if ((tagFlags_ & kTagFrameNumber) && context) context->getFrameNumber(frame);
  TileKey key;
  if (tileKind_ != 0) {
    key.cellU = cellU;
    key.cellV = cellV;
  }
  key.frame = frame;
  if (context) {
    if (attributes_) {
      // Tags beyond the key's room are left out; load refuses such names.
      const size_t n = std::min<size_t>(attributeTags_.size(), kMaxAttributeTags);
      for (size_t i = 0; i < n; ++i) key.attributes[i] = context->getAttributeValue(attributeTags_[i].id);
    } else if (!attributeTags_.empty()) {
      // Without an attribute context a single default value stands for all the tags.
      key.attributes[0] = context->getDefaultAttributeValue();
    }
  }
  BmpHandle* handle = nullptr;
  bool found = false;
  {
    SpinReadHold hold(tileLock_);
    const auto it = tiles_.find(key);
    if (it != tiles_.end()) {
      // A null handle counts as found: a tile that could not be made is not tried again until
      // freeMem empties the table.
      found = true;
      handle = it->second;
    }
  }
  if (!found) {
    BmpHandle* made = nullptr;
    {
      const VallocTagScope tag(2);
      // Made without the lock, because loading a file can take long and other threads would spin
      // meanwhile. Two threads may therefore build the same tile, which the insertion below
      // settles.
      made = createTile(key.cellU, key.cellV, context, frame);
    }
    bool stored = false;
    {
      SpinWriteHold hold(tileLock_);
      const auto [it, inserted] = tiles_.emplace(key, made);
      handle = it->second;
      stored = inserted;
    }
    // Another thread made the same tile meanwhile: the one stored stays and
    // this reference goes back.
    if (!stored && made) manager_.releaseHandle(made);
  }
  return handle ? manager_.getBuffer(handle) : nullptr;
}

BmpHandle* DefMultiBuffer::createTile(int32_t cellU, int32_t cellV, BmpEvalContext* context, int32_t frame) const {
  std::string name =
      expandTileFileName(patternName_.c_str(), attributeTags_, tagFlags_, cellU, cellV, context, nullptr, frame);
  // Checked before the copy below, which needs room for the terminating zero as well.
  bool fits = name.size() < kTileNameBytes;
  if (fits && (tagFlags_ & kTagFrameNumber)) {
    char resolved[kTileNameBytes];
    std::memcpy(resolved, name.c_str(), name.size() + 1);
    manager_.resolveFrameNumber(resolved, static_cast<int32_t>(sizeof resolved), frame);
    // A name that fills the room may have been cut.
    fits = std::strlen(resolved) + 1 < sizeof resolved;
    name = resolved;
  }
  if (!fits) {
    if (log_) {
      log_->warning("Bitmap file \"%s\": the file name of tile (%i, %i) at frame %i does not fit %i bytes",
                    patternName_.c_str(), cellU, cellV, frame, static_cast<int32_t>(kTileNameBytes));
    }
    // getTile stores this null under the key, so later lookups of the same tile neither try nor
    // warn again.
    return nullptr;
  }
  TileSettings settings;
  {
    const std::lock_guard<std::mutex> guard(settingsLock_);
    // Copied under the lock so that the filter type and its parameters belong together, and so
    // that the lock is free during the manager calls.
    settings = settings_;
  }
  BmpRequest request;
  request.version = 4;
  // Points into `name`, which must stay unchanged while the request is in use.
  request.fileName = name.c_str();
  // A summed-area or klimg set's tiles are buffers of its own kind (the
  // manager's buffer types 2 and 3); mip-mapped tiles are filtered when this
  // buffer is.
  request.bufferType = kind_ == kSummedAreaSet ? 2
                       : kind_ == kKLImgSet    ? 3
                                               : (filtering_.load(std::memory_order_relaxed) != 0 ? 1 : 0);
  request.interpolation = settings.interpolation;
  request.loadOption = loadOption_;
  request.mayaCompatible = mayaForTiles_.load(std::memory_order_relaxed);
  request.userData = userData_;
  request.filterType = settings.filterType;
  request.ewaParams = settings.ewaParams;
  request.quietMissing = 1;
  request.transferType = transfer_.type;
  request.gamma = transfer_.gamma;
  BmpHandle* handle = manager_.getBitmapHandle(request);
  // A missing tile is only logged; its handle keeps the failed state. The
  // buffer is read once the load, here or on another thread, has ended.
  (void)manager_.loadBitmap(handle, resources_, threads_, attributes_, log_);
  const BmpFloatBuf* buffer = manager_.getBuffer(handle);
  if (buffer == this) {
    // Attribute texts that give back the tags themselves name this buffer
    // (loaded already): it cannot be its own tile.
    manager_.releaseHandle(handle);
    return nullptr;
  }
  // One file-backed tile is enough to set the flag, and tiles made later do not clear it.
  if (buffer && buffer->isFileBacked()) anyTileFileBacked_.store(1, std::memory_order_relaxed);
  return handle;
}

// Serves the calls that bring no context of their own. The tile depends on the frame alone, so the
// plain lookups below read the same tile whatever `uv` they are given.
BmpFloatBuf* DefMultiBuffer::defaultTile(int32_t frame) const {
  DefaultEvalContext context(tileKind_, frame);
  return chooseTile(nullptr, &context);
}

size_t DefMultiBuffer::tileCount() const {
  SpinReadHold hold(tileLock_);
  return tiles_.size();
}

AColor DefMultiBuffer::lookupNearest(const Vector2& uv, int32_t) const {
  const BmpFloatBuf* tile = defaultTile(0);
  return tile ? tile->lookupNearest(uv, 0) : kZero;
}

AColor DefMultiBuffer::lookupBilinear(const Vector2& uv, int32_t) const {
  const BmpFloatBuf* tile = defaultTile(0);
  return tile ? tile->lookupBilinear(uv, 0) : kZero;
}

AColor DefMultiBuffer::lookupBox(const Vector2& uv, const Vector2& boxSize, int32_t) const {
  const BmpFloatBuf* tile = defaultTile(0);
  return tile ? tile->lookupBox(uv, boxSize, 0) : kZero;
}

// May load the tile on the first call. A missing tile gives 0, as it does for the height and the
// flags.
int DefMultiBuffer::getWidthAt(int32_t frameNumber) const {
  const BmpFloatBuf* tile = defaultTile(frameNumber);
  return tile ? tile->getWidth() : 0;
}

int DefMultiBuffer::getHeightAt(int32_t frameNumber) const {
  const BmpFloatBuf* tile = defaultTile(frameNumber);
  return tile ? tile->getHeight() : 0;
}

int DefMultiBuffer::getFlags() const {
  // The frame counts only for names with a frame tag; for others getTile puts 0 in the key.
  const BmpFloatBuf* tile = defaultTile(1);
  return tile ? tile->getFlags() : 0;
}

// A fixed range from 0 to 1 that loads no tile.
void DefMultiBuffer::getColorRange(AColor& min, AColor& max) const {
  min = AColor{};
  max = AColor{{1.0f, 1.0f, 1.0f}, 1.0f};
}

AColor DefMultiBuffer::lookupNearestCtx(const Vector2& uv, BmpEvalContext& context) {
  Vector2 local = uv;
  const BmpFloatBuf* tile = chooseTile(&local, &context);
  if (!tile) {
    // Lets the caller tell a missing tile from a pixel that is really zero.
    context.setResultValid(0);
    return kZero;
  }
  // In a tiled set the position already lies within its cell, so the context's wrap mode applies
  // only to names without tile tags.
  return tile->lookupNearest(local, tileKind_ != 0 ? 0 : context.getWrapMode());
}

AColor DefMultiBuffer::lookupBilinearCtx(const Vector2& uv, BmpEvalContext& context) {
  Vector2 local = uv;
  const BmpFloatBuf* tile = chooseTile(&local, &context);
  if (!tile) {
    context.setResultValid(0);
    return kZero;
  }
  return tile->lookupBilinear(local, tileKind_ != 0 ? 0 : context.getWrapMode());
}

AColor DefMultiBuffer::lookupBoxCtx(const Vector2& uv, const Vector2& boxSize, BmpEvalContext& context) {
  Vector2 local = uv;
  const BmpFloatBuf* tile = chooseTile(&local, &context);
  // A tile without width has no pixels to average and is treated like a missing one.
  if (!tile || tile->getWidth() == 0) {
    context.setResultValid(0);
    return kZero;
  }
  return tile->lookupBox(local, boxSize, tileKind_ != 0 ? 0 : context.getWrapMode());
}

AColor DefMultiBuffer::lookupFilteredCtx(const Vector2& uv, const Vector2& dUVdx, const Vector2& dUVdy,
                                         BmpEvalContext& context) {
  Vector2 local = uv;
  const BmpFloatBuf* tile = chooseTile(&local, &context);
  if (!tile || tile->getWidth() == 0) {
    context.setResultValid(0);
    return kZero;
  }
  const int32_t wrapMode = tileKind_ != 0 ? 0 : context.getWrapMode();
  if (forwardsToTiles()) {
    // Tiles that are not mip maps fall through to the box lookup below.
    if (const auto* mip = dynamic_cast<const MipMapBmpFloatBuf*>(tile)) {
      return mip->lookupFiltered(local, dUVdx, dUVdy, wrapMode);
    }
  }
  // The extents of the triangle of the origin and the two vectors.
  const Vector2 box{std::max({0.0f, dUVdx.x, dUVdy.x}) - std::min({0.0f, dUVdx.x, dUVdy.x}),
                    std::max({0.0f, dUVdx.y, dUVdy.y}) - std::min({0.0f, dUVdx.y, dUVdy.y})};
  // The derivatives need no scaling, as a cell is one unit wide and moving into it only shifts the
  // position. With dUVdx (0.02, 0) and dUVdy (-0.01, 0.03) the box is (0.03, 0.03).
  return tile->lookupBox(local, box, wrapMode);
}

void DefMultiBuffer::getColorRangeCtx(AColor& min, AColor& max, BmpEvalContext& context) {
  getColorRange(min, max);
  // With tile or attribute tags, one tile's range would not speak for the whole set, so the fixed
  // range stays. It also stays when the tile is missing.
  if (tagFlags_ & (kTileKindMask | kTagAttributes)) return;
  if (const BmpFloatBuf* tile = chooseTile(nullptr, &context)) tile->getColorRange(min, max);
}

void DefMultiBuffer::forwardInterpolation(int32_t value) {
  {
    const std::lock_guard<std::mutex> guard(settingsLock_);
    // Stored even when nothing is forwarded, because createTile puts it in the request of each
    // tile made later.
    settings_.interpolation = value;
  }
  if (!forwardsToTiles()) return;
  forEachTile([&](BmpHandle* handle) { manager_.setInterpolation(handle, value); });
}

void DefMultiBuffer::forwardFilterSettings(int32_t filterType, const EWAParams& params) {
  {
    const std::lock_guard<std::mutex> guard(settingsLock_);
    // Both values change under one lock, so createTile never pairs a new filter type with old
    // parameters.
    settings_.filterType = filterType;
    settings_.ewaParams = params;
  }
  if (!forwardsToTiles()) return;
  forEachTile([&](BmpHandle* handle) { manager_.setFilterSettings(handle, filterType, params); });
}

}  // namespace KUtils
