/*
 * Creates the image file, writes its header and descriptive tags, and finishes it with an index of
 * tags. Create chooses the stream and clears the index, WriteHeader lays down the fixed header,
 * and the tag writers then append in call order. Tags that go through WriteTagHeader are
 * remembered in tagIndex_ with their positions; a few fixed records write their header directly
 * and are not. Close appends the index and patches its offset into the file header, so a file is
 * complete only after Close has succeeded.
 */
#include <cstddef>
#include <algorithm>
#include <cstring>

#include "kutils/klimg/ri_file.h"
#include "kutils/streams/pfile_stream.h"
#include "ri_file_io.h"

using KUtils::ErrorCode;
using klimg::wrapped;

namespace {

ErrorCode noStream(const char* where) { return ErrorCode(where, -1, "No file stream"); }

// Writes one value of a fixed-layout tag, checked for its byte count.
ErrorCode put(PStream& s, const void* data, size_t size) { return s.WriteBuffer(data, static_cast<int32_t>(size)); }

}  // namespace

RIFile::RIFile() = default;

// Destruction does not call Close, so the index and its offset are written only if the owner
// closes the file explicitly.
RIFile::~RIFile() = default;

// Keeps the array pointer without copying the entries, so the array and its corrections must
// outlive the channel writes that use them. Null entries are allowed; the channel writer skips
// them.
ErrorCode RIFile::setColorCorrections(int32_t enabled, int32_t count, KUtils::ColCor* const* corrections) {
  corrections_ = ColorCorrections{enabled, count, corrections};
  return {};
}

// A stream passed in is used as it is and fileName is ignored; without one, a file stream is
// created and owned by this object. Close closes either kind, so a caller's stream is closed too,
// though never deleted here.
ErrorCode RIFile::Create(const char* fileName, PStream* stream) {
  fileStream_.reset();
  // Resetting fileStream_ may have destroyed the object stream_ pointed to, so the raw pointer is
  // cleared along with it.
  stream_ = nullptr;
  ErrorCode error;
  if (stream) {
    stream_ = stream;
  } else {
    fileStream_ = std::make_unique<PFileStream>();
    error = fileStream_->Create(fileName, PFileStream::ModeCreateAlways);
    stream_ = fileStream_.get();
  }
  // Makes Close write the index. Clearing the old entries keeps positions from a previous file out
  // of the new one.
  writeMode_ = true;
  tagIndex_.clear();
  return error;
}

ErrorCode RIFile::WriteHeader(int32_t) {
  static constexpr const char* kWhere = "RIFile::WriteHeader";
  if (!stream_) return noStream(kWhere);
  // The index offset is not known yet; Close fills bytes 12 to 19 of the stream once it is.
  header_ = klimg::FileHeader{{'P', 'M', 'K', 'L'}, 1, 3, 0, 0, klimg::kFlagCompressed, {0, 0}};
  if (ErrorCode error = put(*stream_, &header_, sizeof header_)) return wrapped(error, kWhere, -1, "Error writing to stream.");
  return {};
}

// Starts a tag and records it for the index. The caller must follow it with exactly payloadSize
// bytes, because the stored size covers header and payload together.
ErrorCode RIFile::WriteTagHeader(uint32_t type, uint32_t payloadSize, const uint32_t (&p)[8]) {
  static constexpr const char* kWhere = "RIFile::WriteTagHeader";
  if (!stream_) return noStream(kWhere);
  // Taken before the write, so the index entry points at the start of the header and not at the
  // payload.
  const int64_t position = stream_->GetPosition();
  klimg::TagHeader header{type, payloadSize + klimg::kTagHeaderSize, {}};
  std::copy(std::begin(p), std::end(p), header.p);
  if (ErrorCode error = put(*stream_, &header, sizeof header)) return wrapped(error, kWhere, -1, "Error writing to stream.");
  // Recorded only after the header was written, so a failed header leaves no entry behind.
  tagIndex_.push_back(klimg::TagIndexEntry{header, static_cast<uint64_t>(position)});
  return {};
}

// The whole tag fits in the header parameters, so its payload size is 0. The aspect ratio is
// stored as the float's bit pattern, not converted: 1.0 becomes 0x3F800000. Unused parameters are
// zero.
ErrorCode RIFile::WTResolution(int32_t width, int32_t height, float pixelAspect) {
  static constexpr const char* kWhere = "RIFile::WTResolution";
  if (!stream_) return noStream(kWhere);
  const uint32_t p[8] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), std::bit_cast<uint32_t>(pixelAspect),
                         resolutionFlag != 0 ? 1u : 0u};
  if (ErrorCode error = WriteTagHeader(klimg::kResolution, 0, p)) return wrapped(error, kWhere, -1, "Error writing tag header.");
  return {};
}

