// Reads an Ogawa archive into ArchiveData. Every position, size, count and
// string comes from the file and is checked against the file before it is
// used; nesting is capped and no group may be reached twice, so damaged or
// crafted files end in an error, never in a read out of bounds, a huge
// allocation or a loop.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <tuple>
#include <unordered_set>

#include "archive_data.h"

namespace Alembic {
namespace AbcCoreOgawa {
namespace {

// Turns the bytes of an Ogawa file into a tree of objects and properties. OgawaFile follows
// entries to groups and data blocks, Cursor reads one block from front to back, and ArchiveReader
// uses both to descend from the root. Time samplings and indexed metadata must be read before the
// objects, which refer to them by index, and instances are resolved once the tree is complete. A
// broken rule throws Failure, which readOgawaArchive turns into a null result with a message.
// Sample values are not copied; the tree keeps their positions in the archive's bytes.
constexpr uint64_t kDataBit = 0x8000000000000000ull;
// The header holds the five signature bytes, the frozen byte, two version bytes and the 64-bit
// position of the root group. No group or data block may start inside it.
constexpr uint64_t kHeaderSize = 16;
// Objects and compounds nested deeper than this are refused.
constexpr int kMaxDepth = 256;
// Longer object paths are refused: every child keeps its parent's path, so
// a long name over many children would cost its length many times over.
constexpr size_t kMaxFullNameBytes = 1 << 16;

// Thrown by fail() and caught in readOgawaArchive, so it does not leave this reader.
struct Failure {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

// The container: groups of entries and data blocks.
class OgawaFile {
 public:
  // Only a reference to the bytes is kept, so the vector must outlive this object and must not be
  // resized meanwhile.
  explicit OgawaFile(const std::vector<uint8_t>& bytes) : bytes_(bytes), size_(bytes.size()) {}

  uint64_t read64(uint64_t position) const {
    // The remaining length is found by subtraction, because position + 8 could wrap around for a
    // huge position.
    if (position > size_ || size_ - position < 8) fail("read past the end of the file");
    uint64_t value;
    // Copied rather than cast, since positions in the file need not be aligned.
    std::memcpy(&value, bytes_.data() + position, 8);
    return value;
  }
  // Does no check of its own: callers pass positions inside spans that data() has already bounded.
  const uint8_t* at(uint64_t position) const { return bytes_.data() + position; }
  uint64_t size() const { return size_; }

  // The entries of the group `entry` refers to; none for the empty group.
  std::vector<uint64_t> group(uint64_t entry, const char* what) {
    // The empty group has no position, so it is not marked as visited and may occur any number of
    // times.
    if (entry == 0) return {};
    if (entry & kDataBit) fail(std::string("data where a group was expected: ") + what);
    const uint64_t position = entry;
    // The subtraction cannot wrap, because read() refuses files shorter than 16 bytes before any
    // group is followed.
    if (position < kHeaderSize || position > size_ - 8) fail(std::string("group position out of the file: ") + what);
    const uint64_t count = read64(position);
    // The count is bounded by the bytes that follow it before memory is taken for it. In a
    // 1000-byte file a group at 900 has 92 bytes left after its count, so it can have at most 11
    // children. A count of zero is refused, as the empty group is written as entry 0.
    if (count == 0 || count > (size_ - position - 8) / 8) fail(std::string("group child count too large: ") + what);
    // One visit per group rules out cycles and keeps shared groups from being expanded again and
    // again.
    if (!visitedGroups_.insert(position).second) fail(std::string("group reached twice: ") + what);
    std::vector<uint64_t> children(count);
    std::memcpy(children.data(), bytes_.data() + position + 8, count * 8);
    return children;
  }

  // The payload of the data block `entry` refers to.
  DataSpan data(uint64_t entry, const char* what) const {
    // The data bit alone marks the empty block, which gives a span of size 0.
    if (entry == kDataBit) return {};
    if (!(entry & kDataBit)) fail(std::string("group where data was expected: ") + what);
    const uint64_t position = entry & ~kDataBit;
    if (position < kHeaderSize || position > size_ - 8) fail(std::string("data position out of the file: ") + what);
    const uint64_t bytes = read64(position);
    if (bytes > size_ - position - 8) fail(std::string("data block runs past the end of the file: ") + what);
    // The span starts after the block's 8-byte length, so its position is that of the payload.
    return {position + 8, bytes};
  }

