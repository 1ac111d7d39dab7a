/*
 * Reads a raw image file, which is a file header followed by tags, and hands the contents to an
 * RIFileCallback. After one of the open methods there are two ways in: ParseFile() walks the tags
 * from front to back, while ReadInfoTags() fills tagIndex_, which the lookup methods,
 * ParseOneTag() and ReadTag() then need for access by position. Both ways of parsing end in
 * ParseTag(), which decodes one tag and leaves the stream anywhere within the payload, so its
 * callers do the positioning. channelRecords_ carries the channel list over to a later tag with
 * long names, so the list has to be parsed first.
 */
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "kutils/klimg/ri_file.h"
#include "kutils/streams/pbuf_stream.h"
#include "kutils/streams/pfile_stream.h"
#include "ri_file_io.h"

using KUtils::ErrorCode;
using klimg::wrapped;

namespace {

using klimg::kChannelBlockBytes;
using klimg::kMaxInflateRatio;

// The stored size includes the header. The 64-bit result turns negative for a size that is too
// small, where unsigned arithmetic would wrap to a huge value.
int64_t payloadSize(const klimg::TagHeader& h) { return int64_t{h.size} - klimg::kTagHeaderSize; }

// A payload that does not fit in what is left of the stream is never read
// (nor allocated for).
bool payloadFits(const PStream& s, int64_t bytes) {
  return bytes >= 0 && bytes <= s.GetSize() - s.GetPosition();
}

}  // namespace

// A stream passed in is used as it is, remains the caller's and makes fileName irrelevant.
// Otherwise the file must already exist, also for an update, and is owned by fileStream_.
ErrorCode RIFile::openStream(const char* fileName, PStream* stream, bool update, const char* where) {
  (void)where;
  // State of the previous file goes first, so a failed open leaves no stream and no stale tag
  // index behind.
  fileStream_.reset();
  stream_ = nullptr;
  channelRecords_.clear();
  tagIndex_.clear();
  // Write mode is what later allows ReadInfoTags() to truncate the stream.
  writeMode_ = update;
  if (stream) {
    stream_ = stream;
    return {};
  }
  auto file = std::make_unique<PFileStream>();
  const uint32_t access = update ? PFileStream::GenericRead | PFileStream::GenericWrite : PFileStream::GenericRead;
  if (ErrorCode error = file->open(fileName, access, PFileStream::ShareRead,
                                   PFileStream::ModeOpenExisting | PFileStream::FlagSequential)) {
    return error;
  }
  // The members take the file over only once it is open; on failure the local pointer has already
  // disposed of it.
  fileStream_ = std::move(file);
  stream_ = fileStream_.get();
  return {};
}

ErrorCode RIFile::Open(const char* fileName, PStream* stream) { return openStream(fileName, stream, false, "RIFile::Open"); }

ErrorCode RIFile::OpenForUpdate(const char* fileName, PStream* stream) {
  return openStream(fileName, stream, true, "RIFile::OpenForUpdate");
}

ErrorCode RIFile::ParseFile(RIFileCallback& callback, int32_t) {
  static constexpr const char* kWhere = "RIFile::ParseFile";
  if (!stream_ || !stream_->IsOpen()) return ErrorCode(kWhere, -1, "File not opened");
  (void)stream_->Seek(0);
  if (ErrorCode error = stream_->ReadBuffer(&header_, sizeof header_)) {
    return wrapped(error, kWhere, -2, "Error reading raw image header");
  }
  if (!header_.hasMagic()) return ErrorCode(kWhere, -3, "Raw image header: unknown magic");
  for (;;) {
    klimg::TagHeader header;
    if (ErrorCode error = stream_->ReadBuffer(&header, sizeof header)) {
      // Running out of data at a tag boundary is how a file normally ends.
      if (stream_->IsEOF()) return {};
      return wrapped(error, kWhere, -4, "Error reading raw image file");
    }
    // A smaller size would give a negative payload, and the seek below would go backwards,
    // possibly for ever.
    if (header.size < klimg::kTagHeaderSize) {
      return ErrorCode(kWhere, -4, "Error reading raw image file (incorect tag size %d)", static_cast<int32_t>(header.size));
    }
    // Taken before ParseTag(), so that the next tag is found however much of this payload was
    // read.
    const int64_t position = stream_->GetPosition();
    if (ErrorCode error = ParseTag(header, callback, "RIFile::ParseTag")) {
      (void)stream_->SeekEnd(0);
      return error;
    }
    if (header.size > klimg::kTagHeaderSize) {
      if (ErrorCode error = stream_->Seek(position + payloadSize(header))) {
        return wrapped(error, kWhere, -5, "Seek error in raw image file");
      }
    }
  }
}

