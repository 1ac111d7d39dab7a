#pragma once
// Raw render output files behind one interface: RIFileBase is written by the
// image savers and read back by the klimg bitmap buffer, whatever the file
// type. RIFile reads and writes klimg files; RIFileMT does the same with
// worker threads for the channel data. Every operation answers an
// ErrorCode (null is success) whose place is the operation's name.

#include <cstdint>
#include <memory>
#include <vector>

#include "kutils/pixels/channel_buffer.h"
#include "kutils/pixels/channel_pixels.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/klimg/job_queue.h"
#include "kutils/klimg/kelo_info_map.h"
#include "kutils/klimg/klimg_format.h"
#include "kutils/klimg/zmem_stream.h"
#include "kutils/system/locks.h"
#include "kutils/threads/multithreaded.h"
#include "kutils/streams/pmem_stream.h"
#include "kutils/streams/pstream.h"
#include "kutils/pixels/region_data.h"
#include "kutils/storage/table.h"

class PFileStream;
class RIAttributeList;

namespace KUtils {
class ProgressCallback;
class ThreadManager;
}  // namespace KUtils

struct CameraInfo {
  float cameraTransform[16];
  int32_t cameraProjection;
  float cameraAperture;
  float cameraFov;
  float cameraTargetDistance;
  float cameraNearRange;
  float cameraFarRange;
  float cameraNearClip;
  float cameraFarClip;
  float cameraFocalLength;
  float cameraFNumber;
  int32_t reserved;  // not stored in files
};

struct RenderRegionInfo {
  int32_t mode;  // -1: no render region
  int32_t x, y, width, height;
};

struct SceneInfo {
  uint32_t renderTime = 0;
  int32_t value = 0;
  int64_t reserved = 0;  // not stored in files
  float scale = 1.0f;    // not stored in files
  KUtils::CharString sceneName;
  KUtils::CharString projectPath;
};

// What a reader decodes, one call per piece of content. The default answers
// accept everything and want the colour with corrections applied.
class RIFileCallback {
 public:
  // 0 stops reading, -1 skips the tag, anything else decodes it (the
  // threaded reader's workers skip a channel tag on 2).
  virtual int32_t parseTag(const klimg::TagHeader& header) {
    (void)header;
    return 1;
  }
  virtual bool setResolution(int32_t width, int32_t height, float pixelAspect);
  virtual bool setNumChannels(int32_t count);
  virtual bool setChannel(int32_t index, int32_t dataType, int32_t alias, const char* name, uint32_t flags);
  // The table and everything else are valid only during the call.
  virtual bool setImageData(KUtils::MBVTable& data, int32_t elements, int32_t channelIndex, int32_t x, int32_t y,
                            int32_t width, int32_t height, uint32_t flags, int32_t value);
  virtual bool setCameraInfo(const CameraInfo& camera);
  virtual bool setKeloInfo(KeloInfoMap& info);
  virtual bool setRenderRegion(const RenderRegionInfo& region);
  virtual bool setPreview(KUtils::MBVTable& pixels, int32_t count, int32_t width, int32_t height);
  // The texts pass to the receiver.
  virtual bool setSceneInfo(SceneInfo& scene);
  virtual void unusedSlot() {}
  virtual bool setStampData(PStream& bytes);
  // Asked first without text: true wants the text, false rewrites the block
  // in place with getTextBlock.
  virtual bool setTextBlock(const char* text);
  virtual const char* getTextBlock() { return ""; }
  virtual bool setOverlayTextData(PStream& bytes);
  virtual bool setKeloSettings(PStream& bytes);
  virtual bool setColorCorrections(PStream& bytes);
  virtual bool setColorCorrectionsKFB2(PStream& bytes);
  virtual bool setKeloRTSettings(PStream& bytes);
  virtual bool setResumingData(PStream& bytes);
  virtual bool setFrameNumber(int32_t frame);
  virtual bool setEXRExtraAttr(KUtils::CharString& text);
  virtual bool setAttributeList(RIAttributeList& attributes);
  virtual bool setStampText(const char* text);
  // True: the colour without the frame buffer's corrections is wanted.
  virtual bool wantsUncorrectedColor() { return false; }
  virtual bool setCompressionInfo(int32_t compression, int32_t bitsPerChannel);
  virtual bool setFileKind(int32_t kind);
  virtual bool setDeep(int32_t deep);
  virtual bool setTileSize(int32_t width, int32_t height);

