#pragma once
// The buffer of a texture name that stands for a family of files: a tile
// set (UDIM, UVTILE, `$`-tokens), an image sequence (frame tags) or files
// chosen by the shaded object's attributes. It owns no pixels: each lookup
// picks the member file from its texture cell, frame number and attribute
// values, takes it from the bitmap manager as an ordinary handle (a tile)
// and hands the lookup to the tile's buffer.
//
// Lookups run on many render threads at once: the tile table is read under
// a shared spin lock and changed under it exclusively; a missing tile is
// made outside the lock. freeMem gives the tiles back and must not run
// while lookups do (the manager unloads and refreshes between renders).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/bitmaps/transfer_function.h"
#include "kutils/bitmgr/bmp_manager.h"
#include "kutils/bitmgr/file_name_tags.h"
#include "kutils/system/locks.h"

namespace KUtils {

class DefMultiBuffer final : public MultiBuffer {
 public:
  // What the tiles are, chosen by the manager from the handle's buffer type.
  enum Kind : int32_t {
    kMipMapTiles = 0,
    kSummedAreaSet = 1,
    kMipMapTilesWithMipOption = 2,
    kKLImgSet = 3,
    kListenerTiles = 4,
  };
  static constexpr int32_t kMaxAttributeTags = 8;
  // Room for a tile's file name, its terminating zero included.
  static constexpr size_t kTileNameBytes = 2048;

  // `name` holds the tags; the contexts and the manager are not owned.
  DefMultiBuffer(int32_t kind, kelo::ResourceManager* resources, ThreadManager* threads,
                 const AttributeNameContext* attributes, const char* name, BmpManager& manager, void* userData,
                 const TransferFunction::Description& transfer);
  ~DefMultiBuffer() override;

  // ---- the bitmap buffer contract ----------------------------------------

  // Gives every tile handle back to the manager and empties the table.
  void freeMem() override;
  // Takes the name as the tile pattern; fails (code 1) for a name with
  // more attribute tags than a tile key holds.
  ErrorCode load(const char* fileName, const char* readerText1, const char* readerText2, BmpLog* log,
                 int32_t loadOption) override;
  ErrorCode loadFromMemory(const void* source, int32_t width, int32_t height, int32_t layout) override;
  bool isFileBacked() const override { return anyTileFileBacked_.load(std::memory_order_relaxed) != 0; }
  void alphaFromLuminance() override { mayaForTiles_.store(1, std::memory_order_relaxed); }
  void prepareFiltering(int32_t enable) override { filtering_.store(enable, std::memory_order_relaxed); }
  // On the tile of cell (0, 0) at frame 0, wrap mode 0.
  AColor lookupNearest(const Vector2& uv, int32_t wrapMode) const override;
  AColor lookupBilinear(const Vector2& uv, int32_t wrapMode) const override;
  AColor lookupBox(const Vector2& uv, const Vector2& boxSize, int32_t wrapMode) const override;
  void setSize(int32_t, int32_t) override {}
  // Of the tile of cell (0, 0) at that frame; 0 without a tile.
  int getWidthAt(int32_t frameNumber) const override;
  int getWidth() const override { return getWidthAt(1); }
  int getHeightAt(int32_t frameNumber) const override;
  int getHeight() const override { return getHeightAt(1); }
  int getAuxValue() const override { return 0; }
  float getScale() const override { return 1.0f; }
  void getColorRange(AColor& min, AColor& max) const override;
  const char* getName(char*, int32_t) const override { return "DefMultiBuffer"; }
  // Of the tile of cell (0, 0) at frame 1; 0 without a tile.
  int getFlags() const override;
  // The tiles choose their own transfer.
  void setTransferFunction(TransferFunction*) override {}

  // ---- lookups with the lookup's context -----------------------------------

  AColor lookupFilteredCtx(const Vector2& uv, const Vector2& dUVdx, const Vector2& dUVdy,
                           BmpEvalContext& context) override;
  AColor lookupBoxCtx(const Vector2& uv, const Vector2& boxSize, BmpEvalContext& context) override;
  AColor lookupNearestCtx(const Vector2& uv, BmpEvalContext& context) override;
  AColor lookupBilinearCtx(const Vector2& uv, BmpEvalContext& context) override;
  void getColorRangeCtx(AColor& min, AColor& max, BmpEvalContext& context) override;

  // ---- what the manager uses ---------------------------------------------

  // The tile buffer a lookup with `context` reads; with `uv`, the
  // coordinates are made local to the tile. Null without a tile.
  BmpFloatBuf* chooseTile(Vector2* uv, BmpEvalContext* context) const;
  // Stores the setting for tiles yet to come and, for mip-mapped tiles,
  // passes it to every tile there is.
  void forwardInterpolation(int32_t value);
  void forwardFilterSettings(int32_t filterType, const EWAParams& params);

  int32_t kind() const { return kind_; }
  int32_t tagFlags() const { return tagFlags_; }
  // Tile keys in the table, those whose name did not fit included.
  size_t tileCount() const;

 private:
  // Cell, frame number and eight attribute values, compared and hashed as
  // one run of bytes.
  struct TileKey {
    int32_t cellU = 0;
    int32_t cellV = 0;
    int32_t frame = 0;
    int32_t attributes[kMaxAttributeTags] = {};
    bool operator==(const TileKey& other) const;
  };
  struct TileKeyHash {
    size_t operator()(const TileKey& key) const;
  };
  // The settings handed to new tiles.
  struct TileSettings {
    int32_t interpolation = 0;
    int32_t filterType = 0;
    EWAParams ewaParams;
  };

  BmpFloatBuf* getTile(int32_t cellU, int32_t cellV, BmpEvalContext* context) const;
  // The tile handle of a key; null (logged) when its name does not fit.
  BmpHandle* createTile(int32_t cellU, int32_t cellV, BmpEvalContext* context, int32_t frame) const;
  // The tile of cell (0, 0) at `frame` for queries without a context:
  // attribute tags read as empty texts and as the value 0.
  BmpFloatBuf* defaultTile(int32_t frame) const;
  bool forwardsToTiles() const { return kind_ == kMipMapTiles || kind_ == kMipMapTilesWithMipOption; }
  // Copies of the handles in the table, under the shared lock.
  template <class Visit>
  void forEachTile(Visit&& visit) const;

  BmpManager& manager_;
  mutable SpinRWLock tileLock_;
  mutable std::unordered_map<TileKey, BmpHandle*, TileKeyHash> tiles_;
  std::atomic<int32_t> mayaForTiles_{0};
  std::atomic<int32_t> filtering_{0};
  mutable std::mutex settingsLock_;
  TileSettings settings_;
  const int32_t kind_;
  kelo::ResourceManager* const resources_;
  ThreadManager* const threads_;
  const AttributeNameContext* const attributes_;
  BmpLog* log_ = nullptr;
  std::string patternName_;
  const std::string constructorName_;
  int32_t loadOption_ = 1;
  mutable std::atomic<int32_t> anyTileFileBacked_{0};
  // Collected with the flags, in the order of the name.
  AttributeTagTable attributeTags_;
  const int32_t tagFlags_;
  const int32_t tileKind_;
  void* const userData_;
  const TransferFunction::Description transfer_;
};

}  // namespace KUtils