// Fills table with the raw elements of one channel block. The stream must stand at the first
// payload byte, and nothing is allocated until the claimed size has proved plausible.
ErrorCode RIFile::readChannelData(const klimg::TagHeader& header, KUtils::MBVTable& table, const char* where) {
  const int32_t e = klimg::tagElementSize(header.type);
  const int64_t count64 = klimg::elementCount(header.p[3], header.p[4]);
  const int64_t bytes = count64 * e;
  const int64_t payload = payloadSize(header);
  // An uncompressed block must contain all its bytes. A compressed one may expand by the deflate
  // limit at most, so 10 payload bytes can claim up to 10 * 1032 + 64 = 10384.
  if (count64 < 0 || !payloadFits(*stream_, payload) ||
      (compressed() ? bytes > payload * kMaxInflateRatio + 64 : bytes > payload)) {
    return ErrorCode(where, -16, "Error reading channel data");
  }
  const auto count = static_cast<int32_t>(count64);
  // A width of 0 is passed on as 1; the element count is then 0 anyway.
  table.setup(count, e, kChannelBlockBytes, static_cast<int32_t>(std::max<uint32_t>(header.p[3], 1)));
  if (!compressed()) {
    int32_t got = 0;
    ErrorCode error = table.read(*stream_, 0, count, got);
    if (!error && got < count) error = ErrorCode(where, -1, "Expcected %i elements, got %i", count, got);
    return error ? wrapped(error, where, -16, "Error reading channel data") : ErrorCode{};
  }
  // Never empty, so that even a zero-length read gets a real buffer.
  if (packedBuffer_.size() < static_cast<size_t>(payload) + 1) packedBuffer_.resize(static_cast<size_t>(payload) + 1);
  if (ErrorCode error = stream_->ReadBuffer(packedBuffer_.data(), static_cast<int32_t>(payload))) {
    return wrapped(error, where, -13, "Reading compressed size failed.");
  }
  // Both buffers only grow and are kept for the next block, so their size says nothing about the
  // current one.
  if (rawBuffer_.size() < static_cast<size_t>(bytes) + 1) rawBuffer_.resize(static_cast<size_t>(bytes) + 1);
  const uint8_t* source = rawBuffer_.data();
  // Goes in as the room available and comes back as the number of bytes produced.
  uLongf length = static_cast<uLongf>(bytes);
  const int z = uncompress(rawBuffer_.data(), &length, packedBuffer_.data(), static_cast<uLong>(payload));
  if (z != Z_OK) {
    // A block written raw into a compressed file has exactly its raw size.
    if (payload != bytes) return ErrorCode(where, -14, "uncompress() failed (%i).", z);
    // Inflating is tried first, and only its failure together with a matching size marks the block
    // as raw: 400 payload bytes for 100 elements of 4 bytes are taken as they are.
    source = packedBuffer_.data();
  } else if (static_cast<int64_t>(length) != bytes) {
    // Good zlib data can still be shorter than the block, which would leave old bytes of
    // rawBuffer_ in the image.
    return ErrorCode(where, -15, "Unexpected uncompressed size (expected %i, got %lu).", static_cast<int32_t>(bytes),
                     static_cast<unsigned long>(length));
  }
  table.write(0, count, source);
  return {};
}