ErrorCode RIFile::WTTileInfo(int32_t tileWidth, int32_t tileHeight, int32_t variableBucket) {
  static constexpr const char* kWhere = "RIFile::WTTileInfo";
  if (!stream_) return noStream(kWhere);
  const uint32_t p[8] = {static_cast<uint32_t>(tileWidth), static_cast<uint32_t>(tileHeight),
                         static_cast<uint32_t>(variableBucket)};
  if (ErrorCode error = WriteTagHeader(klimg::kTileInfo, 0, p)) return wrapped(error, kWhere, -1, "Error writing tag header.");
  return {};
}

ErrorCode RIFile::WTFrameNumber(int32_t frame) {
  static constexpr const char* kWhere = "RIFile::WTFrameNumber";
  if (!stream_) return noStream(kWhere);
  const uint32_t p[8] = {static_cast<uint32_t>(frame)};
  if (ErrorCode error = WriteTagHeader(klimg::kFrameNumber, 0, p)) return wrapped(error, kWhere, -1, "Error writing tag header.");
  return {};
}

namespace {

// A tag with a payload written in one checked piece.
struct SimpleTag {
  // Names the method in errors, so failures inside the shared helper are reported under the public
  // call that caused them.
  const char* where;
  const char* missing;
  uint32_t type;
  const char* headerFailure;
  const char* payloadFailure;
};

}  // namespace

// Checks stream and data before writing anything, so a missing buffer leaves the file untouched.
// If the payload fails after the header, the tag's index entry remains.
static ErrorCode writeSimple(RIFile& file, PStream* stream, const SimpleTag& tag, const void* data, uint32_t size,
                             const uint32_t (&p)[8]) {
  if (!stream) return noStream(tag.where);
  if (!data) return ErrorCode(tag.where, -1, "%s", tag.missing);
  if (ErrorCode error = file.WriteTagHeader(tag.type, size, p)) return wrapped(error, tag.where, -1, tag.headerFailure);
  if (ErrorCode error = put(*stream, data, size)) return wrapped(error, tag.where, -1, tag.payloadFailure);
  return {};
}

ErrorCode RIFile::WTStampText(const char* text) {
  static constexpr SimpleTag kTag{"RIFile::WTStampText", "No stamp text", klimg::kStampText, "Error writing tag header.",
                                  "Error writing stamp text."};
  const uint32_t p[8] = {};
  // The terminator is part of the payload: "abc" takes 4 bytes. For null text the size is 0 only
  // to keep strlen off a null pointer; the helper then returns the missing text error.
  return writeSimple(*this, stream_, kTag, text, text ? static_cast<uint32_t>(std::strlen(text) + 1) : 0, p);
}

ErrorCode RIFile::WTKeloSettings(const void* bytes, int32_t count) {
  static constexpr SimpleTag kTag{"RIFile::WTKeloSettings", "No Kelo Settings buffer", klimg::kKeloSettings,
                                  "Error writing tag header.", "Error writing Kelo Settings buffer."};
  // The byte count is stored in the first parameter as well as being implied by the tag size.
  const uint32_t p[8] = {static_cast<uint32_t>(count)};
  return writeSimple(*this, stream_, kTag, bytes, static_cast<uint32_t>(count), p);
}

ErrorCode RIFile::WTColorCorrectionsKFB2(const void* bytes, int32_t count) {
  static constexpr SimpleTag kTag{"RIFile::WTColorCorrectionsKFB2", "No KFB2 Color Corrections buffer",
                                  klimg::kColorCorrectionsKFB2, "Error writing tag header.",
                                  "Error writing KFB2 Color Corrections buffer"};
  const uint32_t p[8] = {static_cast<uint32_t>(count)};
  return writeSimple(*this, stream_, kTag, bytes, static_cast<uint32_t>(count), p);
}

