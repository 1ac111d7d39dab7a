#pragma once
// OpenEXR files behind the raw image file interface. ExrFile only forwards;
// an EXR data object does the work: ExrFileData writes scan-line files (one
// part, or one part per layer) from one region holding the whole image,
// ExrTiledFileData writes one tile per region. Both read any OpenEXR file
// back through ExrFile::Open and ParseFile.

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfPixelType.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfTiledInputFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kutils/pixels/channel_pixels.h"
#include "kutils/klimg/exr_streams.h"
#include "kutils/klimg/ri_attribute.h"
#include "kutils/klimg/ri_file.h"

// OpenEXR files on the system's streams: the stream is made first and
// outlives the OpenEXR object, which completes an output file when deleted.
class EXRMultiPartOutputFile : public EXROStreamHolder {
 public:
  EXRMultiPartOutputFile(const char* fileName, const Imf::Header* headers, int parts, int threads)
      : EXROStreamHolder(fileName) {
    file_.emplace(stream_, headers, parts, true, threads);
  }
  Imf::MultiPartOutputFile& file() { return *file_; }
  EXROutputStream& stream() { return stream_; }
  // Lets OpenEXR complete the file, then closes the stream: a failure of the
  // last bytes (a full disk) is reported, not only logged.
  KUtils::ErrorCode complete() {
    file_.reset();
    return stream_.close();
  }

 private:
  std::optional<Imf::MultiPartOutputFile> file_;
};

class EXRTiledOutputFile : public EXROStreamHolder {
 public:
  EXRTiledOutputFile(const char* fileName, const Imf::Header& header, int threads) : EXROStreamHolder(fileName) {
    file_.emplace(stream_, header, threads);
  }
  Imf::TiledOutputFile& file() { return *file_; }
  EXROutputStream& stream() { return stream_; }
  KUtils::ErrorCode complete() {
    file_.reset();
    return stream_.close();
  }

 private:
  std::optional<Imf::TiledOutputFile> file_;
};

class EXRInputFile : public EXRIStreamHolder, public Imf::InputFile {
 public:
  EXRInputFile(const char* fileName, int32_t bufferSize, int threads)
      : EXRIStreamHolder(fileName, bufferSize), Imf::InputFile(stream_, threads) {}
};

class EXRTiledInputFile : public EXRIStreamHolder, public Imf::TiledInputFile {
 public:
  EXRTiledInputFile(const char* fileName, int threads)
      : EXRIStreamHolder(fileName, 0), Imf::TiledInputFile(stream_, threads) {}
};

class EXRMultiPartInputFile : public EXRIStreamHolder, public Imf::MultiPartInputFile {
 public:
  EXRMultiPartInputFile(const char* fileName, int threads)
      : EXRIStreamHolder(fileName, 0), Imf::MultiPartInputFile(stream_, threads, true) {}
};

// The largest image OpenEXR reads; set once per process before the first
// file is opened, so a file's header cannot ask for more memory than that.
void setExrReadLimits(int maxWidth, int maxHeight);

// The render channels' metadata stored in "keloChannelInfo".
class ChannelInfoMap {
 public:
  struct Record {
    int32_t alias = -1;
    int32_t index = 0;
    uint32_t flags = 0;
    int32_t type = 7;
  };

  // A key already present keeps its first record.
  void insert(const std::string& key, const Record& record);
  const Record* find(const std::string& key) const;
  const std::vector<std::pair<std::string, Record>>& entries() const { return entries_; }

  // Compact JSON, keys escaped.
  std::string toJson() const;
  // Text that does not parse gives no records; members without integer
  // "alias", "index" and "flags" are skipped.
  static ChannelInfoMap fromJson(const std::string& text);

 private:
  std::vector<std::pair<std::string, Record>> entries_;
};

// One render channel of an OpenEXR file as the reader finds it.
struct ExrChannelGroup {
  std::string name;
  int32_t alias = -1;
  int32_t index = 0;
  uint32_t flags = 0;
  int32_t type = 7;
  std::string componentNames[4];
  int32_t componentKind = 0;  // 0 colour or single, 1 vector, 2 integer
  int32_t part = 0;
  bool isHalf = false;

  int32_t getType() const;
  int32_t getAlias() const;
};

class ExrChannelGroupTable {
 public:
  void build(const Imf::Header& first, const Imf::MultiPartInputFile* parts);
  std::vector<ExrChannelGroup> groups;
  int32_t upscaled = 0;

 private:
  ExrChannelGroup& findOrAdd(const std::string& name);
};

bool isReservedExrAttribute(const char* name);
// True when any field of the record is not zero.
bool readExrCameraInfo(const Imf::Header& header, CameraInfo& camera);
// The camera as the attributes "cameraTransform" (row-major), "cameraProjection"
// and the floats "cameraAperture" to "cameraFNumber".
void writeExrCameraInfo(Imf::Header& header, const CameraInfo& camera);
// Each renderer information entry as the text attribute "keloInfo/<name>".
void writeExrKeloInfo(Imf::Header& header, const KeloInfoMap& info);