namespace {

// An opaque payload handed over as a closed buffer stream.
struct OpaqueTag {
  uint32_t type;
  // The setter that receives the payload; the loop at the end of ParseTag() calls it through this
  // pointer.
  bool (RIFileCallback::*deliver)(PStream&);
  // Used both when the claimed size does not fit and when the read itself fails.
  int32_t readCode;
  const char* readFailure;
  // Used when the setter returns false.
  int32_t refusalCode;
  const char* refusal;
};

// A further tag of this kind needs just a row here, provided the switch in ParseTag() has no case
// for its type, since the switch comes first.
constexpr OpaqueTag kOpaqueTags[] = {
    {klimg::kStampData, &RIFileCallback::setStampData, -22, "Could not read stamp", -23, "setStampData() failed"},
    {klimg::kOverlayText, &RIFileCallback::setOverlayTextData, -22, "Reading overlay text failed", -23,
     "setOverlayTextData() failed"},
    {klimg::kKeloSettings, &RIFileCallback::setKeloSettings, -22, "Reading Kelo settings failed", -23,
     "setKeloSettings() failed"},
    {klimg::kColorCorrections, &RIFileCallback::setColorCorrections, -24, "Reading color corrections failed", -25,
     "setColorCorrections() failed"},
    {klimg::kKeloRTSettings, &RIFileCallback::setKeloRTSettings, -22, "Reading Kelo RT settings failed", -23,
     "setKeloRTSettings() failed"},
    {klimg::kResumeData, &RIFileCallback::setResumingData, -24, "Reading resuming data failed", -25,
     "setResumingData() failed"},
    {klimg::kColorCorrectionsKFB2, &RIFileCallback::setColorCorrectionsKFB2, -24, "Reading KFB2 color corrections failed",
     -25, "setColorCorrectionsKFB2() failed"},
};

// The payload with a terminating zero after it.
ErrorCode readText(PStream& s, int64_t size, std::vector<char>& text) {
  // The upper limit leaves room for the extra zero and keeps the size within the 32-bit count of
  // ReadBuffer().
  if (!payloadFits(s, size) || size >= std::numeric_limits<int32_t>::max()) {
    return ErrorCode("RIFile::ParseTag", -1, "Tag larger than the file");
  }
  // Filling with zeros guarantees the terminator, so callers may use the text as a C string even
  // if the file stores none.
  text.assign(static_cast<size_t>(size) + 1, '\0');
  return s.ReadBuffer(text.data(), static_cast<int32_t>(size));
}

}  // namespace