ErrorCode RIFile::WTExtraAttributes(const char* text) {
  static constexpr SimpleTag kTag{"RIFile::WTExtraAttributes", "", klimg::kExtraAttributes, "Error writing tag header",
                                  "Error writing EXR extra attributes"};
  if (!stream_) return noStream(kTag.where);
  // Absent or empty attributes count as success and write no tag, so the helper's missing data
  // message is never needed.
  if (!text || !*text) return {};
  const uint32_t p[8] = {};
  // Unlike the stamp text, this payload has no terminator: "abc" takes 3 bytes, and a reader has
  // to take the length from the tag size.
  return writeSimple(*this, stream_, kTag, text, static_cast<uint32_t>(std::strlen(text)), p);
}

// Appends a block of three-float elements prepared by the caller, whose parameters follow the
// layout of the channel blocks: p[3] is the width and p[4] the height.
ErrorCode RIFile::_WT3Float(const void* data, const uint32_t (&p)[8]) {
  static constexpr SimpleTag kTag{"RIFile::_WT3Float", "No data buffer.", klimg::kChannel3F, "Error writing tag header.",
                                  "Error writing data buffer."};
  const int64_t count = klimg::elementCount(p[3], p[4]);
  const int64_t bytes = count * 12;
  // Leaves room for the header size, which WriteTagHeader adds in 32 bits; without this limit the
  // sum could wrap to a small number.
  if (count < 0 || bytes > int64_t{UINT32_MAX} - klimg::kTagHeaderSize) return ErrorCode(kTag.where, -1, "Block too large");
  // Appended blocks go at the end even when tags were read in between.
  if (stream_) (void)stream_->SeekEnd(0);
  return writeSimple(*this, stream_, kTag, data, static_cast<uint32_t>(bytes), p);
}

// Writes two tags in a row: fixed-size channel records, then the names at greater length. Both run
// over the same filtered list, so entry i in one describes the same channel as entry i in the
// other.
ErrorCode RIFile::WTChannelInfo(const RegionChannelList* channels) {
  static constexpr const char* kWhere = "RIFile::WTChannelInfo";
  if (!stream_) return noStream(kWhere);
  if (!channels) return ErrorCode(kWhere, -1, "No channel list.");
  std::vector<KUtils::RegionChannelCallback*> included;
  for (KUtils::RegionChannelCallback* c : *channels) {
    if (!c) continue;
    const uint32_t flags = c->getFlags();
    // A channel with 0x2 or 0x200 is left out unless 0x20000 is also set: 0x201 is dropped,
    // 0x20201 is kept. Filtering first is necessary because the tag header needs the final count.
    if ((flags & 0x202) == 0 || (flags & 0x20000) != 0) included.push_back(c);
  }
  const auto n = static_cast<uint32_t>(included.size());
  const uint32_t listParams[8] = {n, klimg::kChannelRecordSize, 1};
  if (ErrorCode error = WriteTagHeader(klimg::kChannelList, n * klimg::kChannelRecordSize, listParams)) {
    return wrapped(error, kWhere, -1, "Error writing tag header.");
  }
  uint32_t longNamesSize = 0;
  for (uint32_t i = 0; i < n; ++i) {
    KUtils::RegionChannelCallback* c = included[i];
    klimg::ChannelRecord record{};
    // The index is the position among the included channels, not in the caller's list.
    record.index = static_cast<int32_t>(i);
    record.dataType = c->getType();
    record.alias = c->getAlias();
    record.flags = c->getFlags();
    // The extra flags go into the record only; they play no part in the choice of channels above.
    if (auto* extra = static_cast<ChannelFlagsInterface*>(c->getInterface(ChannelFlagsInterface::kId))) {
      record.flags |= extra->getFlags();
    }
    const char* name = c->getName() ? c->getName() : "";
    // The record takes at most 63 characters of the name; the second tag carries up to 255.
    std::strncpy(record.name, name, 63);
    // One length byte plus the characters: the names "rgb" and "" add up to 4 + 1 = 5 bytes. The
    // same 255 limit must be used in the loop below, or the payload would not match this total.
    longNamesSize += static_cast<uint32_t>(std::min<size_t>(std::strlen(name), 255)) + 1;
    if (ErrorCode error = put(*stream_, &record, sizeof record)) {
      ErrorCode::addError(error, kWhere, -1, "Error writing channel %i", static_cast<int32_t>(i));
      return error;
    }
  }
  const uint32_t namesParams[8] = {n};
  if (ErrorCode error = WriteTagHeader(klimg::kLongNames, longNamesSize, namesParams)) {
    return wrapped(error, kWhere, -1, "Error writing long names tag header.");
  }
  for (uint32_t i = 0; i < n; ++i) {
    const char* name = included[i]->getName() ? included[i]->getName() : "";
    // The limit of 255 is what makes the length fit its single byte. An empty name is stored as a
    // lone zero byte.
    const auto length = static_cast<uint8_t>(std::min<size_t>(std::strlen(name), 255));
    if (ErrorCode error = put(*stream_, &length, 1)) {
      ErrorCode::addError(error, kWhere, -1, "Error writing name length for channel %i", static_cast<int32_t>(i));
      return error;
    }
    if (length == 0) continue;
    if (ErrorCode error = put(*stream_, name, length)) {
      ErrorCode::addError(error, kWhere, -1, "Error writing long name for channel %i", static_cast<int32_t>(i));
      return error;
    }
  }
  return {};
}

