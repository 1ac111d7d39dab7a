// ExrFile forwarding, the EXR data objects' headers, channels, metadata
// attributes, creation and closing.
#include "kutils/klimg/exr_file.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfThreading.h>

#include <exception>

using KUtils::ErrorCode;

namespace {

constexpr uint32_t kNoStorage = 0x2;
constexpr uint32_t kInfoOnly = 0x200;
constexpr uint32_t kCountAnyway = 0x20000;
constexpr uint32_t kFullFloat = 0x40;
constexpr uint32_t kLongNames = 0x1000;

// A channel that stores no pixels still counts when kCountAnyway is set: flags 0x20200 pass both
// tests, so the channel is listed in the channel info but gets no EXR channel, while 0x200 alone
// is skipped entirely.
bool counted(uint32_t flags) { return (flags & (kNoStorage | kInfoOnly)) == 0 || (flags & kCountAnyway) != 0; }
bool infoOnly(uint32_t flags) { return (flags & (kNoStorage | kInfoOnly)) != 0; }

// EXR names of a channel's components. `prefixEmpty` writes "." before the
// suffixes also for an empty name (the tiled layout).
std::vector<std::string> exrChannelNames(int32_t type, int32_t alias, const std::string& n, bool longNames,
                                         bool singleDepth, bool tiled) {
  const std::string prefix = (tiled || !n.empty()) ? n + "." : "";
  const char* const rgb[] = {"R", "G", "B"};
  const char* const longRgb[] = {"red", "green", "blue"};
  switch (type) {
    case 1:
      // Z is the usual EXR name for depth, and it can be given once only; with several depth
      // channels each one keeps its own name.
      return {(alias == 117 && singleDepth) ? std::string("Z") : n};
    case 2:
      // The main colour and alpha ignore n and go without a prefix, which puts them in the unnamed
      // default layer; long names are not used for them in tiled files.
      if (alias == 126) {
        if (longNames && !tiled) return {"red", "green", "blue"};
        return {"R", "G", "B"};
      }
      if (alias == 125) return {"A"};
      if (longNames) return {prefix + longRgb[0], prefix + longRgb[1], prefix + longRgb[2]};
      return {prefix + rgb[0], prefix + rgb[1], prefix + rgb[2]};
    case 3:
      return {prefix + "X", prefix + "Y"};
    case 4:
      return {n};
    case 5:
      return {prefix + "X", prefix + "Y", prefix + "Z"};
    case 6:
      if (longNames) return {prefix + "red", prefix + "green", prefix + "blue", prefix + "A"};
      return {prefix + "R", prefix + "G", prefix + "B", prefix + "A"};
    default:
      return {};
  }
}

std::string infoKey(int32_t alias, const std::string& n) {
  // Fixed keys: ChannelInfoMap::insert keeps the first record of a key, so a second main colour
  // channel does not replace the first.
  if (alias == 126) return "RGB color";
  if (alias == 125) return "Alpha";
  return n;
}

void writeKeloPairs(Imf::Header& header, const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [key, value] : pairs) header.insert("keloInfo/" + key, Imf::StringAttribute(value));
}

std::vector<std::pair<std::string, std::string>> keloPairs(const KeloInfoMap& info) {
  std::vector<std::pair<std::string, std::string>> pairs;
  info.forEach([&](const char* key, const KUtils::CharString& value) {
    pairs.emplace_back(key, value.ptr() ? value.ptr() : "");
  });
  return pairs;
}

ErrorCode noHeader(const char* where) { return ErrorCode(where, -3, "Header not created yet"); }

}  // namespace

// ---- ExrFileDataBase ----

Imf::Compression ExrFileDataBase::compression() const {
  // The setting is the OpenEXR enum value plus one: 1 gives NO_COMPRESSION, 4 ZIP, 9 DWAA and 10
  // DWAB. Any other number falls back to ZIP.
  if (compressionSetting >= 1 && compressionSetting <= 10) return static_cast<Imf::Compression>(compressionSetting - 1);
  return Imf::ZIP_COMPRESSION;
}