// Expects the stream at the first payload byte. The header is a copy because its type may be
// rewritten, and success is also the result for tags that are skipped.
ErrorCode RIFile::ParseTag(klimg::TagHeader header, RIFileCallback& callback, const char* where) {
  // Of a corrected block and its uncorrected twin just one gets through, and this is settled
  // before callback.parseTag(), so the receiver never hears of the other.
  if (header.type == klimg::kChannel3F && (header.p[5] & 1) && callback.wantsUncorrectedColor()) return {};
  if (header.type == klimg::kUncorrectedColor) {
    if (!callback.wantsUncorrectedColor()) return {};
    header.type = klimg::kChannel3F;
  }
  // 0 stops the parse with an error, -1 skips the tag quietly, and other answers go on to decode
  // it.
  const int32_t answer = callback.parseTag(header);
  if (answer == 0) return ErrorCode(where, -9, "parseTag() requested stop processing");
  if (answer == -1) return {};
  const uint32_t* p = header.p;
  const int64_t payload = payloadSize(header);
  switch (header.type) {
    case klimg::kResolution: {
      // The aspect ratio is stored as the bits of a float, so 0x3F800000 means 1.0; zero bits mean
      // that none was stored and also give 1.0.
      const float aspect = p[2] == 0 ? 1.0f : std::bit_cast<float>(p[2]);
      resolutionFlag = static_cast<int32_t>(p[3] & 1);
      if (!callback.setResolution(static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]), aspect)) {
        return ErrorCode(where, -12, "setResolution() failed");
      }
      return {};
    }
    case klimg::kChannelList: {
      // Records of another size cannot be read into ChannelRecord, so such a list is skipped
      // without an error.
      if (p[1] != klimg::kChannelRecordSize) return {};
      // In 64 bits the product with the record size cannot overflow.
      const int64_t n = p[0];
      if (payload < n * klimg::kChannelRecordSize) return ErrorCode(where, -10, "Tag size too small");
      // The tag's size comes from the file too: the records must be there
      // before room for them is made.
      if (const int64_t size = stream_->GetSize(); size >= 0 && size - stream_->GetPosition() < n * klimg::kChannelRecordSize)
        return ErrorCode(where, -10, "Tag size too small");
      channelRecords_.resize(static_cast<size_t>(n));
      for (klimg::ChannelRecord& r : channelRecords_) {
        if (ErrorCode error = stream_->ReadBuffer(&r, sizeof r)) {
          ErrorCode::addError(error, where, -11, "Reading channel info failed");
          return error;
        }
        // The name comes from the file and may lack its terminator.
        r.name[63] = '\0';
      }
      // With p[2] set the records are kept but not announced; the kLongNames case reports them
      // later with their full names.
      if (p[2] != 0) return {};
      if (!callback.setNumChannels(static_cast<int32_t>(n))) return ErrorCode(where, -10, "setNumChannels() failed");
      for (const klimg::ChannelRecord& r : channelRecords_) {
        if (!callback.setChannel(r.index, r.dataType, r.alias, r.name, r.flags)) {
          return ErrorCode(where, -11, "setChannel() failed");
        }
      }
      return {};
    }
    case klimg::kCamera: {
      CameraInfo camera{};
      // Reads up to the reserved part only; the rest stays zero from the initialisation.
      if (stream_->ReadBuffer(&camera, offsetof(CameraInfo, reserved))) {
        return ErrorCode(where, -1, "Error reading camera information");
      }
      if (!callback.setCameraInfo(camera)) return ErrorCode(where, -18, "setCameraInfo() failed.");
      return {};
    }
    case klimg::kRenderRegion: {
      RenderRegionInfo region{};
      if (stream_->ReadBuffer(&region, sizeof region)) return ErrorCode(where, -1, "Error reading render region");
      if (!callback.setRenderRegion(region)) return ErrorCode(where, -19, "setRenderRegion() failed");
      return {};
    }
    case klimg::kPreview: {
      const int64_t count = klimg::elementCount(p[0], p[1]);
      // The first two tests come before count * 3 is used, so the product stays within 32 bits. A
      // preview pixel takes 3 bytes.
      if (count < 0 || count > std::numeric_limits<int32_t>::max() / 3 || !payloadFits(*stream_, count * 3) || count * 3 > payload) {
        return ErrorCode(where, -20, "Error reading preview data");
      }
      KUtils::MBVTable table;
      table.setup(static_cast<int32_t>(count), 3, kChannelBlockBytes, static_cast<int32_t>(std::max<uint32_t>(p[0], 1)));
      int32_t got = 0;
      if (table.read(*stream_, 0, static_cast<int32_t>(count), got) || got < count) {
        return ErrorCode(where, -20, "Error reading preview data");
      }
      if (!callback.setPreview(table, static_cast<int32_t>(count), static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]))) {
        return ErrorCode(where, -21, "setPreview() failed");
      }
      return {};
    }
    case klimg::kSceneInfo: {
      // The payload holds a 4-byte render time, the scene name and then p[1] bytes of project
      // path. With 30 payload bytes and p[1] = 10 the name has 30 - 4 - 10 = 16; a negative result
      // means the sizes contradict each other.
      const int64_t nameSize = payload - 4 - int64_t{p[1]};
      if (nameSize < 0 || !payloadFits(*stream_, payload)) {
        return ErrorCode(where, -1, "Reading scene name failed");
      }
      SceneInfo scene;
      scene.value = static_cast<int32_t>(p[0]);
      if (ErrorCode error = stream_->ReadBuffer(&scene.renderTime, 4)) return wrapped(error, where, -1, "Reading render time failed");
      // The extra zero byte ends the name whatever the file contains.
      std::vector<char> name(static_cast<size_t>(nameSize) + 1, '\0');
      if (ErrorCode error = stream_->ReadBuffer(name.data(), static_cast<int32_t>(nameSize))) {
        return wrapped(error, where, -1, "Reading scene name failed");
      }
      std::vector<char> path(size_t{p[1]} + 1, '\0');
      if (p[1] >= 1) {
        if (ErrorCode error = stream_->ReadBuffer(path.data(), static_cast<int32_t>(p[1]))) {
          return wrapped(error, where, -1, "Reading project path failed");
        }
      }
      // Several parts separated by ";": the last non-empty one ("a;b;" is "b").
      std::string_view sceneName(name.data());
      while (!sceneName.empty() && sceneName.back() == ';') sceneName.remove_suffix(1);
      // A name made only of semicolons is already empty here; rfind() then finds nothing and the
      // scene name stays empty.
      if (const size_t cut = sceneName.rfind(';'); cut != std::string_view::npos) sceneName.remove_prefix(cut + 1);
      // The view may end before the buffer's terminator, so a std::string copy supplies one.
      scene.sceneName = KUtils::CharString(std::string(sceneName).c_str());
      scene.projectPath = KUtils::CharString(path.data());
      if (!callback.setSceneInfo(scene)) return ErrorCode(where, -1, "setSceneInfo() failed");
      return {};
    }
    case klimg::kTextBlock: {
      // The null pointer is a question: true means the receiver wants the stored text, false means
      // it has text of its own to put into the file.
      if (callback.setTextBlock(nullptr)) {
        std::vector<char> text;
        // A text that cannot be read is left out and does not fail the parse.
        if (!readText(*stream_, payload, text)) callback.setTextBlock(text.data());
        return {};
      }
      char block[1024] = {};
      // Copying at most 1023 characters leaves the last byte zero, and the zeros after a shorter
      // text are written as well.
      std::strncpy(block, callback.getTextBlock(), 1023);
      (void)stream_->WriteBuffer(block, sizeof block);
      return {};
    }
    case klimg::kStampText: {
      std::vector<char> text;
      // Stamp text is optional: neither a failed read nor the receiver's answer stops the parse.
      if (!readText(*stream_, payload, text)) callback.setStampText(text.data());
      return {};
    }
    case klimg::kKeloInfo: {
      std::vector<char> text;
      if (readText(*stream_, payload, text)) return ErrorCode(where, -1, "Error reading Kelo Info");
      KeloInfoMap map;
      const size_t end = static_cast<size_t>(payload);
      size_t at = 0;
      // The payload is a run of name and value pairs, each part ending in a zero. For "ab\0cd\0"
      // end is 6: the name has length 2, the value starts at 3, and at becomes 3 + 2 + 1 = 6,
      // which ends the loop.
      while (at < end) {
        const char* name = text.data() + at;
        const size_t nameLength = strnlen(name, std::min<size_t>(256, end - at));
        const size_t valueStart = at + nameLength + 1;
        // A last name without a value is dropped.
        if (valueStart >= end) break;
        const std::string key(name, nameLength);
        const char* value = text.data() + valueStart;
        map.insert(key.c_str(), KUtils::CharString(value));
        // strlen() cannot run past the buffer, because readText() put a zero after the payload.
        at = valueStart + std::strlen(value) + 1;
      }
      if (!callback.setKeloInfo(map)) return ErrorCode(where, -26, "setKeloInfo() failed");
      return {};
    }
    case klimg::kFrameNumber:
      if (!callback.setFrameNumber(static_cast<int32_t>(p[0]))) return ErrorCode(where, -27, "setFrameNumber() failed");
      return {};
    case klimg::kExtraAttributes: {
      // An empty or oversized attribute block counts as absent.
      if (payload <= 0 || payload > std::numeric_limits<int32_t>::max()) return {};
      std::vector<char> text;
      if (ErrorCode error = readText(*stream_, payload, text)) {
        return ErrorCode(where, error.getErrorCode(0), "Reading EXR extra attributes failed");
      }
      KUtils::CharString attributes(text.data());
      if (!callback.setEXRExtraAttr(attributes)) return ErrorCode(where, 0, "setEXRExtraAttr() failed");
      return {};
    }
    case klimg::kLongNames: {
      // Long names have no meaning without the records of an earlier channel list, so the tag is
      // then skipped.
      if (channelRecords_.empty()) return {};
      if (!callback.setNumChannels(static_cast<int32_t>(channelRecords_.size()))) {
        return ErrorCode(where, -10, "setNumChannels() failed");
      }
      int64_t remaining = payload;
      // Names follow in record order, each as a length byte and that many characters: "Alpha"
      // takes 1 + 5 = 6 bytes. remaining keeps the reads inside this tag, whose neighbour would
      // otherwise be taken for names.
      for (const klimg::ChannelRecord& r : channelRecords_) {
        if (remaining == 0) return ErrorCode(where, -10, "Tag size too small (no long channel name lenght)");
        uint8_t length = 0;
        if (ErrorCode error = stream_->ReadBuffer(&length, 1)) return wrapped(error, where, -10, "Reading channel name length failed");
        remaining -= 1;
        if (remaining < length) return ErrorCode(where, -10, "Tag size too small (no long channel name)");
        // A length byte is at most 255, so the zeroed array always keeps a terminator.
        char name[256] = {};
        if (ErrorCode error = stream_->ReadBuffer(name, length)) return wrapped(error, where, -10, "Reading channel name failed");
        remaining -= length;
        if (!callback.setChannel(r.index, r.dataType, r.alias, name, r.flags)) return ErrorCode(where, -11, "setChannel() failed");
      }
      return {};
    }
    case klimg::kChannel3F:
    case klimg::kChannel2F:
    case klimg::kChannel1F:
    case klimg::kChannel1I:
    case klimg::kChannel4F: {
      KUtils::MBVTable table;
      if (ErrorCode error = readChannelData(header, table, where)) return error;
      // The arguments after the count are the channel index, x, y, width, height, flags and value,
      // as the writer stored them in p.
      if (!callback.setImageData(table, table.count(), static_cast<int32_t>(p[7]), static_cast<int32_t>(p[1]),
                                 static_cast<int32_t>(p[2]), static_cast<int32_t>(p[3]), static_cast<int32_t>(p[4]), p[5],
                                 static_cast<int32_t>(p[6]))) {
        return ErrorCode(where, -17, "setImageData() failed");
      }
      return {};
    }
    default:
      break;
  }
  for (const OpaqueTag& tag : kOpaqueTags) {
    if (tag.type != header.type) continue;
    PBufStream bytes;
    // For these tags p[0] gives the number of bytes, and it is checked against the rest of the
    // stream before the buffer is allocated.
    if (!payloadFits(*stream_, p[0]) || p[0] > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      return ErrorCode(where, tag.readCode, "%s", tag.readFailure);
    }
    (void)bytes.allocateBuffer(static_cast<int32_t>(p[0]));
    (void)bytes.Open();
    // An empty payload skips the read and still reaches the receiver, as an empty stream.
    if (ErrorCode error = p[0] == 0 ? ErrorCode{} : stream_->ReadBuffer(bytes.getBuffer(), static_cast<int32_t>(p[0]))) {
      return wrapped(error, where, tag.readCode, tag.readFailure);
    }
    (void)bytes.Close();
    if (!(callback.*tag.deliver)(bytes)) return ErrorCode(where, tag.refusalCode, "%s", tag.refusal);
    return {};
  }
  // Tile information, the index and unknown types are skipped.
  return {};
}