 private:
  const std::vector<uint8_t>& bytes_;
  uint64_t size_;
  std::unordered_set<uint64_t> visitedGroups_;
};

// Sequential reads within one data block.
class Cursor {
 public:
  Cursor(const OgawaFile& file, DataSpan span) : file_(file), position_(span.position), end_(span.position + span.size) {}
  uint64_t remaining() const { return end_ - position_; }
  // Equality is enough, because take() never moves the position past the end.
  bool atEnd() const { return position_ == end_; }
  const uint8_t* take(uint64_t count, const char* what) {
    if (count > remaining()) fail(std::string("block too short for ") + what);
    const uint8_t* p = file_.at(position_);
    position_ += count;
    return p;
  }
  // Copies the bytes, so T must be trivially copyable but need not be aligned in the file.
  template <class T>
  T value(const char* what) {
    T v;
    std::memcpy(&v, take(sizeof v, what), sizeof v);
    return v;
  }
  // An unsigned count 1, 2 or 4 bytes wide.
  uint32_t count(uint32_t width, const char* what) {
    if (width == 1) return value<uint8_t>(what);
    if (width == 2) return value<uint16_t>(what);
    return value<uint32_t>(what);
  }
  std::string text(uint64_t length, const char* what) {
    // The length is checked against the block before a string of that length is made.
    const uint8_t* p = take(length, what);
    return std::string(reinterpret_cast<const char*>(p), length);
  }

 private:
  const OgawaFile& file_;
  uint64_t position_;
  uint64_t end_;
};

MetaData parseMetaData(const std::string& text) {
  MetaData metaData;
  // Only the first 80 bytes are quoted, so a long damaged text does not swell the message.
  if (!metaData.deserialize(text)) fail("malformed metadata \"" + text.substr(0, 80) + "\"");
  return metaData;
}

// Fills one ArchiveData whose bytes are already in place. After a failure the archive is only
// partly filled and must be dropped, as readOgawaArchive does.
class ArchiveReader {
 public:
  ArchiveReader(ArchiveData& archive) : archive_(archive), file_(archive.bytes) {}

  void read() {
    const auto& bytes = archive_.bytes;
    if (bytes.size() < kHeaderSize) fail("file shorter than the Ogawa header");
    if (std::memcmp(bytes.data(), "Ogawa", 5) != 0) fail("not an Ogawa file");
    if (bytes[5] != 0xFF) fail("the file was not closed by its writer (frozen byte not set)");
    if (bytes[6] != 0 || bytes[7] != 1) fail("unknown Ogawa version");
    const uint64_t root = file_.read64(8);
    if (root == 0 || (root & kDataBit)) fail("bad root group position");
    const std::vector<uint64_t> children = file_.group(root, "root");
    // The first six children are the layout version, library version, top object, archive
    // metadata, time samplings and indexed metadata. Further children are ignored.
    if (children.size() < 6) fail("root group has fewer than 6 children");
    const DataSpan layout = file_.data(children[0], "layout version");
    const DataSpan library = file_.data(children[1], "library version");
    if (layout.size != 4 || library.size != 4) fail("version blocks are not 4 bytes");
    int32_t layoutVersion, libraryVersion;
    std::memcpy(&layoutVersion, file_.at(layout.position), 4);
    std::memcpy(&libraryVersion, file_.at(library.position), 4);
    if (layoutVersion != 0) fail("unknown archive layout version " + std::to_string(layoutVersion));
    if (libraryVersion < 9999) fail("library version below 9999");
    archive_.libraryVersion = libraryVersion;
    if (children[2] == 0 || (children[2] & kDataBit)) fail("top object is not a group");
    archive_.metaData = parseMetaData(blockText(file_.data(children[3], "archive metadata")));
    readTimeSamplings(file_.data(children[4], "time samplings"));
    readIndexedMetaData(file_.data(children[5], "indexed metadata"));

    archive_.top = std::make_unique<ObjectData>();
    archive_.top->header = ObjectHeader("ABC", "/", archive_.metaData);
    readObject(children[2], *archive_.top, 0);
    readInstancePaths(*archive_.top);
    std::string error;
    if (!resolveInstances(archive_, *archive_.top, error)) fail(error);
  }

