#pragma once
// The in-memory image of one rectangular render region: its render channels
// (colour, alpha, depth, normals, ids, ...), one paged pixel store per
// channel, and the fragment bookkeeping through which a renderer fills it.
// Image writers see a region only through its pixel-buffer extension
// (PixelBufferInterface), which lists the channels and copies channel pixels
// into caller buffers in a requested pixel format.
//
// A region has no lock: one thread builds and fills it; any number of threads
// may read pixels at once, because reading changes nothing.

#include <cstddef>
#include <cstdint>

#include "kutils/pixels/channel_buffer.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/pixels/pixel_convert.h"
#include "kutils/plugin_api/plugin_base.h"
#include "kutils/pixels/region_fragments.h"
#include "kutils/containers/sequence.h"
#include "kutils/storage/table.h"

// Objects of derived classes live at a 128-byte boundary of the renderer
// core's heap, so that regions filled side by side share no cache line.
class CacheLineAligned {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;
};

namespace KUtils {

class ColCor;
class GetChannelPixelsCb;
class ThreadManager;

// Channel type codes and the size of one value of each.
namespace ChannelType {
inline constexpr int32_t Float = 1;
inline constexpr int32_t Color = 2;
inline constexpr int32_t Vector2 = 3;
inline constexpr int32_t Int = 4;
inline constexpr int32_t Vector = 5;
inline constexpr int32_t AColor = 6;
}  // namespace ChannelType

// Bytes of one value of a channel type; 0 for codes outside 1 to 6.
int32_t channelElementSize(int32_t type);

// Channel flag bits read by the region.
namespace ChannelFlag {
// Added from a callback with no room in fragment records (and no storage).
inline constexpr uint32_t NoRecord = 0x1;
// Keeps no storage; fragments still reach the callback, without a pixel.
inline constexpr uint32_t NoStorage = 0x2;
inline constexpr uint32_t NoCorrection = 0x10;
// The storage is lent by its owner: the region never allocates or frees it.
inline constexpr uint32_t LentStorage = 0x80;
// No storage while region option bit 0 is set.
inline constexpr uint32_t Optional = 0x10000;
// Stored at half resolution: a (width / 2) x (height / 2) image with rows
// of the full width's stride.
inline constexpr uint32_t HalfResolution = 0x80000;
// Enlarged by pixel repetition instead of bilinear filtering.
inline constexpr uint32_t RepeatWhenEnlarged = 0x100000;
}  // namespace ChannelFlag

// Region flag bits.
namespace RegionFlag {
inline constexpr uint32_t CompareRenderIds = 0x1;
inline constexpr uint32_t HalfResolution = 0x2;
}  // namespace RegionFlag

// Region option bit 0: channels with ChannelFlag::Optional get no storage.
inline constexpr int32_t kRegionOptionSkipOptional = 0x1;

// The object that knows a channel's values: its initial and default values
// and how a pixel is stored from its fragments. The order of the virtual
// operations is shared with the renderer core's callbacks.
class RegionChannelCallback : public PluginBase {
 public:
  // Writes the initial values of `count` elements at `page`.
  virtual void initValues(void* page, int32_t count) = 0;
  // Writes the channel's default value of kind 0, 1 or 2 at `value`.
  virtual void writeDefault(void* value, int32_t kind) = 0;
  // Slots of operations that the region does not call.
  virtual void unusedSlot1() {}
  virtual void unusedSlot2() {}
  virtual void unusedSlot3() {}
  virtual void unusedSlot4() {}
  virtual void unusedSlot5() {}
  // Stores pixel (x, y) (image pixels) at `pixel` (null for a channel
  // without storage) from the chosen fragment (null when none) and the
  // pixel's background fragment.
  virtual void storePixel(int32_t x, int32_t y, void* pixel, Fragment* chosen, Fragment* background, float weight,
                          int32_t channelIndex) = 0;
  virtual int32_t getType() = 0;
  virtual int32_t getAlias() = 0;
  virtual const char* getName() = 0;
  virtual uint32_t getFlags() = 0;
  virtual void unusedSlot6() {}
};

struct RegionChannel {
  int32_t type = ChannelType::Float;
  CharString name;
  // The renderer's numeric identity (1000 and up for the render core's raw
  // outputs).
  int32_t alias = -1;
  ChannelBuffer* storage = nullptr;  // owned unless ChannelFlag::LentStorage
  RegionChannelCallback* callback = nullptr;
  int32_t offset = 0;       // of the channel's value in a fragment record
  int32_t elementSize = 0;  // bytes of that value
  uint32_t flags = 0;
};

// A rectangle of region pixels; x1 and y1 are exclusive.
struct RegionRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t width = 0, height = 0;
};

// The fragment allocation pair.
class FragmentManager : public PluginBase {
 public:
  virtual Fragment* newFragment() = 0;
  virtual void deleteFragment(Fragment* fragment) = 0;
};