Imf::Header ExrFileDataBase::makeHeader(const Imath::Box2i& dataWindow) const {
  // Both windows include their last pixel, hence the minus one: a width of 1920 gives x from 0 to
  // 1919. The display window always covers the whole image, and only the data window may differ.
  return Imf::Header(Imath::Box2i({0, 0}, {width - 1, height - 1}), dataWindow, pixelAspect, Imath::V2f(0, 0), 1.0f,
                     Imf::INCREASING_Y, compression());
}

Imf::PixelType ExrFileDataBase::channelPixelType(int32_t type, uint32_t flags) const {
  if (type == 4) return Imf::UINT;
  // The flag only lifts HALF to FLOAT; integer channels have already returned as UINT, whatever
  // the file's pixel type.
  if ((flags & kFullFloat) && pixelType == Imf::HALF) return Imf::FLOAT;
  return pixelType;
}

void ExrFileDataBase::writeChannelInfo(Imf::Header& header, const ChannelInfoMap& info) const {
  header.insert("keloChannelInfo", Imf::StringAttribute(info.toJson()));
  header.insert("keloChannelsHasUpscaling", Imf::IntAttribute(upscaled));
}

void writeExrCameraInfo(Imf::Header& header, const CameraInfo& camera) {
  const float* t = camera.cameraTransform;
  // The 16 floats are taken as rows: t[12] to t[14] land in the last row, where Imath keeps the
  // translation.
  header.insert("cameraTransform", Imf::M44fAttribute(Imath::M44f(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8],
                                                                   t[9], t[10], t[11], t[12], t[13], t[14], t[15])));
  header.insert("cameraProjection", Imf::IntAttribute(camera.cameraProjection));
  const std::pair<const char*, float> floats[] = {
      {"cameraAperture", camera.cameraAperture},       {"cameraFov", camera.cameraFov},
      {"cameraTargetDistance", camera.cameraTargetDistance}, {"cameraNearRange", camera.cameraNearRange},
      {"cameraFarRange", camera.cameraFarRange},       {"cameraNearClip", camera.cameraNearClip},
      {"cameraFarClip", camera.cameraFarClip},         {"cameraFocalLength", camera.cameraFocalLength},
      {"cameraFNumber", camera.cameraFNumber}};
  for (const auto& [name, value] : floats) header.insert(name, Imf::FloatAttribute(value));
}

void writeExrKeloInfo(Imf::Header& header, const KeloInfoMap& info) { writeKeloPairs(header, keloPairs(info)); }

ErrorCode ExrFileDataBase::setCameraInfo(const CameraInfo& camera) {
  // Works on a header that exists already and returns error -3 otherwise. ExrFileData overrides
  // the setters to store their values and calls these versions from createHeaders, once the header
  // is there.
  Imf::Header* header = firstHeader();
  if (!header) return noHeader("ExrFileDataBase::setCameraInfo");
  writeExrCameraInfo(*header, camera);
  return {};
}

ErrorCode ExrFileDataBase::setKeloInfo(const KeloInfoMap& info) {
  Imf::Header* header = firstHeader();
  if (!header) return noHeader("ExrFileDataBase::setKeloInfo");
  writeExrKeloInfo(*header, info);
  return {};
}

ErrorCode ExrFileDataBase::setExtraAttributes(const RIAttributeList& attributes) {
  static constexpr const char* kWhere = "ExrFileDataBase::setExtraAttributes";
  Imf::Header* header = firstHeader();
  if (!header) return noHeader(kWhere);
  ExrHeaderWrapper wrapper(*header);
  return writeAttributeList(wrapper, attributes, kWhere);
}

ErrorCode ExrFileDataBase::setExtraAttributes(const char* text) {
  Imf::Header* header = firstHeader();
  if (!header) return noHeader("ExrFileDataBase::setExtraAttributes");
  if (!text || !*text) return {};
  ErrorCode result;
  return writeEXRHeaderAttributes(result, *header, text);
}

ErrorCode ExrFileDataBase::setStampText(const char* text) {
  Imf::Header* header = firstHeader();
  if (!header) return noHeader("ExrFileDataBase::setStampText");
  if (text && *text) header->insert("stampText", Imf::StringAttribute(text));
  return {};
}

ErrorCode ExrFileDataBase::setKfb2LayersInfo(const char* text) {
  Imf::Header* header = firstHeader();
  if (!header) return noHeader("ExrFileDataBase::setKfb2LayersInfo");
  if (!text || !*text) return {};
  header->insert("kfb2_layers_json", Imf::StringAttribute(text));
  header->insert("applied_color_corrections", Imf::IntAttribute(correctionsEnabled));
  return {};
}