// Half-resolution and replication bits of the channel fetch.
namespace ExrFetch {
inline constexpr uint32_t HalfResolution = 0x10;
inline constexpr uint32_t SecondHalfResolution = 0x20;
inline constexpr uint32_t Replicate = 0x40;
}  // namespace ExrFetch

// Writes each of `count` floats as an OpenEXR half over the low two bytes of
// its own slot when `pixelType` is HALF.
void convertFloatsToHalf(Imf::PixelType pixelType, void* values, int64_t count);

// Scan lines per compressed block of a compression.
int32_t exrLinesPerBlock(Imf::Compression compression);
// Rows written per step for a window: about 2 MiB of colours, whole
// compressed blocks, at most the window's height.
int32_t exrLinesPerChunk(int32_t width, int32_t height, Imf::Compression compression);

class ExrFileDataBase {
 public:
  virtual ~ExrFileDataBase() = default;

  virtual KUtils::ErrorCode create(const KUtils::KLRegionData* region) = 0;
  virtual KUtils::ErrorCode close() = 0;
  virtual KUtils::ErrorCode setCameraInfo(const CameraInfo& camera);
  virtual KUtils::ErrorCode setKeloInfo(const KeloInfoMap& info);
  virtual KUtils::ErrorCode setChannels(const RegionChannelList* channels) = 0;
  void setBitsPerChannel(int32_t bits) { pixelType = bits <= 16 ? Imf::HALF : Imf::FLOAT; }
  void setCompression(int32_t setting) { compressionSetting = setting; }
  virtual void setRegionMode(int32_t) {}
  void setFileName(const char* name) { fileName = name ? name : ""; }
  virtual KUtils::ErrorCode setExtraAttributes(const RIAttributeList& attributes);
  virtual KUtils::ErrorCode setExtraAttributes(const char* text);
  virtual KUtils::ErrorCode writeRegion(const KUtils::KLRegionData& region, uint32_t flags) = 0;
  virtual KUtils::ErrorCode setStampText(const char* text);
  virtual KUtils::ErrorCode setKfb2LayersInfo(const char* text);

  // Opens `fileName` for reading.
  KUtils::ErrorCode open();

  int32_t width = 0, height = 0;
  float pixelAspect = 1.0f;
  int32_t tileWidth = 0, tileHeight = 0, variableBucket = 0;
  bool multipleDepth = false;
  Imf::PixelType pixelType = Imf::HALF;
  int32_t compressionSetting = 3;
  RenderRegionInfo region{-1, 0, 0, 0, 0};
  int32_t frameNumber = 0;
  int32_t upscaled = 0;
  std::unique_ptr<EXRInputFile> inputFile;
  std::string fileName;
  int32_t correctionsEnabled = 0;
  int32_t correctionCount = 0;
  KUtils::ColCor* const* corrections = nullptr;

 protected:
  // The header the attributes go to; null before it exists.
  virtual Imf::Header* firstHeader() = 0;
  // Closes the input file and the given output file; the steps' errors.
  template <class OutputFile>
  KUtils::ErrorCode closeFiles(const char* where, std::unique_ptr<OutputFile>& output);
  Imf::Compression compression() const;
  Imf::Header makeHeader(const Imath::Box2i& dataWindow) const;
  Imf::PixelType channelPixelType(int32_t type, uint32_t flags) const;
  void writeChannelInfo(Imf::Header& header, const ChannelInfoMap& info) const;

  // Per-channel pixel buffers of the region being written.
  std::vector<std::vector<uint8_t>> channelBuffers;
  // The creation's outcome: once creation was tried, later creations and
  // region writes answer it instead of writing through a missing file.
  bool created = false;
  KUtils::ErrorCode createError;
};

// Scan-line output, single- or multi-part.
class ExrFileData : public ExrFileDataBase {
 public:
  struct ChannelEntry {
    int32_t regionIndex = 0;
    int32_t type = 0;
    int32_t alias = 0;
    uint32_t flags = 0;
    std::string name;
    std::string exrNames[4];
    int32_t part = -1;
  };

  explicit ExrFileData(bool multiPart) : multiPart_(multiPart) {}
  ~ExrFileData() override;

  KUtils::ErrorCode create(const KUtils::KLRegionData*) override { return {}; }
  KUtils::ErrorCode close() override;
  KUtils::ErrorCode setCameraInfo(const CameraInfo& camera) override;
  KUtils::ErrorCode setKeloInfo(const KeloInfoMap& info) override;
  KUtils::ErrorCode setChannels(const RegionChannelList* channels) override;
  void setRegionMode(int32_t mode) override { regionWriteMode_ = mode; }
  KUtils::ErrorCode setExtraAttributes(const RIAttributeList& attributes) override;
  KUtils::ErrorCode setExtraAttributes(const char* text) override;
  KUtils::ErrorCode writeRegion(const KUtils::KLRegionData& region, uint32_t flags) override;
  KUtils::ErrorCode setStampText(const char* text) override;
  KUtils::ErrorCode setKfb2LayersInfo(const char* text) override;