 protected:
  ~RIFileCallback() = default;
};

// A channel of a region as the channel-list writers see it: the region's
// channel descriptor with the flags OR 0x4000.
class RIFileRegionChannelCallback : public KUtils::RegionChannelCallback {
 public:
  RIFileRegionChannelCallback(int32_t type, int32_t alias, const KUtils::CharString& name, uint32_t flags)
      : type_(type), alias_(alias), name_(name), flags_(flags) {}
  void initValues(void*, int32_t) override {}
  void writeDefault(void*, int32_t) override {}
  void storePixel(int32_t, int32_t, void*, KUtils::Fragment*, KUtils::Fragment*, float, int32_t) override {}
  int32_t getType() override { return type_; }
  int32_t getAlias() override { return alias_; }
  const char* getName() override { return name_.ptr(); }
  uint32_t getFlags() override { return flags_ | 0x4000; }

 private:
  int32_t type_;
  int32_t alias_;
  KUtils::CharString name_;
  uint32_t flags_;
};

// The extension of a channel whose flags add to the listed ones.
class ChannelFlagsInterface : public PluginInterface {
 public:
  static constexpr uint64_t kId = 2022121420;
  uint64_t getInterfaceID() const override { return kId; }
  virtual uint32_t getFlags() = 0;
};

using RegionChannelList = KUtils::Table<KUtils::RegionChannelCallback*, 8>;

class RIFileBase {
 public:
  virtual ~RIFileBase() = default;
  virtual KUtils::ErrorCode Create(const char* fileName, PStream* stream) = 0;
  virtual KUtils::ErrorCode Open(const char* fileName, PStream* stream) = 0;
  virtual KUtils::ErrorCode Close() = 0;
  virtual KUtils::ErrorCode ParseFile(RIFileCallback& callback, int32_t unused) = 0;
  virtual KUtils::ErrorCode WriteHeader(int32_t bitsPerChannel) = 0;
  virtual KUtils::ErrorCode WTResolution(int32_t width, int32_t height, float pixelAspect) = 0;
  virtual KUtils::ErrorCode WTTileInfo(int32_t tileWidth, int32_t tileHeight, int32_t variableBucket) = 0;
  virtual KUtils::ErrorCode WTRegion(const KUtils::KLRegionData* region, int32_t ignored, uint32_t flags, int32_t value,
                                     KUtils::ProgressCallback* progress) = 0;
  virtual KUtils::ErrorCode WTChannelInfo(const RegionChannelList* channels) = 0;
  virtual KUtils::ErrorCode WTChannelInfo(const KUtils::KLRegionData* region) = 0;
  virtual KUtils::ErrorCode WTCameraInfo(const CameraInfo& camera) = 0;
  virtual KUtils::ErrorCode WTKeloInfo(const KeloInfoMap& info) = 0;
  virtual KUtils::ErrorCode WTRenderRegion(const RenderRegionInfo& region) = 0;
  virtual KUtils::ErrorCode WTAttributeList(const RIAttributeList* attributes) = 0;
  virtual KUtils::ErrorCode WTExtraAttributes(const char* text) = 0;
  virtual KUtils::ErrorCode WTSceneInfo(const SceneInfo& scene) = 0;
  virtual KUtils::ErrorCode WTStampText(const char* text) = 0;
  virtual KUtils::ErrorCode WTFrameNumber(int32_t frame) = 0;
  virtual KUtils::ErrorCode WTKeloSettings(const void* bytes, int32_t count) = 0;
  // The array is not copied: it must outlive the writing.
  virtual KUtils::ErrorCode setColorCorrections(int32_t enabled, int32_t count, KUtils::ColCor* const* corrections) = 0;
};