// Shared end of both file kinds. Each step has its own try block, so that a failure in one does
// not keep the later ones from running and the objects are released in any case. When several
// steps fail, the last error is returned.
template <class OutputFile>
ErrorCode ExrFileDataBase::closeFiles(const char* where, std::unique_ptr<OutputFile>& output) {
  ErrorCode result;
  try {
    inputFile.reset();
  } catch (const std::exception& e) {
    result = ErrorCode(where, -1, "Error closing OpenExr input file: %s", e.what());
  }
  if (output) {
    try {
      output->stream().finish();
    } catch (const std::exception& e) {
      result = ErrorCode(where, -1, "Error flushing OpenExr output file: %s", e.what());
    }
    try {
      const ErrorCode closed = output->complete();
      if (closed) result = ErrorCode(where, -1, "Error closing OpenExr output file: %s", closed.toString().ptr());
    } catch (const std::exception& e) {
      result = ErrorCode(where, -1, "Error closing OpenExr output file: %s", e.what());
    }
    output.reset();
  }
  channelBuffers.clear();
  // Lets createFile or create run again for the next file; without it they would keep returning
  // the old createError.
  created = false;
  createError = ErrorCode();
  return result;
}

// ---- ExrFileData ----

ExrFileData::~ExrFileData() { (void)close(); }

ErrorCode ExrFileData::close() {
  // The destructor calls this too. After an explicit close the output is already gone, so the
  // second run only clears empty containers. The stored metadata stays and goes into the next
  // file's headers unless it is replaced.
  ErrorCode result = closeFiles("ExrFileData::close", outputFile_);
  headers_.clear();
  partCount_ = 0;
  channels_.clear();
  secondRow_.clear();
  return result;
}

ErrorCode ExrFileData::setCameraInfo(const CameraInfo& camera) {
  // Only stored, as createHeaders builds the headers later; the order of the metadata calls and
  // setChannels does not matter here.
  camera_ = camera;
  return {};
}

ErrorCode ExrFileData::setKeloInfo(const KeloInfoMap& info) {
  keloInfo_ = keloPairs(info);
  return {};
}

// The headers are built at the region write, where a failing attribute
// could only be dropped: the list is tried on a scratch header now, so that
// it fails here as it does for a tiled file, and is kept only when whole.
ErrorCode ExrFileData::setExtraAttributes(const RIAttributeList& attributes) {
  Imf::Header scratch;
  ExrHeaderWrapper wrapper(scratch);
  if (ErrorCode error = writeAttributeList(wrapper, attributes, "ExrFileDataBase::setExtraAttributes")) return error;
  attributes_.clear();
  attributes_.copyFrom(attributes);
  return {};
}

ErrorCode ExrFileData::setExtraAttributes(const char* text) {
  if (text && *text) extraAttributesText_ = text;
  return {};
}

ErrorCode ExrFileData::setStampText(const char* text) {
  // Kept like the other metadata: the headers are built at the region write.
  if (text && *text) stampText_ = text;
  return {};
}

ErrorCode ExrFileData::setKfb2LayersInfo(const char* text) {
  // Null or empty text clears the stored value here, unlike the stamp and extra attribute texts,
  // which keep the earlier one.
  kfb2LayersText_ = text ? text : "";
  return {};
}

ErrorCode ExrFileData::setChannels(const RegionChannelList* list) {
  if (!list) return ErrorCode("ExrFileData::setChannels", -1, "No channels specified");
  if (!width || !height) return ErrorCode("ExrFileData::setChannels", -2, "No resolution specified yet");
  channels_.clear();
  int32_t depthChannels = 0;
  for (int32_t i = 0; i < list->count(); ++i) {
    KUtils::RegionChannelCallback* c = (*list)[i];
    if (c && counted(c->getFlags()) && c->getAlias() == 117) ++depthChannels;
  }
  multipleDepth = depthChannels > 1;
  for (int32_t i = 0; i < list->count(); ++i) {
    KUtils::RegionChannelCallback* c = (*list)[i];
    if (!c || !counted(c->getFlags())) continue;
    ChannelEntry entry;
    // Position in the caller's list, which differs from the position in channels_ once a channel
    // is skipped: if the second of four is not counted, the entries hold 0, 2 and 3.
    entry.regionIndex = i;
    entry.type = c->getType();
    entry.alias = c->getAlias();
    entry.flags = c->getFlags();
    entry.name = c->getName() ? c->getName() : "";
    channels_.push_back(std::move(entry));
  }
  channelBuffers.assign(channels_.size(), {});
  return {};
}