// Builds tagIndex_ from the index stored in the file, or by walking the tags if there is none that
// can be read. A bad file header closes the stream, so the file must be opened again after that.
ErrorCode RIFile::ReadInfoTags(uint32_t* flagsOut) {
  static constexpr const char* kWhere = "RIFile::ReadInfoTags";
  if (!stream_) return ErrorCode(kWhere, -1, "File not open.");
  tagIndex_.clear();
  klimg::FileHeader header;
  ErrorCode error = stream_->Seek(0);
  if (!error) error = stream_->ReadBuffer(&header, sizeof header);
  if (error) {
    (void)stream_->Close();
    return error;
  }
  if (!header.hasMagic()) {
    (void)stream_->Close();
    return ErrorCode(kWhere, -3, "Raw image header: unknown magic");
  }
  // Replaced only after the check, so a file with the wrong magic does not disturb the old header.
  header_ = header;
  const uint64_t indexOffset = header.indexOffset();
  if (indexOffset != 0) {
    klimg::TagHeader indexHeader;
    // A failed seek, a failed read or another tag type at that place is no error; control falls
    // through to the scan.
    if (!stream_->Seek(static_cast<int64_t>(indexOffset)) && !stream_->ReadBuffer(&indexHeader, sizeof indexHeader) &&
        indexHeader.type == klimg::kIndex) {
      // Reserve no more entries than the rest of the file can hold.
      const int64_t fit = (stream_->GetSize() - stream_->GetPosition()) / klimg::kIndexEntrySize;
      // The entry count comes from the file. If it claims a million entries and the remaining
      // bytes hold ten, room is reserved for ten.
      tagIndex_.reserve(static_cast<size_t>(std::clamp<int64_t>(indexHeader.p[0], 0, std::max<int64_t>(fit, 0))));
      for (uint32_t i = 0; i < indexHeader.p[0]; ++i) {
        klimg::TagIndexEntry entry;
        // Entries read before a failure are kept, and the index ends there.
        if (stream_->ReadBuffer(&entry, sizeof entry)) break;
        tagIndex_.push_back(entry);
      }
      // When updating, the stored index is cut off, which leaves the stream positioned at its new
      // end, where the index began.
      if (writeMode_) {
        (void)stream_->Seek(static_cast<int64_t>(indexOffset));
        (void)stream_->Truncate();
      }
      return {};
    }
  }
  // The flags are collected on this scan path and start from zero.
  if (flagsOut) *flagsOut = 0;
  // position is always the start of the tag being examined, so it can serve as the entry's offset
  // and as the cut point after an error.
  int64_t position = klimg::kFileHeaderSize;
  error = stream_->Seek(position);
  while (!error && !stream_->IsEOF()) {
    klimg::TagHeader tag;
    if ((error = stream_->ReadBuffer(&tag, sizeof tag))) {
      ErrorCode::addError(error, kWhere, -99, "Error reading tag");
    } else if (tag.size < klimg::kTagHeaderSize || (error = stream_->SeekOff(payloadSize(tag)))) {
      // A size that is too small gets here without an error and needs a new one; a failed seek
      // already has one, to which a record is added.
      if (!error) error = ErrorCode(kWhere, -100, "Error seeking to next tag");
      else ErrorCode::addError(error, kWhere, -100, "Error seeking to next tag");
    } else if (stream_->GetPosition() > stream_->GetSize()) {
      // A seek beyond the end can succeed, so a last tag that was cut short shows only in this
      // comparison.
      error = ErrorCode(kWhere, -100, "Error seeking to next tag");
    } else {
      tagIndex_.push_back(klimg::TagIndexEntry{tag, static_cast<uint64_t>(position)});
      // p[0] of a channel tag is its channel type, so types 2 and 4 in one file combine to 6.
      if (flagsOut && klimg::isChannelTag(tag.type)) *flagsOut |= tag.p[0];
      // Moves on only after the tag has passed all checks.
      position += tag.size;
    }
  }
  // In write mode a damaged tail is cut off behind the last good tag. The entries found so far
  // stay in tagIndex_, and the error is still returned.
  if (error && writeMode_) {
    (void)stream_->Seek(position);
    (void)stream_->Truncate();
  }
  return error;
}