class OutputRegion : public FragmentManager {
 public:
  virtual void getRect(RegionRect& rect) const = 0;
  virtual void setRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;
  virtual void storeFragments(int32_t x, int32_t y, const FragmentList* list) = 0;
  virtual void clearRegion() = 0;
  virtual void resetFragments() = 0;
  // 1 when the two items belong to different surfaces; the second and fourth
  // arguments are the caller's and not read.
  virtual int32_t fragmentsDiffer(ShadeItem*, const void*, ShadeItem*, const void*, float) { return 0; }
  // The serialised region: the needed size for a null buffer, else 1 when
  // written, 0 when the buffer is too small.
  virtual int32_t getBuffer(void*, int64_t) { return 0; }
  virtual void setFromBuffer(const void*, size_t) {}

  int32_t options = 0;
};

// One channel as the pixel-buffer extension lists it.
struct ChannelInfo {
  int32_t type;
  const char* name;
  int32_t alias;
};

// The pixel-access extension of a region.
class PixelBufferInterface : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2005120901;

  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_PIXEL_BUFFER_INTERFACE"; }

  virtual int32_t getWidth() const = 0;
  virtual int32_t getHeight() const = 0;
  // Delivers a channel row by row through the callback; null on success.
  virtual ErrorCode getChannelPixels(GetChannelPixelsCb* callback) const = 0;
  // Copies a rectangle of a channel into `destination`; 1 on success, 0 on
  // error.
  virtual int32_t getChannelPixels(int32_t channel, int32_t alphaChannel, const RegionRect& rect, PixelFormat format,
                                   int32_t bufferSize, void* destination, int32_t exchange, int32_t correctionCount,
                                   ColCor* const* corrections, int32_t mode) const = 0;
  virtual int32_t getChannelCount() const = 0;
  // 1 and the channel's description for a valid index, else 0.
  virtual int32_t getChannelInfo(int32_t index, ChannelInfo* info) const = 0;
  // The highest channel index with that alias, or -1.
  virtual int32_t findChannelByAlias(int32_t alias) const = 0;
  // 0 for an invalid index or a channel of type 0.
  virtual uint32_t getChannelFlags(int32_t index) const = 0;
  // The highest channel index whose name equals `name` with A to Z folded to
  // lower case, or -1.
  virtual int32_t findChannelByName(const char* name) const = 0;
  virtual int32_t getSelectedChannel() const = 0;
};

// True when the region has a channel of alias 153 whose flags have neither
// 0x100 nor 0x200 set.
bool hasAlias153Channel(const PixelBufferInterface& pixels);

class KLRegionData : public OutputRegion, public PixelBufferInterface, public CacheLineAligned {
 public:
  static constexpr int32_t kAliasBuckets = 199;
  static constexpr int32_t kNameSize = 32;
  static constexpr int32_t kFragmentsPerBlock = 16000;
  static constexpr int32_t kRecordsPerChunk = 1000;

  KLRegionData();
  ~KLRegionData() override;

  // PluginBase: answers the pixel-buffer extension itself.
  PluginInterface* getInterface(uint64_t id) const override;

  // FragmentManager / OutputRegion.
  Fragment* newFragment() override;
  void deleteFragment(Fragment* fragment) override;
  void getRect(RegionRect& rect) const override;
  void setRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  void storeFragments(int32_t x, int32_t y, const FragmentList* list) override;
  void clearRegion() override;
  void resetFragments() override;
  int32_t fragmentsDiffer(ShadeItem* a, const void*, ShadeItem* b, const void*, float weight) override;
  int32_t getBuffer(void* buffer, int64_t size) override;
  // Reads a buffer of `size` bytes written by getBuffer. A buffer that is
  // not a region buffer, or whose header announces more data than it holds,
  // is ignored.
  void setFromBuffer(const void* buffer, size_t size) override;

  // PluginInterface.
  PluginBase* getOwner() const override;

  // PixelBufferInterface.
  int32_t getWidth() const override { return width_; }
  int32_t getHeight() const override { return height_; }
  ErrorCode getChannelPixels(GetChannelPixelsCb* callback) const override;
  int32_t getChannelPixels(int32_t channel, int32_t alphaChannel, const RegionRect& rect, PixelFormat format,
                           int32_t bufferSize, void* destination, int32_t exchange, int32_t correctionCount,
                           ColCor* const* corrections, int32_t mode) const override;
  int32_t getChannelCount() const override { return channels_.count(); }
  int32_t getChannelInfo(int32_t index, ChannelInfo* info) const override;
  int32_t findChannelByAlias(int32_t alias) const override;
  uint32_t getChannelFlags(int32_t index) const override;
  int32_t findChannelByName(const char* name) const override;
  int32_t getSelectedChannel() const override { return -1; }