 private:
  std::string blockText(DataSpan span) {
    return std::string(reinterpret_cast<const char*>(file_.at(span.position)), span.size);
  }

  // Each record is a 4-byte maximum sample count, an 8-byte time per cycle, a 4-byte number of
  // times and then the times as doubles. A sampling with a single time therefore takes 24 bytes.
  void readTimeSamplings(DataSpan span) {
    Cursor cursor(file_, span);
    while (!cursor.atEnd()) {
      const uint32_t maxSamples = cursor.value<uint32_t>("a time sampling");
      const double timePerCycle = cursor.value<double>("a time sampling");
      const uint32_t count = cursor.value<uint32_t>("a time sampling");
      if (count == 0) fail("time sampling without stored times");
      // Checked before the vector is made, since a 4-byte count could otherwise ask for about 32
      // GiB.
      if (count > cursor.remaining() / 8) fail("time sampling times run past the block");
      std::vector<chrono_t> times(count);
      for (auto& time : times) {
        time = cursor.value<double>("stored times");
        if (!std::isfinite(time)) fail("time sampling time not finite");
      }
      for (size_t i = 1; i < times.size(); ++i)
        if (!(times[i] > times[i - 1])) fail("time sampling times not increasing");
      TimeSamplingType type;
      // Acyclic sampling is marked by one exact value of the time per cycle, so it is recognized
      // before the range check below.
      if (timePerCycle == TimeSamplingType::AcyclicTimePerCycle()) {
        type = TimeSamplingType(TimeSamplingType::AcyclicNumSamples(), timePerCycle);
      } else {
        if (!std::isfinite(timePerCycle) || !(timePerCycle > 0) || timePerCycle >= DBL_MAX / 32)
          fail("time per cycle out of range");
        // The stored times must fit in one cycle, as the pattern repeats after it. With a cycle of
        // 1.0, times 0, 0.25 and 0.5 pass, while 0 and 1.5 do not.
        if (count > 1 && times.back() - times.front() > timePerCycle) fail("cyclic times span more than a cycle");
        // One stored time means uniform sampling, and several mean a cyclic pattern.
        type = count == 1 ? TimeSamplingType(timePerCycle) : TimeSamplingType(count, timePerCycle);
      }
      archive_.timeSamplings.push_back(std::make_shared<TimeSampling>(type, std::move(times)));
      archive_.maxSamples.push_back(maxSamples);
    }
    // Properties without an index of their own use sampling 0, so at least one must exist.
    if (archive_.timeSamplings.empty()) fail("no time samplings");
  }

  void readIndexedMetaData(DataSpan span) {
    Cursor cursor(file_, span);
    while (!cursor.atEnd()) {
      // Metadata indices are 8 bits wide, with 0 for none and 255 for inline text, which leaves 1
      // to 254 for this table.
      if (indexed_.size() >= 254) fail("more than 254 indexed metadata strings");
      const uint8_t length = cursor.value<uint8_t>("indexed metadata");
      indexed_.push_back(parseMetaData(cursor.text(length, "indexed metadata")));
    }
  }

  // The table index counts from 1, so index 1 reads indexed_[0]. For inline metadata the caller
  // gives the width of the length field: 4 bytes for objects, the property's own count width for
  // properties.
  MetaData metaDataAt(uint32_t index, Cursor& cursor, uint32_t lengthWidth) {
    if (index == 0) return {};
    if (index == 255) {
      const uint32_t length = cursor.count(lengthWidth, "inline metadata length");
      return parseMetaData(cursor.text(length, "inline metadata"));
    }
    if (index > indexed_.size()) fail("metadata index beyond the indexed table");
    return indexed_[index - 1];
  }