// The pointer leads into tagIndex_ and is valid until the index is rebuilt or another file is
// opened; a position out of range gives null.
const klimg::TagIndexEntry* RIFile::getTagInfo(int32_t position) const {
  if (position < 0 || position >= tagCount()) return nullptr;
  return &tagIndex_[static_cast<size_t>(position)];
}

// -1 marks a bad position, since 0 is a valid size for a tag that is only a header.
int64_t RIFile::getTagDataSize(int32_t position) const {
  const klimg::TagIndexEntry* entry = getTagInfo(position);
  return entry ? payloadSize(entry->header) : -1;
}

// The search includes start itself, so to continue after a match pass the match plus one.
int32_t RIFile::findTag(uint32_t type, int32_t start) const {
  if (start < 0) return -1;
  for (int32_t i = start; i < tagCount(); ++i) {
    if (tagIndex_[static_cast<size_t>(i)].header.type == type) return i;
  }
  return -1;
}

int32_t RIFile::findNextChannelTag(int32_t position) const {
  // The search begins after position, so -1 finds the first channel tag; lower values are raised
  // to start at 0 as well.
  for (int32_t i = std::max(position + 1, 0); i < tagCount(); ++i) {
    if (klimg::isChannelTag(tagIndex_[static_cast<size_t>(i)].header.type)) return i;
  }
  return -1;
}