  // Copies a rectangle of a channel into `destination` in `format`,
  // optionally with alpha from a second channel (an index outside the table
  // means none), enlarging half-resolution channels (`enlarge`), applying
  // the colour corrections (with their begin and end when `beginEnd` is
  // set), dithering 8-bit colour, and splitting large colour copies over
  // `threads`. Sets `result` to null on success.
  void getChannelPixels(ErrorCode& result, int32_t channel, int32_t alphaChannel, const RegionRect& rect,
                        PixelFormat format, int32_t bufferSize, void* destination, int32_t exchange,
                        int32_t correctionCount, ColCor* const* corrections, int32_t mode, ThreadManager* threads,
                        int32_t enlarge, int32_t beginEnd, const DitherTable* dither) const;

  // Back to the state after construction, keeping channels, storage and
  // fragments: flags, tests and thresholds, rectangle, and the machine name.
  void resetSettings();
  // Frees all storage and makes n channels of type 1, alias -1, no name.
  void setChannelCount(int32_t n);
  // Describes channel `index` (ignored when outside the table); drops its
  // storage.
  void setChannel(int32_t index, int32_t type, int32_t alias, const char* name, uint32_t flags);
  // Appends a channel described by its callback; -1 for a null callback.
  int32_t addChannel(RegionChannelCallback* callback);
  // Gives one channel its storage, initialised (see the flags above).
  // `keepFlags` leaves its half-resolution flag as it is.
  void allocateChannel(int32_t index, bool keepFlags);
  // Sizes storage for the rectangle, the fragment records and their
  // defaults, and rebuilds the alias index.
  void allocateStorage();
  // Rewrites one channel's storage with its initial values.
  void clearChannel(int32_t index);
  // Frees every channel's storage; channel descriptions stay.
  void freeStorage();
  // freeStorage, then drops fragments and default records and resets the
  // settings.
  void freeAll();
  // Rewrites a fragment's record with the default of kind `kind` (unless it
  // already holds it) and resets its fields to that kind.
  void resetToDefault(Fragment* fragment, int32_t kind);

  // Accessors of the region's state.
  int32_t channelCount() const { return channels_.count(); }
  const RegionChannel& channel(int32_t index) const { return channels_[index]; }
  RegionChannel& channel(int32_t index) { return channels_[index]; }
  const char* name() const { return name_; }
  int32_t allocatedPixels() const { return allocatedPixels_; }
  int32_t recordLength() const { return recordLength_; }
  const uint8_t* defaultRecord(int32_t kind) const { return defaultRecords_[kind]; }
  int32_t fragmentsInUse() const { return fragmentsInUse_; }
  // Offset plus element size of the channel last added by addChannel.
  int32_t channelBytes() const { return channelBytes_; }

  // Settings read by the fragment operations and the colour corrections.
  uint32_t flags = 0;
  int32_t normalTest = 0;
  int32_t depthTest = 0;
  float normalThreshold = 0.1f;
  float depthThreshold = 10.0f;
  float thirdThreshold = 0.15f;
  // 0: the heaviest fragment decides a pixel; else the highest priority per
  // weight.
  int32_t resolveMode = 0;
  int32_t colorCorrectionContext = 0;
  // Set to 0 by allocateStorage; counted by the region's users.
  int32_t workCounter = 0;

 private:
  struct AliasEntry {
    int32_t channel;
    AliasEntry* next;
  };
  // A chunk of fragment records: a link to the next chunk, then the records.
  struct RecordChunk {
    RecordChunk* next;
  };

  // The colour source of the region's extension for a channel; 0 without it.
  int32_t colorSourceMode(const RegionChannel& channel) const;
  void stampName(const RegionChannel& channel, const char* name);
  static void releaseStorage(RegionChannel& channel);
  void initialiseStorage(const RegionChannel& channel) const;
  void updateHalfResolutionFlag(RegionChannel& channel) const;
  void rebuildAliasIndex();
  void releaseRecordChunks();
  void freeDefaultRecords();
  uint8_t* takeRecord();

  int32_t allocatedPixels_ = 0;
  Table<RegionChannel, 100> channels_;
  int32_t channelBytes_ = 0;
  Table<AliasEntry*, 100> aliasBuckets_;
  Table<AliasEntry, 100> aliasEntries_;
  char name_[kNameSize] = {};

  Fragment* freeFragments_ = nullptr;
  int32_t fragmentsInUse_ = 0;
  SequenceST<Fragment, kFragmentsPerBlock> fragmentPool_;
  RecordChunk* firstChunk_ = nullptr;
  RecordChunk* currentChunk_ = nullptr;
  int32_t recordsUsedInChunk_ = 0;
  int32_t recordSize_ = 0;
  uint8_t* freeRecords_ = nullptr;
  uint8_t* defaultRecords_[3] = {};
  int32_t recordLength_ = 0;

  int32_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  int32_t width_ = 0, height_ = 0;
};

}  // namespace KUtils