  // Names become parts of slash-separated paths and are looked up among siblings, so they must be
  // non-empty, free of slashes and unique. `seen` belongs to one parent, and the same name may
  // occur under another.
  static void checkName(const std::string& name, std::set<std::string>& seen) {
    if (name.empty() || name.find('/') != std::string::npos) fail("bad name \"" + name + "\"");
    if (!seen.insert(name).second) fail("name \"" + name + "\" repeats among siblings");
  }

  // An object group starts with its property compound and ends with the block of child headers;
  // the entries between are the child objects. A group of 5 entries thus has 3 children.
  void readObject(uint64_t entry, ObjectData& object, int depth) {
    if (depth > kMaxDepth) fail("objects nested too deeply");
    const std::vector<uint64_t> children = file_.group(entry, "object");
    if (children.size() < 2) fail("object group with fewer than 2 children");
    if (children.front() & kDataBit) fail("object properties are not a group");
    const DataSpan headers = file_.data(children.back(), "object headers");
    const size_t count = children.size() - 2;
    std::vector<ObjectHeader> childHeaders;
    // The last 32 bytes are two digests, first for the properties and then for the children, and
    // the headers fill the rest. An empty block is accepted too and simply holds no headers.
    if (headers.size >= 32) {
      std::memcpy(object.propertiesHash.d.data(), file_.at(headers.position + headers.size - 32), 16);
      std::memcpy(object.childrenHash.d.data(), file_.at(headers.position + headers.size - 16), 16);
      Cursor cursor(file_, {headers.position, headers.size - 32});
      std::set<std::string> names;
      while (!cursor.atEnd()) {
        if (childHeaders.size() == count) fail("more object headers than child objects");
        const uint32_t length = cursor.value<uint32_t>("object name length");
        std::string name = cursor.text(length, "object name");
        checkName(name, names);
        const uint8_t index = cursor.value<uint8_t>("object metadata index");
        MetaData metaData = metaDataAt(index, cursor, 4);
        // The top object's full name is already a slash, so it is not doubled: its child a becomes
        // /a, and b below that becomes /a/b.
        std::string fullName = (object.header.getFullName() == "/" ? "/" : object.header.getFullName() + "/") + name;
        if (fullName.size() > kMaxFullNameBytes) fail("object path too long");
        childHeaders.emplace_back(std::move(name), std::move(fullName), std::move(metaData));
      }
    } else if (headers.size != 0) {
      fail("object headers block shorter than its digests");
    }
    // The loop below takes the header and the entry of a child by the same index, so both lists
    // must be equally long.
    if (childHeaders.size() != count) fail("object header count differs from child objects");

    // The compound that holds an object's properties has no name and carries the object's
    // metadata. It continues the object's depth, so objects and compounds share one nesting limit.
    object.properties = readCompound(children.front(), PropertyHeader("", kCompoundProperty, object.header.getMetaData()),
                                     depth + 1);
    for (size_t i = 0; i < count; ++i) {
      auto child = std::make_unique<ObjectData>();
      child->header = std::move(childHeaders[i]);
      child->parent = &object;
      if (children[i + 1] == 0 || (children[i + 1] & kDataBit)) fail("child object is not a group");
      readObject(children[i + 1], *child, depth + 1);
      object.children.push_back(std::move(child));
    }
  }

  // A compound's group lists its properties in header order, followed by the block of their
  // headers. An empty group is a compound without properties.
  std::unique_ptr<PropertyData> readCompound(uint64_t entry, PropertyHeader header, int depth) {
    if (depth > kMaxDepth) fail("properties nested too deeply");
    auto compound = std::make_unique<PropertyData>();
    compound->header = std::move(header);
    const std::vector<uint64_t> children = file_.group(entry, "compound property");
    if (children.empty()) return compound;
    Cursor cursor(file_, file_.data(children.back(), "property headers"));
    std::set<std::string> names;
    size_t index = 0;
    while (!cursor.atEnd()) {
      // The last entry is the header block itself, so a group of 4 entries allows 3 properties and
      // a fourth header fails.
      if (index + 1 >= children.size()) fail("more property headers than properties");
      if (children[index] & kDataBit) fail("property is not a group");
      compound->children.push_back(readProperty(cursor, children[index], names, depth));
      ++index;
    }
    if (index + 1 != children.size()) fail("property header count differs from properties");
    return compound;
  }