int32_t ExrFileData::addPart(const std::string& name) {
  Imf::Header header = makeHeader(dataWindow_);
  header.setType(Imf::SCANLINEIMAGE);
  header.setName(name);
  // Fills a slot that createHeaders has set aside. No channel adds more than one part, so one slot
  // per channel is enough.
  headers_[static_cast<size_t>(partCount_)] = std::move(header);
  return partCount_++;
}

// Chooses the part for a channel and puts what remains of its name into inPart. In a multi-part
// file "light.key.x" is split at the first dot into part "light" and "key.x"; a name without a
// dot, or with only a dot at its end, is not split.
int32_t ExrFileData::findOrAddPart(const std::string& name, bool otherFlag, std::string& inPart) {
  std::string partName;
  if (!multiPart_) {
    inPart = name;
    return partCount_ > 0 ? 0 : addPart("");
  }
  const size_t dot = name.find('.');
  if (dot != std::string::npos && dot + 1 < name.size()) {
    partName = name.substr(0, dot);
    inPart = name.substr(dot + 1);
  } else if (otherFlag) {
    // A single-valued channel is named by inPart alone and would end up with an empty name in a
    // part of its own, so these share one part and keep their names there.
    partName = "other";
    inPart = name;
  } else {
    partName = name;
    inPart.clear();
  }
  for (int32_t p = 0; p < partCount_; ++p) {
    if (headers_[static_cast<size_t>(p)].name() == partName) return p;
  }
  return addPart(partName);
}

// Turns channels_ into headers, EXR names and the channel info, all rebuilt from scratch. It needs
// channels_ filled by setChannels and dataWindow_ set, since addPart puts that window into each
// header.
ErrorCode ExrFileData::createHeaders() {
  partCount_ = 0;
  rgbaPart_ = -1;
  // At least one header even without channels, because headers_[0] is used below.
  headers_.assign(multiPart_ ? std::max<size_t>(1, channels_.size()) : 1, Imf::Header());
  channelBuffers.assign(channels_.size(), {});
  ChannelInfoMap info;
  int32_t index = 0;
  for (ChannelEntry& e : channels_) {
    e.part = -1;
    for (std::string& n : e.exrNames) n.clear();
    const bool singleDepth = e.type == 1 && e.alias == 117 && !multipleDepth;
    if (infoOnly(e.flags) || e.type < 1 || e.type > 6) {
      info.insert(infoKey(e.alias, singleDepth ? "Z" : e.name), {e.alias, index++, e.flags, e.type});
      continue;
    }
    std::string inPart = e.name;
    if (!multiPart_) {
      e.part = findOrAddPart(e.name, false, inPart);
    } else if (e.type == 2 && (e.alias == 126 || e.alias == 125)) {
      if (rgbaPart_ < 0) rgbaPart_ = addPart("rgba");
      e.part = rgbaPart_;
      inPart.clear();
    } else if (singleDepth) {
      e.part = -1;
      // Another channel may have made a part called "depth" already, for instance a colour element
      // with that name.
      for (int32_t p = 0; p < partCount_ && e.part < 0; ++p) {
        if (headers_[static_cast<size_t>(p)].name() == "depth") e.part = p;
      }
      if (e.part < 0) e.part = addPart("depth");
    } else {
      e.part = findOrAddPart(e.name, e.type == 1 || e.type == 4, inPart);
    }
    // Settings 9 and 10 are DWAA and DWAB; with other compressions the short names are used
    // despite the flag.
    const bool longNames = (e.flags & kLongNames) && (compressionSetting == 9 || compressionSetting == 10);
    const std::vector<std::string> names = exrChannelNames(e.type, e.alias, inPart, longNames, singleDepth, false);
    Imf::Header& header = headers_[static_cast<size_t>(e.part)];
    for (size_t k = 0; k < names.size(); ++k) {
      header.channels().insert(names[k], Imf::Channel(channelPixelType(e.type, e.flags), 1, 1, false));
      e.exrNames[k] = names[k];
    }
    std::string key = singleDepth ? "Z" : inPart;
    // The key has to include the part: a colour channel "diffuse" with an empty inPart gets the
    // key "diffuse", and a single-valued "mask" in the shared part gets "other.mask".
    if (multiPart_ && e.alias != 126 && e.alias != 125) {
      const std::string& part = headers_[static_cast<size_t>(e.part)].name();
      key = key.empty() ? part : part + "." + key;
    }
    info.insert(infoKey(e.alias, key), {e.alias, index++, e.flags, e.type});
  }
  Imf::Header& first = headers_[0];
  writeChannelInfo(first, info);
  // The stored metadata goes into the first header; a bad entry does not
  // stop the file.
  (void)ExrFileDataBase::setCameraInfo(camera_);
  (void)ExrFileDataBase::setExtraAttributes(extraAttributesText_.c_str());
  (void)ExrFileDataBase::setExtraAttributes(attributes_);
  writeKeloPairs(first, keloInfo_);
  (void)ExrFileDataBase::setKfb2LayersInfo(kfb2LayersText_.c_str());
  (void)ExrFileDataBase::setStampText(stampText_.c_str());
  return {};
}