class RIFile : public RIFileBase {
 public:
  RIFile();
  // Deletes a file stream it opened itself without writing an index.
  ~RIFile() override;

  KUtils::ErrorCode Create(const char* fileName, PStream* stream) override;
  KUtils::ErrorCode Open(const char* fileName, PStream* stream) override;
  // Opens for appending: ReadInfoTags then cuts the old index off.
  KUtils::ErrorCode OpenForUpdate(const char* fileName, PStream* stream);
  KUtils::ErrorCode Close() override;
  KUtils::ErrorCode ParseFile(RIFileCallback& callback, int32_t unused) override;
  KUtils::ErrorCode WriteHeader(int32_t bitsPerChannel) override;
  KUtils::ErrorCode WTResolution(int32_t width, int32_t height, float pixelAspect) override;
  KUtils::ErrorCode WTTileInfo(int32_t tileWidth, int32_t tileHeight, int32_t variableBucket) override;
  KUtils::ErrorCode WTRegion(const KUtils::KLRegionData* region, int32_t ignored, uint32_t flags, int32_t value,
                             KUtils::ProgressCallback* progress) override;
  KUtils::ErrorCode WTChannelInfo(const RegionChannelList* channels) override;
  KUtils::ErrorCode WTChannelInfo(const KUtils::KLRegionData* region) override;
  KUtils::ErrorCode WTCameraInfo(const CameraInfo& camera) override;
  KUtils::ErrorCode WTKeloInfo(const KeloInfoMap& info) override;
  KUtils::ErrorCode WTRenderRegion(const RenderRegionInfo& region) override;
  KUtils::ErrorCode WTAttributeList(const RIAttributeList*) override { return {}; }
  KUtils::ErrorCode WTExtraAttributes(const char* text) override;
  KUtils::ErrorCode WTSceneInfo(const SceneInfo& scene) override;
  KUtils::ErrorCode WTStampText(const char* text) override;
  KUtils::ErrorCode WTFrameNumber(int32_t frame) override;
  KUtils::ErrorCode WTKeloSettings(const void* bytes, int32_t count) override;
  KUtils::ErrorCode setColorCorrections(int32_t enabled, int32_t count, KUtils::ColCor* const* corrections) override;

  KUtils::ErrorCode WTColorCorrectionsKFB2(const void* bytes, int32_t count);
  // A block of three floats per pixel, stored uncompressed even in a
  // compressed file; the parsers read a block that does not inflate but has
  // exactly its raw size as it is.
  KUtils::ErrorCode _WT3Float(const void* data, const uint32_t (&p)[8]);
  KUtils::ErrorCode WriteTagHeader(uint32_t type, uint32_t payloadSize, const uint32_t (&p)[8]);

  // Indexed access.
  KUtils::ErrorCode ReadInfoTags(uint32_t* flagsOut);
  KUtils::ErrorCode ParseOneTag(int32_t index, RIFileCallback& callback);
  KUtils::ErrorCode ReadTag(int32_t index, void* buffer);
  int32_t findTag(uint32_t type, int32_t start) const;
  int32_t findNextChannelTag(int32_t position) const;
  const klimg::TagIndexEntry* getTagInfo(int32_t position) const;
  int64_t getTagDataSize(int32_t position) const;
  int32_t tagCount() const { return static_cast<int32_t>(tagIndex_.size()); }

  int32_t resolutionFlag = 0;

 protected:
  struct ColorCorrections {
    int32_t enabled = 0;
    int32_t count = 0;
    KUtils::ColCor* const* array = nullptr;
  };