  // The info word packs kind (bits 0-1), count width (2-3), element type (4-7), four flags (8-11),
  // extent (12-19) and metadata index (20-27). For example 0x1039B5 is a scalar with 2-byte
  // counts, element type 11 (float64), its own sampling index, the constant flag, extent 3 and
  // metadata index 1. The fields after it must be read in file order, because their widths and
  // presence depend on these bits.
  std::unique_ptr<PropertyData> readProperty(Cursor& cursor, uint64_t entry, std::set<std::string>& names, int depth) {
    const uint32_t info = cursor.value<uint32_t>("property info");
    const uint32_t kind = info & 0x3;
    const uint32_t hint = (info >> 2) & 0x3;
    if (hint == 3) fail("bad property size hint");
    const uint32_t width = 1u << hint;
    const uint32_t metaIndex = (info >> 20) & 0xFF;
    // A compound has only a name and metadata after its info word, and its own properties are read
    // from the group at once.
    if (kind == 0) {
      const uint32_t length = cursor.count(width, "property name length");
      std::string name = cursor.text(length, "property name");
      checkName(name, names);
      MetaData metaData = metaDataAt(metaIndex, cursor, width);
      return readCompound(entry, PropertyHeader(std::move(name), kCompoundProperty, std::move(metaData)), depth + 1);
    }
    const auto pod = static_cast<PlainOldDataType>((info >> 4) & 0xF);
    if (pod >= kNumPlainOldDataTypes) fail("bad POD code");
    const uint32_t extent = (info >> 12) & 0xFF;
    if (extent == 0) fail("property extent 0");
    auto property = std::make_unique<PropertyData>();
    const uint32_t samples = cursor.count(width, "sample count");
    uint32_t first = 0, last = 0;
    // Bit 0x200 means the changed range is written out and bit 0x800 that the property is
    // constant, which leaves both at 0. With neither, every sample after the first counts as
    // changed: 10 samples give 1 to 9.
    if (info & 0x200) {
      first = cursor.count(width, "first changed index");
      last = cursor.count(width, "last changed index");
    } else if (!(info & 0x800)) {
      // Without this check, samples - 1 would wrap around for zero samples.
      if (samples == 0) fail("changing property without samples");
      first = 1;
      last = samples - 1;
    }
    uint32_t timeSampling = 0;
    if (info & 0x100) timeSampling = cursor.count(width, "time sampling index");
    if (timeSampling >= archive_.timeSamplings.size()) fail("time sampling index out of range");
    const uint32_t length = cursor.count(width, "property name length");
    std::string name = cursor.text(length, "property name");
    checkName(name, names);
    MetaData metaData = metaDataAt(metaIndex, cursor, width);

    // After these checks the range is either 0 and 0, or 1 <= first <= last < samples. The stored
    // count below and storedIndex both depend on that.
    if (samples == 0 && (first != 0 || last != 0)) fail("changed indices without samples");
    if (first == 0 && last != 0) fail("last changed index without a first");
    if (first > 0 && (first > last || last >= samples)) fail("changed indices out of order");
    // first == last == 0 with samples > 0 and no constant bit: the writer's
    // form of a constant property whose samples all equal the first.
    property->numSamples = samples;
    property->firstChanged = first;
    property->lastChanged = last;
    property->homogeneous = info & 0x400;
    property->scalarLike = kind == 3;
    // Kinds 2 and 3 are both arrays; kind 3 is only marked as scalar-like.
    const PropertyType type = kind == 1 ? kScalarProperty : kArrayProperty;
    property->header = PropertyHeader(std::move(name), type, std::move(metaData),
                                      DataType(pod, static_cast<uint8_t>(extent)),
                                      archive_.timeSamplings[timeSampling]);

    // Samples before `first` repeat sample 0 and those after `last` repeat sample `last`, so
    // neither run is stored again. With 10 samples changing from 3 to 5, the file stores samples
    // 0, 3, 4 and 5, which is 5 - 3 + 2 = 4. The sum is taken in 64 bits so that it cannot wrap.
    const uint64_t stored = samples == 0 ? 0 : first == 0 ? 1 : uint64_t(last) - first + 2;
    const std::vector<uint64_t> entries = file_.group(entry, "property samples");
    const uint64_t perSample = type == kScalarProperty ? 1 : 2;
    if (entries.size() != stored * perSample) fail("property \"" + property->header.getName() + "\" stores the wrong number of samples");
    // A raw pointer into the archive's vector, which must not be resized or replaced while the
    // properties are in use.
    property->file = archive_.bytes.data();
    for (const uint64_t sample : entries) property->samples.push_back(file_.data(sample, "sample"));
    for (size_t k = 0; k < stored; ++k) {
      if (type == kScalarProperty)
        checkScalarSample(*property, property->samples[k]);
      else
        checkArraySample(*property, property->samples[2 * k], property->samples[2 * k + 1]);
    }
    return property;
  }