ErrorCode ExrFileData::createFile(int threads) {
  if (created) return createError;
  outputFile_.reset();
  if (headers_.empty()) return ErrorCode("ExrFileData::createFile", -1, "Header not created yet");
  // Set before the attempt, so a file that cannot be created is tried once and later calls return
  // the same error until close. The missing header above is not remembered in this way, and a call
  // after createHeaders goes ahead.
  created = true;
  try {
    // partCount_ and not headers_.size(): the slots behind it were set aside but never filled.
    // Fewer than two threads are passed as 0.
    outputFile_ = std::make_unique<EXRMultiPartOutputFile>(fileName.c_str(), headers_.data(), partCount_,
                                                           threads < 2 ? 0 : threads);
  } catch (const std::exception& e) {
    createError = ErrorCode("ExrFileData::createFile", -1, "Error creating OpenExr file: %s", e.what());
  }
  return createError;
}

// ---- ExrTiledFileData ----

ExrTiledFileData::~ExrTiledFileData() { (void)close(); }

ErrorCode ExrTiledFileData::close() {
  ErrorCode result = closeFiles("ExrTiledFileData::close", outputFile_);
  header_.reset();
  return result;
}

ErrorCode ExrTiledFileData::setChannels(const RegionChannelList* list) {
  static constexpr const char* kWhere = "ExrTiledFileData::setChannels";
  if (!list) return ErrorCode(kWhere, -1, "No channels specified");
  if (!width || !height) return ErrorCode(kWhere, -2, "No resolution specified yet");
  // A new header replaces the old one with everything written into it, so metadata has to be set
  // after this call, while resolution, region, compression and pixel type have to be set before.
  header_.reset();
  // No region given: the whole image is used. The mode stays -1, so a later call with another
  // resolution works the window out anew.
  if (region.mode == -1) region = {-1, 0, 0, width, height};
  try {
    header_ = std::make_unique<Imf::Header>(makeHeader(
        Imath::Box2i({region.x, region.y}, {region.x + region.width - 1, region.y + region.height - 1})));
    int32_t depthChannels = 0;
    for (int32_t i = 0; i < list->count(); ++i) {
      KUtils::RegionChannelCallback* c = (*list)[i];
      if (c && !(c->getFlags() & kNoStorage) && c->getAlias() == 117) ++depthChannels;
    }
    multipleDepth = depthChannels > 1;
    // Indexed by position in the list, skipped channels included, unlike ExrFileData, which has
    // one buffer per counted channel.
    channelBuffers.assign(static_cast<size_t>(list->count()), {});
    exrNames_.assign(static_cast<size_t>(list->count()), {});
    ChannelInfoMap info;
    int32_t index = 0;
    for (int32_t i = 0; i < list->count(); ++i) {
      KUtils::RegionChannelCallback* c = (*list)[i];
      if (!c || !counted(c->getFlags())) continue;
      const int32_t type = c->getType(), alias = c->getAlias();
      const uint32_t flags = c->getFlags();
      const std::string name = c->getName() ? c->getName() : "";
      const bool singleDepth = type == 1 && alias == 117 && !multipleDepth;
      if (!infoOnly(flags)) {
        const bool longNames = (flags & kLongNames) && (compressionSetting == 9 || compressionSetting == 10);
        exrNames_[static_cast<size_t>(i)] = exrChannelNames(type, alias, name, longNames, singleDepth, true);
        for (const std::string& n : exrNames_[static_cast<size_t>(i)]) {
          header_->channels().insert(n, Imf::Channel(channelPixelType(type, flags), 1, 1, false));
        }
      }
      info.insert(infoKey(alias, singleDepth ? "Z" : name), {alias, index++, flags, type});
    }
    writeChannelInfo(*header_, info);
  } catch (const std::exception& e) {
    // A half-filled header must not reach create.
    header_.reset();
    return ErrorCode(kWhere, -1, "OpenEXR error: %s", e.what());
  }
  return {};
}

