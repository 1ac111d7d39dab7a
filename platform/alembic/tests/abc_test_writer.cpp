// The tests' Ogawa writer: data blocks as they are produced, groups when
// they close (children before parents), the root last, then the header.
#include "abc_test_writer.h"

#include <algorithm>
#include <map>

namespace abc_test {
namespace {

// Marks an entry as the position of a data block; a group's position is stored without it.
constexpr uint64_t kDataBit = 0x8000000000000000ull;

// r must lie between 1 and 63, since a shift by 64 is undefined.
uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
uint64_t fmix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

// Appends the value's bytes in the host's byte order. The argument's type decides the width, hence
// the explicit casts at the calls.
template <class T>
void put(Bytes& out, T value) {
  const size_t at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

// Width is 1, 2 or 4, and a larger value is cut off silently, so callers derive the width from the
// largest count they will write.
void putCount(Bytes& out, uint32_t width, uint64_t value) {
  if (width == 1) put(out, static_cast<uint8_t>(value));
  else if (width == 2) put(out, static_cast<uint16_t>(value));
  else put(out, static_cast<uint32_t>(value));
}

// Builds the whole archive in out_ by appending, so each position handed out stays valid. Walking
// the objects also fills indexedTable_ and maxSamples_, which run() writes afterwards. An instance
// serves one run() and refers to the archive without owning it.
class Writer {
 public:
  // Reserves the header, which is filled last because it holds the root's position. No group can
  // therefore start at 0, which leaves 0 free to mean an empty group.
  explicit Writer(const Archive& archive) : archive_(archive) { out_.resize(16); }

  Bytes run() {
    const uint64_t layout = data(bytesOf(std::vector<int32_t>{0}));
    const uint64_t library = data(bytesOf(std::vector<int32_t>{archive_.libraryVersion}));
    // Must be sized before the object walk, because property() skips sampling indices beyond the
    // end.
    maxSamples_.assign(archive_.timeSamplings.size(), 0);
    const uint64_t top = object(archive_.top, "/");
    const uint64_t metaData = data(Bytes(archive_.metaData.begin(), archive_.metaData.end()));
    Bytes samplings;
    for (size_t i = 0; i < archive_.timeSamplings.size(); ++i) {
      const TimeSamplingRecord& record = archive_.timeSamplings[i];
      put(samplings, maxSamples_[i]);
      put(samplings, record.timePerCycle);
      put(samplings, static_cast<uint32_t>(record.times.size()));
      for (const double time : record.times) put(samplings, time);
    }
    const uint64_t times = data(samplings);
    Bytes indexed;
    // Written only after the walk has collected the strings. The one-byte length is why
    // metaIndex() refuses texts over 255 bytes.
    for (const std::string& text : indexedTable_) {
      put(indexed, static_cast<uint8_t>(text.size()));
      indexed.insert(indexed.end(), text.begin(), text.end());
    }
    const uint64_t index = data(indexed);
    const uint64_t root = group({layout, library, top, metaData, times, index});
    const uint8_t header[8] = {'O', 'g', 'a', 'w', 'a', 0xFF, 0x00, 0x01};
    std::memcpy(out_.data(), header, 8);
    std::memcpy(out_.data() + 8, &root, 8);
    return out_;
  }

 private:
  // Writes an eight-byte size and then the bytes, without padding: a 4-byte block at 16 puts the
  // next one at 28. Empty data takes no space and is represented by the bare bit.
  uint64_t data(const Bytes& bytes) {
    if (bytes.empty()) return kDataBit;
    const uint64_t position = out_.size();
    put(out_, static_cast<uint64_t>(bytes.size()));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return position | kDataBit;
  }
  // Entries are positions already handed out, so everything a group refers to must be written
  // before it.
  uint64_t group(const std::vector<uint64_t>& entries) {
    if (entries.empty()) return 0;
    const uint64_t position = out_.size();
    put(out_, static_cast<uint64_t>(entries.size()));
    for (const uint64_t entry : entries) put(out_, entry);
    return position;
  }
  // The metadata index of a string, adding it to the table when it fits.
  uint32_t metaIndex(const std::string& text) {
    if (text.empty()) return 0;
    // 255 tells the caller to write the text inline after the header; 0 stands for empty text and
    // 1 to 254 for table entries.
    if (!archive_.indexMetaData || text.size() > 255) return 255;
    const auto found = std::find(indexedTable_.begin(), indexedTable_.end(), text);
    if (found != indexedTable_.end()) return static_cast<uint32_t>(found - indexedTable_.begin()) + 1;
    if (indexedTable_.size() >= 254) return 255;
    indexedTable_.push_back(text);
    return static_cast<uint32_t>(indexedTable_.size());
  }

  uint64_t object(const Object& object, const std::string& fullName) {
    // Properties close first, then child objects, then the object's own
    // child headers, its compound and its group.
    std::vector<uint64_t> propertyEntries;
    Bytes propertyHeaders;
    for (const Property& property : object.properties) propertyEntries.push_back(this->property(property, propertyHeaders));
    std::vector<uint64_t> children;
    for (const Object& child : object.children)
      children.push_back(this->object(child, (fullName == "/" ? "/" : fullName + "/") + child.name));
    Bytes headers;
    for (const Object& child : object.children) {
      put(headers, static_cast<uint32_t>(child.name.size()));
      headers.insert(headers.end(), child.name.begin(), child.name.end());
      const uint32_t index = metaIndex(child.metaData);
      put(headers, static_cast<uint8_t>(index));
      if (index == 255) {
        put(headers, static_cast<uint32_t>(child.metaData.size()));
        headers.insert(headers.end(), child.metaData.begin(), child.metaData.end());
      }
    }
    // The digests share the block with the child headers and follow the last of them.
    headers.insert(headers.end(), object.digests.begin(), object.digests.end());
    const uint64_t headerBlock = data(headers);
    uint64_t compoundGroup = 0;
    if (!propertyEntries.empty()) {
      propertyEntries.push_back(data(propertyHeaders));
      compoundGroup = group(propertyEntries);
    }
    // The compound's slot is kept even when it is 0, so children start at entry 1 and the headers
    // are the last entry.
    std::vector<uint64_t> entries{compoundGroup};
    entries.insert(entries.end(), children.begin(), children.end());
    entries.push_back(headerBlock);
    return group(entries);
  }

  // Writes a property's group and appends its header to `headers`.
  uint64_t property(const Property& property, Bytes& headers) {
    // Looked up before any child property is visited, so a parent's text enters the table ahead of
    // its children's.
    const uint32_t index = metaIndex(property.metaData);
    if (property.kind == 0) {
      std::vector<uint64_t> entries;
      Bytes childHeaders;
      for (const Property& child : property.children) entries.push_back(this->property(child, childHeaders));
      uint64_t entry = 0;
      if (!entries.empty()) {
        // The headers close the group, after one entry per child. A compound without children has
        // no group and returns 0.
        entries.push_back(data(childHeaders));
        entry = group(entries);
      }
      const uint64_t largest = std::max<uint64_t>(property.name.size(), index == 255 ? property.metaData.size() : 0);
      // The hint selects counts of 1 << hint bytes: an inline metadata text of 300 bytes gives
      // hint 1, so the name's size takes two bytes as well.
      const uint32_t hint = largest < 256 ? 0 : largest < 65536 ? 1 : 2;
      put(headers, static_cast<uint32_t>(hint << 2 | index << 20));
      putCount(headers, 1u << hint, property.name.size());
      headers.insert(headers.end(), property.name.begin(), property.name.end());
      if (index == 255) {
        putCount(headers, 1u << hint, property.metaData.size());
        headers.insert(headers.end(), property.metaData.begin(), property.metaData.end());
      }
      return entry;
    }
    const auto& samples = property.samples;
    const uint64_t n = samples.size();
    // Finds the range of samples worth storing. For A A B C C, first is 2 and last is 3, so A, B
    // and C are stored and the repeats are implied. A first of 0 means that no sample differs from
    // sample 0.
    uint64_t first = 0, last = 0;
    for (uint64_t i = 1; i < n && first == 0; ++i)
      if (!(samples[i] == samples[0])) first = i;
    if (first > 0) {
      last = n - 1;
      while (last > first && samples[last - 1] == samples[last]) --last;
    }
    std::vector<uint64_t> entries;
    auto store = [&](const Sample& sample) {
      Bytes block;
      // The key precedes the values. A scalar gets its key even without values, while an empty
      // array sample becomes an empty block.
      if (!sample.values.empty() || property.kind == 1) {
        const auto key = sampleKey(sample.values);
        block.assign(key.begin(), key.end());
        block.insert(block.end(), sample.values.begin(), sample.values.end());
      }
      entries.push_back(data(block));
      // Arrays take two entries per sample; empty dims still add one, which keeps the pairs
      // aligned.
      if (property.kind == 2) entries.push_back(data(bytesOf(sample.dims)));
    };
    if (n > 0) store(samples[0]);
    if (first > 0)
      for (uint64_t i = first; i <= last; ++i) store(samples[i]);
    const uint64_t entry = group(entries);
    // Keeps the largest sample count among the properties that share a time sampling.
    if (property.timeSampling < maxSamples_.size())
      maxSamples_[property.timeSampling] = std::max<uint32_t>(maxSamples_[property.timeSampling], static_cast<uint32_t>(n));

    bool homogeneous = true;
    for (const Sample& sample : samples)
      homogeneous = homogeneous && sample.values.size() == samples[0].values.size() && sample.dims == samples[0].dims;
    const bool constant = first == 0;
    // The range is left out when it can be inferred: A B C has first 1 and last 2, which covers
    // everything after sample 0. Constant properties, including those with no or one sample, omit
    // it too.
    const bool changedFields = !constant && !(first == 1 && last == n - 1);
    // first and last need no check here, being smaller than n.
    const uint64_t largest = std::max({uint64_t(property.name.size()), index == 255 ? uint64_t(property.metaData.size()) : 0,
                                       n, uint64_t(property.timeSampling)});
    const uint32_t hint = largest < 256 ? 0 : largest < 65536 ? 1 : 2;
    // Kind takes bits 0 and 1, the hint bits 2 and 3, the pod starts at bit 4, the extent at 12
    // and the metadata index at 20. The flags below use bits 8 to 11, so the pod must fit in four
    // bits.
    uint32_t info = static_cast<uint32_t>(property.kind) | hint << 2 | static_cast<uint32_t>(property.pod) << 4 |
                    static_cast<uint32_t>(property.extent) << 12 | index << 20;
    if (property.timeSampling != 0) info |= 0x100;
    if (changedFields) info |= 0x200;
    if (homogeneous) info |= 0x400;
    if (constant) info |= 0x800;
    put(headers, info);
    const uint32_t width = 1u << hint;
    // The fields from here on have no tags: their order is fixed, and the flags in info alone tell
    // which optional ones are present.
    putCount(headers, width, n);
    if (changedFields) {
      putCount(headers, width, first);
      putCount(headers, width, last);
    }
    if (property.timeSampling != 0) putCount(headers, width, property.timeSampling);
    putCount(headers, width, property.name.size());
    headers.insert(headers.end(), property.name.begin(), property.name.end());
    if (index == 255) {
      putCount(headers, width, property.metaData.size());
      headers.insert(headers.end(), property.metaData.begin(), property.metaData.end());
    }
    return entry;
  }

  const Archive& archive_;
  Bytes out_;
  std::vector<std::string> indexedTable_;
  std::vector<uint32_t> maxSamples_;
};

}  // namespace

Bytes write(const Archive& archive) { return Writer(archive).run(); }

// MurmurHash3's 128-bit x64 variant with both halves seeded with 0. Full 16-byte blocks are mixed
// first, then the remaining bytes, the length and a final mix.
std::array<uint8_t, 16> sampleKey(const Bytes& bytes) {
  const uint64_t c1 = 0x87c37b91114253d5ull, c2 = 0x4cf5ad432745937full;
  const size_t blocks = bytes.size() / 16;
  uint64_t h1 = 0, h2 = 0;
  for (size_t i = 0; i < blocks; ++i) {
    uint64_t k1, k2;
    std::memcpy(&k1, bytes.data() + 16 * i, 8);
    std::memcpy(&k2, bytes.data() + 16 * i + 8, 8);
    k1 *= c1; k1 = rotl(k1, 31); k1 *= c2; h1 ^= k1;
    h1 = rotl(h1, 27); h1 += h2; h1 = h1 * 5 + 0x52dce729;
    k2 *= c2; k2 = rotl(k2, 33); k2 *= c1; h2 ^= k2;
    h2 = rotl(h2, 31); h2 += h1; h2 = h2 * 5 + 0x38495ab5;
  }
  const uint8_t* tail = bytes.data() + 16 * blocks;
  const size_t rest = bytes.size() & 15;
  uint64_t k1 = 0, k2 = 0;
  // Tail bytes from the ninth on go to k2 and the first eight to k1, lowest byte first. With 10
  // left over, tail[9] is shifted by 8 and tail[8] by 0.
  for (size_t i = rest; i > 8; --i) k2 ^= uint64_t(tail[i - 1]) << (8 * (i - 9));
  if (rest > 8) { k2 *= c2; k2 = rotl(k2, 33); k2 *= c1; h2 ^= k2; }
  for (size_t i = std::min<size_t>(rest, 8); i > 0; --i) k1 ^= uint64_t(tail[i - 1]) << (8 * (i - 1));
  if (rest > 0) { k1 *= c1; k1 = rotl(k1, 31); k1 *= c2; h1 ^= k1; }
  // Zero bytes in the tail leave h1 and h2 unchanged, so only the length separates inputs that
  // differ in trailing zeros.
  h1 ^= bytes.size(); h2 ^= bytes.size();
  h1 += h2; h2 += h1;
  h1 = fmix(h1); h2 = fmix(h2);
  h1 += h2; h2 += h1;
  std::array<uint8_t, 16> key;
  std::memcpy(key.data(), &h1, 8);
  std::memcpy(key.data() + 8, &h2, 8);
  return key;
}

// Each string ends with a zero byte, so {"ab", "c"} takes 5 bytes and an empty string still takes
// one.
Bytes stringBytes(const std::vector<std::string>& strings) {
  Bytes bytes;
  for (const std::string& text : strings) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  return bytes;
}

// Makes one sample per text; equal texts collapse to a single stored sample when written.
Property stringScalar(std::string name, const std::vector<std::string>& perSample, std::string metaData) {
  Property property{std::move(name), 1, Alembic::Util::kStringPOD, 1, 0, std::move(metaData), {}, {}};
  for (const std::string& text : perSample) property.samples.push_back({stringBytes({text}), {}});
  return property;
}

// Kind 0 makes property() recurse into the children; it writes neither pod nor extent for a
// compound.
Property compound(std::string name, std::vector<Property> children, std::string metaData) {
  return Property{std::move(name), 0, Alembic::Util::kUnknownPOD, 1, 0, std::move(metaData), {}, std::move(children)};
}

Property xformOf(const std::vector<uint8_t>& ops, const std::vector<std::vector<double>>& values,
                 const std::vector<std::vector<uint8_t>>& inherits) {
  // values must not be empty. Its first sample sets the channel count for all of them, and the
  // count must fit in eight bits.
  const auto channels = static_cast<uint8_t>(values.front().size());
  return compound(".xform", {scalar<uint8_t>(".ops", Alembic::Util::kUint8POD, static_cast<uint8_t>(ops.size()), {ops}),
                             scalar<double>(".vals", Alembic::Util::kFloat64POD, channels, values, 1),
                             scalar<uint8_t>(".inherits", Alembic::Util::kBooleanPOD, 1, inherits, 1)});
}

}  // namespace abc_test