  // The number of terminated strings in a payload of `unit`-byte code
  // units; fails unless the payload ends with a terminator.
  uint64_t countStrings(DataSpan payload, uint64_t unit) const {
    // Samples may share one block: each is counted once.
    const auto key = std::make_tuple(payload.position, payload.size, unit);
    if (const auto known = stringCounts_.find(key); known != stringCounts_.end()) return known->second;
    if (payload.size % unit != 0) fail("string payload not a whole number of code units");
    uint64_t strings = 0;
    const uint8_t* p = file_.at(payload.position);
    for (uint64_t i = 0; i < payload.size; i += unit) {
      bool zero = true;
      // A terminator is a unit whose bytes are all zero, so the zero bytes that pad a 4-byte
      // character do not count as one.
      for (uint64_t b = 0; b < unit; ++b) zero = zero && p[i + b] == 0;
      strings += zero;
    }
    if (payload.size > 0 && strings == 0) fail("string payload without a terminator");
    // With a terminator at the very end, the counted strings cover the whole payload and no text
    // is left over.
    for (uint64_t b = 0; payload.size > 0 && b < unit; ++b)
      if (p[payload.size - unit + b] != 0) fail("string payload not terminated");
    stringCounts_.emplace(key, strings);
    return strings;
  }

  void checkScalarSample(const PropertyData& property, DataSpan span) const {
    if (span.size < 16) fail("scalar sample shorter than its key");
    const DataSpan payload{span.position + 16, span.size - 16};
    const DataType& type = property.header.getDataType();
    if (type.getPod() == kStringPOD || type.getPod() == kWstringPOD) {
      const uint64_t unit = type.getPod() == kStringPOD ? 1 : 4;
      // An empty payload is refused, so a string sample has at least 17 bytes, the key and one
      // terminator. readInstancePaths relies on this when it subtracts 17.
      if (payload.size == 0 || countStrings(payload, unit) != type.getExtent()) fail("scalar string count differs from the extent");
    } else if (payload.size != type.getNumBytes()) {
      fail("scalar sample of the wrong size");
    }
  }

  void checkArraySample(const PropertyData& property, DataSpan values, DataSpan dims) const {
    // A completely empty block is a valid sample without values and without a key.
    if (values.size != 0 && values.size < 16) fail("array sample shorter than its key");
    const uint64_t payload = values.size == 0 ? 0 : values.size - 16;
    if (dims.size % 8 != 0) fail("array dimensions not whole 64-bit sizes");
    const DataType& type = property.header.getDataType();
    const bool strings = type.getPod() == kStringPOD || type.getPod() == kWstringPOD;
    uint64_t points = 0;
    // Dimensions may be left out. A numeric payload then only has to be a whole number of
    // elements, while a string array must be empty.
    if (dims.size > 0) {
      points = 1;
      for (uint64_t at = 0; at < dims.size; at += 8) {
        const uint64_t size = file_.read64(dims.position + at);
        // The division tests the product before it is formed, and a size of 0 is kept out of the
        // division. Once a size is 0 the product stays 0.
        if (size != 0 && points > UINT64_MAX / size) fail("array dimensions overflow");
        points *= size;
      }
      if (points > UINT64_MAX / type.getExtent()) fail("array dimensions overflow");
    } else if (strings) {
      if (payload != 0) fail("string array without dimensions");
    }
    if (strings) {
      const uint64_t unit = type.getPod() == kStringPOD ? 1 : 4;
      // Each point holds as many strings as the extent, so 3 points of extent 2 need 6
      // terminators. For an empty block the position plus 16 is never read, as the payload is 0
      // bytes long.
      if (countStrings({values.position + 16, payload}, unit) != points * type.getExtent())
        fail("string array count differs from its dimensions");
      return;
    }
    const uint64_t element = type.getNumBytes();
    if (dims.size > 0) {
      // The overflow test must come first, because a wrapped product could equal the payload size
      // by chance. Four points of three float32 values need 4 * 12 = 48 bytes. The divisor is not
      // 0, since strings have returned above.
      if (points * type.getExtent() > UINT64_MAX / PODNumBytes(type.getPod()) || points * element != payload)
        fail("array payload size differs from its dimensions");
    } else if (payload % element != 0) {
      fail("array payload not a whole number of elements");
    }
  }