ErrorCode ExrTiledFileData::create(const KUtils::KLRegionData*) {
  static constexpr const char* kWhere = "ExrTiledFileData::create";
  if (created) return createError;
  outputFile_.reset();
  // These two checks come before created is set, so they are made again on each call and a header
  // supplied later is accepted.
  if (variableBucket) return ErrorCode(kWhere, -1, "Tiled OpenExr does not support variable bucket size");
  if (!header_) return ErrorCode(kWhere, -1, "Header not created yet");
  created = true;
  try {
    // One level only, the full resolution, so the rounding mode has no effect.
    header_->setTileDescription(Imf::TileDescription(static_cast<unsigned>(tileWidth), static_cast<unsigned>(tileHeight),
                                                     Imf::ONE_LEVEL, Imf::ROUND_DOWN));
    outputFile_ = std::make_unique<EXRTiledOutputFile>(fileName.c_str(), *header_, Imf::globalThreadCount());
  } catch (const std::exception& e) {
    createError = ErrorCode(kWhere, -1, "Error creating OpenExr file: %s", e.what());
  }
  return createError;
}

// ---- ExrFile ----

ExrFile::ExrFile(int32_t kind) : data_(makeExrFileData(kind)), kind_(kind) {}

ExrFile::~ExrFile() = default;

// Kind 1 is a tiled file, kind 2 a scanline file with several parts, and any other number a
// scanline file with one part.
std::unique_ptr<ExrFileDataBase> ExrFile::makeExrFileData(int32_t kind) {
  if (kind == 1) return std::make_unique<ExrTiledFileData>();
  return std::make_unique<ExrFileData>(kind == 2);
}

ErrorCode ExrFile::Create(const char* fileName, PStream*) {
  if (!data_) return ErrorCode("ExrFile::Create", -1, "Cannot create exr file data");
  // The file is not opened yet; that happens at the first WTRegion, which is where a bad path
  // shows up.
  data_->setFileName(fileName);
  return {};
}

ErrorCode ExrFile::Close() { return data_ ? data_->close() : ErrorCode(); }

ErrorCode ExrFile::WriteHeader(int32_t bitsPerChannel) {
  if (data_) data_->setBitsPerChannel(bitsPerChannel);
  return {};
}

// Comes before WTChannelInfo, where a zero width or height is refused.
ErrorCode ExrFile::WTResolution(int32_t width, int32_t height, float pixelAspect) {
  if (data_) {
    data_->width = width;
    data_->height = height;
    data_->pixelAspect = pixelAspect;
  }
  return {};
}

ErrorCode ExrFile::WTTileInfo(int32_t tileWidth, int32_t tileHeight, int32_t variableBucket) {
  if (data_ && kind_ == 1) {
    data_->tileWidth = tileWidth;
    data_->tileHeight = tileHeight;
    data_->variableBucket = variableBucket;
  }
  return {};
}