// Wraps each region channel in a callback object and hands the list to the other overload, which
// does the filtering and writing.
ErrorCode RIFile::WTChannelInfo(const KUtils::KLRegionData* region) {
  if (!region) return ErrorCode("RIFile::WTChannelInfo", -1, "No region data.");
  // Holds the callbacks while the list refers to them by plain pointer. Declared before the list,
  // so the callbacks are destroyed after it.
  std::vector<std::unique_ptr<RIFileRegionChannelCallback>> owned;
  RegionChannelList list;
  for (int32_t i = 0; i < region->channelCount(); ++i) {
    const KUtils::RegionChannel& c = region->channel(i);
    // The half resolution flag 0x80000 is removed from the channel list; each block states its own
    // expansion in its tag flags instead.
    owned.push_back(std::make_unique<RIFileRegionChannelCallback>(c.type, c.alias, c.name, c.flags & ~0x80000u));
    list.append(owned.back().get());
  }
  return WTChannelInfo(&list);
}

ErrorCode RIFile::WTCameraInfo(const CameraInfo& camera) {
  static constexpr const char* kWhere = "RIFile::WTCameraInfo";
  if (!stream_) return noStream(kWhere);
  // The size is a fixed total that includes the header, so it has to change together with the
  // stored part of the record. This header skips WriteTagHeader and adds no index entry.
  const klimg::TagHeader header{klimg::kCamera, 144, {}};
  if (ErrorCode error = put(*stream_, &header, sizeof header)) return wrapped(error, kWhere, -1, "Error writing tag header.");
  // The matrix, then the projection and nine reals: the record up to its
  // last unstored word.
  if (ErrorCode error = put(*stream_, &camera, offsetof(CameraInfo, reserved))) {
    return wrapped(error, kWhere, -1, "Error writing camera information");
  }
  return {};
}

ErrorCode RIFile::WTRenderRegion(const RenderRegionInfo& region) {
  static constexpr const char* kWhere = "RIFile::WTRenderRegion";
  if (!stream_) return noStream(kWhere);
  // As with the camera tag, the size is a fixed total, which must equal the header plus the whole
  // structure written below.
  const klimg::TagHeader header{klimg::kRenderRegion, 60, {}};
  if (ErrorCode error = put(*stream_, &header, sizeof header)) return wrapped(error, kWhere, -1, "Error writing tag header.");
  if (ErrorCode error = put(*stream_, &region, sizeof region)) return wrapped(error, kWhere, -1, "Error writing render region");
  return {};
}

// Stores the render time followed by two terminated strings; null strings are written as empty
// ones, a single zero byte each.
ErrorCode RIFile::WTSceneInfo(const SceneInfo& scene) {
  static constexpr const char* kWhere = "RIFile::WTSceneInfo";
  if (!stream_) return noStream(kWhere);
  const char* name = scene.sceneName.ptr() ? scene.sceneName.ptr() : "";
  const char* path = scene.projectPath.ptr() ? scene.projectPath.ptr() : "";
  const auto nameSize = static_cast<uint32_t>(std::strlen(name) + 1);
  const auto pathSize = static_cast<uint32_t>(std::strlen(path) + 1);
  // The 44 covers the header and the four bytes of render time. Only the path size is stored, and
  // the name size follows from it: name "a" and path "/p" give 44 + 2 + 3 = 49, and 49 - 44 - 3
  // leaves 2.
  const klimg::TagHeader header{klimg::kSceneInfo, 44 + nameSize + pathSize,
                                {static_cast<uint32_t>(scene.value), pathSize}};
  if (ErrorCode error = put(*stream_, &header, sizeof header)) return wrapped(error, kWhere, -1, "Error writing tag header.");
  if (ErrorCode error = put(*stream_, &scene.renderTime, 4)) return wrapped(error, kWhere, -1, "Error writing scene info");
  if (ErrorCode error = put(*stream_, name, nameSize)) return wrapped(error, kWhere, -1, "Error writing scene info");
  if (ErrorCode error = put(*stream_, path, pathSize)) return wrapped(error, kWhere, -1, "Error writing project path");
  return {};
}