  // Builds the headers from the channel entries and the stored metadata.
  KUtils::ErrorCode createHeaders();
  KUtils::ErrorCode createFile(int threads);

  // One channel of the rectangle into `out`, rows packed; half-resolution
  // channels enlarged by replication or bilinearly.
  void copyRegionChannel(const KUtils::ChannelBuffer& table, int32_t type, const KUtils::RegionRect& rect,
                         uint8_t* out, int32_t stride, uint32_t flags) const;
  // A colour channel row by row through the colour corrections. Row source 0
  // fetches the row, 1 makes it black, anything else keeps the buffer.
  void copyRegionColorChannel(const KUtils::ChannelBuffer& table, const KUtils::RegionRect& rect, uint8_t* out,
                              const KUtils::ChannelBuffer* second, int32_t mode, int32_t rowSource, uint32_t flags);

  const std::vector<Imf::Header>& headers() const { return headers_; }
  const std::vector<ChannelEntry>& channels() const { return channels_; }
  int32_t partCount() const { return partCount_; }
  int32_t rgbaPart() const { return rgbaPart_; }
  const Imath::Box2i& dataWindow() const { return dataWindow_; }

 protected:
  Imf::Header* firstHeader() override { return headers_.empty() ? nullptr : &headers_[0]; }

 private:
  int32_t findOrAddPart(const std::string& name, bool otherFlag, std::string& inPart);
  int32_t addPart(const std::string& name);
  void fillChannelBuffers(int32_t part, const KUtils::KLRegionData& region, int32_t firstLine, int32_t lines,
                          bool apply);
  bool usable(const ChannelEntry& entry, const KUtils::KLRegionData& region, int32_t part) const;

  bool multiPart_;
  int32_t regionWriteMode_ = 0;
  Imath::Box2i dataWindow_;
  CameraInfo camera_{};
  std::string extraAttributesText_;
  RIAttributeList attributes_;
  std::vector<std::pair<std::string, std::string>> keloInfo_;
  std::string kfb2LayersText_;
  std::string stampText_;
  int32_t partCount_ = 0;
  std::vector<Imf::Header> headers_;
  std::unique_ptr<EXRMultiPartOutputFile> outputFile_;
  std::vector<ChannelEntry> channels_;
  std::vector<KUtils::Color> secondRow_;
  int32_t rgbaPart_ = -1;
};

// Tiled output: one header, written into at once; one tile per region.
class ExrTiledFileData : public ExrFileDataBase {
 public:
  ~ExrTiledFileData() override;

  KUtils::ErrorCode create(const KUtils::KLRegionData* region) override;
  KUtils::ErrorCode close() override;
  KUtils::ErrorCode setChannels(const RegionChannelList* channels) override;
  KUtils::ErrorCode writeRegion(const KUtils::KLRegionData& region, uint32_t flags) override;

  const Imf::Header* header() const { return header_.get(); }

 protected:
  Imf::Header* firstHeader() override { return header_.get(); }

 private:
  std::unique_ptr<Imf::Header> header_;
  std::unique_ptr<EXRTiledOutputFile> outputFile_;
  // The EXR names of each listed channel's components (none: not written).
  std::vector<std::vector<std::string>> exrNames_;
};

class ExrFile : public RIFileBase {
 public:
  // 0 scan-line single-part, 1 tiled, 2 scan-line multi-part.
  explicit ExrFile(int32_t kind);
  ~ExrFile() override;

  KUtils::ErrorCode Create(const char* fileName, PStream* stream) override;
  KUtils::ErrorCode Open(const char* fileName, PStream* stream) override;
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
  KUtils::ErrorCode WTAttributeList(const RIAttributeList* attributes) override;
  KUtils::ErrorCode WTExtraAttributes(const char* text) override;
  KUtils::ErrorCode WTSceneInfo(const SceneInfo&) override { return {}; }
  KUtils::ErrorCode WTStampText(const char* text) override;
  KUtils::ErrorCode WTFrameNumber(int32_t frame) override;
  KUtils::ErrorCode WTKeloSettings(const void*, int32_t) override { return {}; }
  KUtils::ErrorCode setColorCorrections(int32_t enabled, int32_t count, KUtils::ColCor* const* corrections) override;

  KUtils::ErrorCode WTKFB2LayersInfo(const char* text);
  void setCompression(int32_t setting);
  void setRegionMode(int32_t mode);
  void setUpscaled(int32_t flag);

  int32_t kind() const { return kind_; }
  bool deep() const { return deep_; }
  ExrFileDataBase* data() const { return data_.get(); }

 private:
  static std::unique_ptr<ExrFileDataBase> makeExrFileData(int32_t kind);

  std::unique_ptr<ExrFileDataBase> data_;
  int32_t kind_;
  bool deep_ = false;
};