ErrorCode ExrFile::WTRegion(const KUtils::KLRegionData* region, int32_t, uint32_t flags, int32_t,
                            KUtils::ProgressCallback*) {
  if (!region || !data_) return {};
  // Runs for each region. For a tiled file only the first attempt opens the output; later calls
  // return its stored result, so a failed creation makes the following regions fail too.
  ErrorCode created = data_->create(region);
  if (created) {
    ErrorCode result;
    ErrorCode::wrap(result, created, "ExrFile::WTRegion", -1, "Error creating OpenExr file");
    return result;
  }
  try {
    return data_->writeRegion(*region, flags);
  } catch (const std::exception& e) {
    if (kind_ == 1) return ErrorCode("ExrFile::WTRegion", -1, "Error writing tile to .exr file: %s", e.what());
    return ErrorCode("ExrFile::WTRegion", -1, "Error writing .exr file: %s", e.what());
  }
}

ErrorCode ExrFile::WTChannelInfo(const RegionChannelList* channels) {
  return data_ ? data_->setChannels(channels) : ErrorCode();
}

ErrorCode ExrFile::WTChannelInfo(const KUtils::KLRegionData* region) {
  if (!region) return ErrorCode("ExrFile::WTChannelInfo", -1, "No region data specified");
  if (!data_) return ErrorCode("ExrFile::WTChannelInfo", -1, "EXR data not created");
  // list holds bare pointers, so owned has to live until setChannels returns. That is long enough,
  // since both versions copy the names and numbers they need.
  std::vector<std::unique_ptr<RIFileRegionChannelCallback>> owned;
  RegionChannelList list;
  for (int32_t i = 0; i < region->channelCount(); ++i) {
    const KUtils::RegionChannel& c = region->channel(i);
    // Each channel of the region is added, skipped kinds too, so that a list position equals the
    // channel's index in the region.
    owned.push_back(std::make_unique<RIFileRegionChannelCallback>(c.type, c.alias, c.name, c.flags));
    list.append(owned.back().get());
  }
  return data_->setChannels(&list);
}

ErrorCode ExrFile::WTCameraInfo(const CameraInfo& camera) {
  return data_ ? data_->setCameraInfo(camera) : ErrorCode();
}

ErrorCode ExrFile::WTKeloInfo(const KeloInfoMap& info) { return data_ ? data_->setKeloInfo(info) : ErrorCode(); }

ErrorCode ExrFile::WTRenderRegion(const RenderRegionInfo& region) {
  // For a tiled file WTChannelInfo turns this into the data window, so it has to come first.
  if (data_) data_->region = region;
  return {};
}

ErrorCode ExrFile::WTAttributeList(const RIAttributeList* attributes) {
  if (!data_ || !attributes || attributes->getCount() == 0) return {};
  return data_->setExtraAttributes(*attributes);
}

ErrorCode ExrFile::WTExtraAttributes(const char* text) {
  if (!data_ || !text || !*text) return {};
  return data_->setExtraAttributes(text);
}

ErrorCode ExrFile::WTStampText(const char* text) {
  if (!data_ || !text || !*text) return {};
  return data_->setStampText(text);
}

ErrorCode ExrFile::WTFrameNumber(int32_t frame) {
  if (data_) data_->frameNumber = frame;
  return {};
}

ErrorCode ExrFile::setColorCorrections(int32_t enabled, int32_t count, KUtils::ColCor* const* corrections) {
  if (!data_) return ErrorCode("ExrFile::setColorCorrections", -1, "No EXR data object");
  data_->correctionsEnabled = enabled;
  data_->correctionCount = count;
  // Only the pointer is stored: the array has to stay alive as long as the data object can use it.
  data_->corrections = corrections;
  return {};
}

ErrorCode ExrFile::WTKFB2LayersInfo(const char* text) {
  if (!data_) return ErrorCode("ExrFile::WTKFB2LayersInfo", -1, "No EXR data object");
  // Empty text is passed on, because ExrFileData uses it to clear an earlier one.
  return data_->setKfb2LayersInfo(text);
}

void ExrFile::setCompression(int32_t setting) {
  // Takes effect when a header is built: in WTChannelInfo for a tiled file, at the region write
  // otherwise.
  if (data_) data_->setCompression(setting);
}

void ExrFile::setRegionMode(int32_t mode) {
  if (data_) data_->setRegionMode(mode);
}

void ExrFile::setUpscaled(int32_t flag) {
  if (data_) data_->upscaled = flag;
}