// Goes over the map twice, first to add up the payload size for the header and then to write the
// pairs, so the map must not change in between.
ErrorCode RIFile::WTKeloInfo(const KeloInfoMap& info) {
  static constexpr const char* kWhere = "RIFile::WTKeloInfo";
  if (!stream_) return noStream(kWhere);
  // Names of 256 characters or more keep their first 256 and the next byte.
  uint64_t size = 0;
  info.forEach([&](const char* name, const KUtils::CharString& value) {
    // Each pair costs both lengths plus two bytes: "iso" with "100" takes 3 + 3 + 2 = 8.
    size += std::min<size_t>(std::strlen(name), 256) + static_cast<size_t>(std::max(value.length(), 0)) + 2;
  });
  // Each pair adds at least two bytes, so zero means an empty map, and no tag is written for it.
  if (size == 0) return {};
  if (size > UINT32_MAX - klimg::kTagHeaderSize) return ErrorCode(kWhere, -1, "Kelo information too large");
  const klimg::TagHeader header{klimg::kKeloInfo, static_cast<uint32_t>(size) + klimg::kTagHeaderSize, {}};
  if (ErrorCode error = put(*stream_, &header, sizeof header)) return wrapped(error, kWhere, -1, "Error writing tag header.");
  ErrorCode result;
  info.forEach([&](const char* name, const KUtils::CharString& value) {
    // The callback cannot end the iteration, so after a failure the remaining entries are passed
    // over and the first error is kept.
    if (result) return;
    if ((result = put(*stream_, name, std::min<size_t>(std::strlen(name), 256) + 1))) {
      result = wrapped(result, kWhere, -1, "Error writing Kelo information name");
      return;
    }
    const char* text = value.ptr() ? value.ptr() : "";
    if ((result = put(*stream_, text, std::strlen(text) + 1))) {
      result = wrapped(result, kWhere, -1, "Error writing Kelo information value");
    }
  });
  return result;
}

// Finishes a written file and releases the stream. The order matters: the index goes at the end,
// then its position goes into the file header. A failure skips the remaining index steps, but the
// stream is closed regardless. A second call reports that there is no stream.
ErrorCode RIFile::Close() {
  static constexpr const char* kWhere = "RIFile::Close";
  if (!stream_) return ErrorCode(kWhere, -1, "No file stream.");
  // A stream that is already closed cannot take an index, so it is just let go and the call
  // succeeds.
  if (!stream_->IsOpen()) {
    stream_ = nullptr;
    return {};
  }
  ErrorCode result;
  if (writeMode_) {
    (void)stream_->SeekEnd(0);
    // This is where the index tag begins, and the value later written at byte 12.
    const int64_t position = stream_->GetPosition();
    const auto n = static_cast<uint32_t>(tagIndex_.size());
    const uint32_t p[8] = {n};
    // WriteTagHeader appends an entry for the index tag itself, so the payload comes from a copy
    // made beforehand. With 3 recorded tags, the index holds 3 entries while tagIndex_ grows to 4.
    const std::vector<klimg::TagIndexEntry> entries = tagIndex_;
    result = WriteTagHeader(klimg::kIndex, n * klimg::kIndexEntrySize, p);
    if (!result && (result = put(*stream_, entries.data(), entries.size() * sizeof(klimg::TagIndexEntry)))) {
      ErrorCode::addError(result, kWhere, -1, "Error writing info tags buffer.");
    }
    if (!result && (result = stream_->Seek(12))) ErrorCode::addError(result, kWhere, -1, "Error seeking for info tags offset.");
    const uint64_t offset = static_cast<uint64_t>(position);
    if (!result && (result = put(*stream_, &offset, 8))) ErrorCode::addError(result, kWhere, -1, "Error writing info tags offset.");
  }
  if (ErrorCode error = stream_->Close()) ErrorCode::copy(result, error);
  stream_ = nullptr;
  tagIndex_.clear();
  return result;
}