  KUtils::ErrorCode ParseTag(klimg::TagHeader header, RIFileCallback& callback, const char* where);
  // The payload of a channel tag into a fresh table, inflated when the file
  // is compressed.
  KUtils::ErrorCode readChannelData(const klimg::TagHeader& header, KUtils::MBVTable& table, const char* where);
  KUtils::ErrorCode openStream(const char* fileName, PStream* stream, bool update, const char* where);
  // Channel data writing.
  KUtils::ErrorCode WTChan(const KUtils::RegionChannel& channel, int32_t index, int32_t x, int32_t y, int32_t width,
                           int32_t height, int32_t regionValue, uint32_t flags, int32_t value,
                           const KUtils::ChannelBuffer* alphaChannel);
  KUtils::ErrorCode writeChannelBuffer(const KUtils::RegionChannel& channel, int32_t x, int32_t y, int32_t width,
                                       int32_t height, uint32_t flags, PStream& target, int64_t& bytesWritten,
                                       const KUtils::ChannelBuffer* alphaChannel) const;
  bool correctionsActive(const KUtils::RegionChannel& channel) const;
  uint32_t blockFlags(const KUtils::KLRegionData& region, const KUtils::RegionChannel& channel, uint32_t base) const;
  // The caller's flags with 0x20 set when the alpha channel is at half
  // resolution; the alpha channel's pixels or null.
  static uint32_t baseFlags(const KUtils::KLRegionData& region, uint32_t flags, const KUtils::ChannelBuffer*& alpha);
  bool compressed() const { return (header_.flags & klimg::kFlagCompressed) != 0; }

  PStream* stream_ = nullptr;
  std::unique_ptr<PFileStream> fileStream_;
  bool writeMode_ = false;
  std::vector<klimg::ChannelRecord> channelRecords_;
  std::vector<klimg::TagIndexEntry> tagIndex_;
  klimg::FileHeader header_{};
  PMemStream memStream_{1000};
  std::vector<uint8_t> packedBuffer_;
  std::vector<uint8_t> rawBuffer_;
  ColorCorrections corrections_;
};

class RIFileMT : public RIFile, public KUtils::MultiThreadedFor {
 public:
  // Without a manager the object makes and owns one; threads <= 0 takes the
  // default worker count.
  RIFileMT(KUtils::ThreadManager* manager, int32_t threads);
  ~RIFileMT() override;

  KUtils::ErrorCode ParseFile(RIFileCallback& callback, int32_t unused) override;
  KUtils::ErrorCode WTRegionMT(const KUtils::KLRegionData* region, int32_t ignored, uint32_t flags, int32_t value,
                               KUtils::ProgressCallback* progress);

  void processItem(int32_t item, std::atomic<int32_t>* stop, uint32_t threadIndex, int32_t numThreads) override;

 private:
  struct ReadSlot {
    klimg::TagHeader header{};
    ZMemStream store;
  };
  class JobProcImpl : public JobProc {
   public:
    explicit JobProcImpl(RIFileMT& owner) : owner_(owner) {}
    int32_t execute(int32_t threadIndex, int32_t slot, void* context) override;

   private:
    RIFileMT& owner_;
  };
  struct RegionJob {
    const KUtils::RegionChannel* channel = nullptr;  // null: an index without data
  };

  KUtils::ErrorCode WTChanMT(int32_t worker, const KUtils::RegionChannel& channel, int32_t index, uint32_t flags);
  void recordError(KUtils::ErrorCode error);
  bool hasError();

  int32_t threads_;
  std::unique_ptr<KUtils::ThreadManager> ownedManager_;
  KUtils::ThreadManager* manager_;
  JobQueue queue_;
  JobProcImpl proc_{*this};
  JobGroup group_{&proc_};
  std::vector<std::unique_ptr<ReadSlot>> readSlots_;
  RIFileCallback* callback_ = nullptr;
  std::vector<std::unique_ptr<ZMemStream>> writeStreams_;
  std::vector<RegionJob> jobs_;
  const KUtils::KLRegionData* region_ = nullptr;
  uint32_t regionFlags_ = 0;
  int32_t regionValue_ = 0;
  const KUtils::ChannelBuffer* alphaChannel_ = nullptr;
  KUtils::CriticalSection lock_{KUtils::kCriticalSectionSpin};
  KUtils::ErrorCode firstError_;
  std::atomic<int32_t> jobError_{0};
};