// Uses the header from tagIndex_ and seeks straight to the payload. A kLongNames tag gives names
// only if the channel list was parsed before it, because the records come from there.
ErrorCode RIFile::ParseOneTag(int32_t index, RIFileCallback& callback) {
  static constexpr const char* kWhere = "RIFile::ParseOneTag";
  const klimg::TagIndexEntry* entry = getTagInfo(index);
  if (!entry) return ErrorCode(kWhere, -1, "Tag index %i, tag count %i", index, tagCount());
  // Stored index entries are not checked when they are loaded, so the size is tested here before
  // ParseTag() relies on it.
  if (entry->header.size < klimg::kTagHeaderSize) return ErrorCode(kWhere, -4, "Error reading raw image file (incorect tag size %d)", static_cast<int32_t>(entry->header.size));
  if (ErrorCode error = stream_->Seek(static_cast<int64_t>(entry->offset) + klimg::kTagHeaderSize)) {
    return wrapped(error, kWhere, -2, "Error seeking to tag offset.");
  }
  return ParseTag(entry->header, callback, kWhere);
}

// Copies the undecoded payload; buffer must have room for getTagDataSize(index) bytes.
ErrorCode RIFile::ReadTag(int32_t index, void* buffer) {
  static constexpr const char* kWhere = "RIFile::ReadTag";
  const klimg::TagIndexEntry* entry = getTagInfo(index);
  if (!entry) return ErrorCode(kWhere, -1, "Tag index %i, tag count %i", index, tagCount());
  if (ErrorCode error = stream_->Seek(static_cast<int64_t>(entry->offset) + klimg::kTagHeaderSize)) {
    return wrapped(error, kWhere, -2, "Error seeking to tag offset.");
  }
  const int64_t size = payloadSize(entry->header);
  // ReadBuffer() takes a 32-bit count, so a larger payload is refused, as is an entry whose size
  // is below that of a header.
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) return ErrorCode(kWhere, -3, "Error reading tag.");
  if (size == 0) return {};
  if (ErrorCode error = stream_->ReadBuffer(buffer, static_cast<int32_t>(size))) {
    ErrorCode::addError(error, kWhere, -3, "Error reading tag.");
    return error;
  }
  return {};
}