  // The source paths of instances, read from their string property.
  void readInstancePaths(ObjectData& object) {
    if (object.header.getMetaData().get("isInstance") == "1") {
      const PropertyData* source = object.properties->child(".instanceSource");
      if (!source || !source->header.isScalar() || source->header.getDataType() != DataType(kStringPOD, 1) ||
          source->samples.empty())
        fail("instance " + object.header.getFullName() + " without a source path");
      // The path comes from the first stored sample. Its size less 17 leaves out the 16-byte key
      // and the terminator: a 19-byte sample holds a path of 2 characters. The extent of 1 checked
      // above means there is just one string.
      const DataSpan sample = source->samples.front();
      object.instanceSourcePath =
          std::string(reinterpret_cast<const char*>(file_.at(sample.position + 16)), sample.size - 17);
    }
    for (auto& child : object.children) readInstancePaths(*child);
  }

  ArchiveData& archive_;
  OgawaFile file_;
  std::vector<MetaData> indexed_;
  // Strings counted per payload (position, size, code unit).
  mutable std::map<std::tuple<uint64_t, uint64_t, uint64_t>, uint64_t> stringCounts_;
};

}  // namespace

// Maps a sample index to its place among the stored ones. With a changed range of 3 to 5, indices
// 0 to 2 give 0, then 3, 4 and 5 give 1, 2 and 3, and later ones stay at 3. A property without
// samples also gives 0, so callers must check that something is stored.
size_t PropertyData::storedIndex(index_t index) const {
  if (firstChanged == 0 || index < firstChanged) return 0;
  if (index >= lastChanged) return lastChanged - firstChanged + 1;
  return static_cast<size_t>(index - firstChanged + 1);
}

// Gives null when no sub-property has the name. The pointer belongs to the tree and is valid only
// as long as the tree is.
const PropertyData* PropertyData::child(const std::string& name) const {
  for (const auto& property : children)
    if (property->header.getName() == name) return property.get();
  return nullptr;
}

// Looks only at the object's own children and does not step through an instance, which resolvePath
// does before it calls this.
const ObjectData* ObjectData::child(const std::string& name) const {
  for (const auto& object : children)
    if (object->header.getName() == name) return object.get();
  return nullptr;
}

std::shared_ptr<ArchiveData> readOgawaArchive(std::string fileName, std::vector<uint8_t> bytes, std::string& error) {
  auto archive = std::make_shared<ArchiveData>();
  archive->fileName = std::move(fileName);
  // The bytes must be in their final place before the reader starts, because the properties it
  // builds keep pointers into this vector.
  archive->bytes = std::move(bytes);
  try {
    ArchiveReader(*archive).read();
    return archive;
  } catch (const Failure& failure) {
    error = failure.message;
  } catch (const std::bad_alloc&) {
    // Counts are bounded by the file's size, but a large file can still need more memory than
    // there is.
    error = "out of memory";
  }
  // The partly filled archive is released here along with its bytes.
  return nullptr;
}

}  // namespace AbcCoreOgawa
}  // namespace Alembic
