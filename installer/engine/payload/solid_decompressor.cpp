#include "payload/solid_decompressor.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "payload/payload_format.h"

using KUtils::ErrorCode;

const char* volatile g_solidFeatureMarker = nullptr;

namespace {

constexpr const char* kHeaderWhere = "ZlibSolidDecompressor::decompressData";
constexpr const char* kStripeWhere = "StripedSolidDecompressor::stripedDecompressData";
constexpr int64_t kMaxSolid32 = 0xFFFFFFFFll;

// Ranges [a, a+n) and [b, b+m) overlap by the four tests of the format, which
// hold for zero-size ranges too.
// Sizes and offsets come from the payload: the sums are taken in 128 bits so
// that no value can overflow them.
bool rangesOverlap(int64_t a, int64_t n, int64_t b, int64_t m) {
  using Wide = __int128;
  auto inside = [](Wide x, Wide start, Wide size) { return x >= start && x < start + size; };
  return inside(a, b, m) || inside(Wide{a} + n - 1, b, m) || inside(b, a, n) || inside(Wide{b} + m - 1, a, n);
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

SolidDecompressor* SolidDecompressor::create(const uint8_t* blob, int64_t length) {
  static const char kFeature[] = "SupportsSolid64bitSizeZlib";
  g_solidFeatureMarker = kFeature;
  if (blob == nullptr || length < Payload::kSolidHeaderSize) return nullptr;
  if (std::memcmp(blob, Payload::kSolidTag, sizeof Payload::kSolidTag) != 0) return nullptr;
  const int32_t count = Payload::readI32(blob + 16);
  if (Payload::readI32(blob + 8) != Payload::kSolidVersion || Payload::readU32(blob + 12) != Payload::kSolidMagic ||
      count < 1 || count > Payload::kMaxStripes)
    return nullptr;
  return new ZlibSolidDecompressor();
}

const char* StripedSolidDecompressor::chunkErrorText(int) const { return nullptr; }

ErrorCode StripedSolidDecompressor::stripedDecompressData(SolidCursor& cursor, void** cabinet,
                                                          uint64_t* cabinetSize, const SolidStripe* stripes,
                                                          int count, int64_t headerSize) {
  for (int i = 0; i < count; ++i) {
    const SolidStripe& s = stripes[i];
    if (s.compressedOffset < headerSize)
      return ErrorCode(kStripeWhere, -22, "Compressed offset is less than total header size (corrupted header - %d)",
                       i);
    if (s.uncompressedOffset < 0)
      return ErrorCode(kStripeWhere, -23, "Uncompressed offset is negative (corrupted header - %d)", i);
    // Sizes the inflater cannot take (it counts in 32 bits) or that would
    // wrap the range arithmetic are refused here, before the range tests.
    if (s.compressedSize < 0 || s.compressedSize > kMaxSolid32 || s.uncompressedSize < 0 ||
        s.uncompressedSize > kMaxSolid32 || s.compressedOffset > INT64_MAX - kMaxSolid32 ||
        s.uncompressedOffset > INT64_MAX / 2)
      return ErrorCode(kStripeWhere, -23, "Stripe sizes out of range (corrupted header - %d)", i);
    for (int k = i + 1; k < count; ++k) {
      const SolidStripe& t = stripes[k];
      if (t.compressedSize < 0 || t.uncompressedSize < 0 || t.compressedSize > kMaxSolid32 ||
          t.uncompressedSize > kMaxSolid32 || t.compressedOffset > INT64_MAX - kMaxSolid32 ||
          t.uncompressedOffset > INT64_MAX / 2)
        continue;  // reported in its own turn
      if (rangesOverlap(s.compressedOffset, s.compressedSize, t.compressedOffset, t.compressedSize) ||
          rangesOverlap(s.uncompressedOffset, s.uncompressedSize, t.uncompressedOffset, t.uncompressedSize))
        return ErrorCode(kStripeWhere, -24, "Overlapping offset/size ranges (corrupted header - %d %d)", i, k);
    }
  }
  int64_t total = 0;
  int64_t sum = 0;
  int64_t largestCompressed = 0;
  for (int i = 0; i < count; ++i) {
    total = std::max(total, stripes[i].uncompressedOffset + stripes[i].uncompressedSize);
    sum += stripes[i].uncompressedSize;
    largestCompressed = std::max(largestCompressed, stripes[i].compressedSize);
  }
  if (sum != total)
    return ErrorCode(kStripeWhere, -25,
                     "Accounted size (%lld) differs from uncompressed size (%lld) as reporterd (corrupted header)",
                     (long long)sum, (long long)total);
  // No stripe inflates beyond the largest deflate expansion of its stream,
  // and the stripes' streams share the container's bytes: a cabinet claiming
  // more is refused before it is allocated.
  int64_t bound = Payload::maxInflatedSize(cursor.size) + Payload::kInflateSlack * count;
  for (int i = 0; i < count; ++i) {
    if (stripes[i].uncompressedSize > Payload::maxInflatedSize(stripes[i].compressedSize)) bound = -1;
  }
  if (total > bound)
    return ErrorCode(kStripeWhere, -26,
                     "Failed to allocate memory for the uncompressed cabinet (size: %lld, message: %s)",
                     (long long)total, "larger than the compressed stripes can expand to");
  std::unique_ptr<uint8_t, FreeDeleter> output(static_cast<uint8_t*>(std::malloc(size_t(std::max<int64_t>(total, 1)))));
  if (!output)
    return ErrorCode(kStripeWhere, -26, "Failed to allocate memory for the uncompressed cabinet (size: %lld, message: %s)",
                     (long long)total, std::strerror(ENOMEM));
  // Never more scratch than the container holds.
  const int64_t scratchSize = std::max<int64_t>(1, std::min(largestCompressed, cursor.size));
  std::unique_ptr<uint8_t, FreeDeleter> scratch(static_cast<uint8_t*>(std::malloc(size_t(scratchSize))));
  if (!scratch)
    return ErrorCode(kStripeWhere, -26, "Failed to allocate memory for the uncompressed cabinet (size: %lld, message: %s)",
                     (long long)total, std::strerror(ENOMEM));
  int64_t previousEnd = headerSize;
  for (int k = 0; k < count; ++k) {
    const SolidStripe& s = stripes[k];
    if (s.compressedOffset > cursor.size)
      return ErrorCode(kStripeWhere, -27, "Decompressor (chunk %d): Seeking compressed offset failed (Error: %d) : (off: %lld)",
                       k, -12, (long long)(s.compressedOffset - previousEnd));
    cursor.position = s.compressedOffset;
    const int64_t copied = std::min(s.compressedSize, cursor.size - cursor.position);
    if (copied < s.compressedSize)
      return ErrorCode(kStripeWhere, -28,
                       "Decompressor (chunk %d): Reading compressed data failed (Error: %d) : (off: %lld, size: %lld, "
                       "read: %lld)",
                       k, -11, (long long)s.compressedOffset, (long long)s.compressedSize, (long long)copied);
    if (copied > 0) std::memcpy(scratch.get(), cursor.data + cursor.position, size_t(copied));
    cursor.position += copied;
    previousEnd = s.compressedOffset + s.compressedSize;
    uint32_t produced = uint32_t(s.uncompressedSize);
    const int result = uncompressChunk(output.get() + s.uncompressedOffset, &produced, scratch.get(), uint32_t(copied));
    if (result != 0 || int64_t(produced) != s.uncompressedSize) {
      const char* text = chunkErrorText(result);
      return ErrorCode(kStripeWhere, -29, "Decompressor (chunk %d) : Uncompressing data failed (size: %lld B; err: %d, msg: %s)",
                       k, (long long)s.compressedSize, result, text ? text : "<unknown>");
    }
  }
  *cabinet = output.release();
  *cabinetSize = uint64_t(total);
  return {};
}

void ZlibSolidDecompressor::decompressData(ErrorCode& error, const uint8_t* blob, int64_t length, void** cabinet,
                                           uint64_t* cabinetSize) {
  error = {};
  if (blob == nullptr || length < Payload::kSolidHeaderSize) {
    error = ErrorCode(kHeaderWhere, -11, "Could not read the zlib compression header!");
    return;
  }
  const int32_t count = Payload::readI32(blob + 16);
  if (Payload::readU32(blob + 12) != Payload::kSolidMagic || count < 1 || count > Payload::kMaxStripes) {
    error = ErrorCode(kHeaderWhere, -21, "Invalid zlib compression header!");
    return;
  }
  if (length - Payload::kSolidHeaderSize < int64_t(Payload::kStripeRecordSize) * count) {
    error = ErrorCode(kHeaderWhere, -11, "Could not read the thread number info!");
    return;
  }
  SolidStripe stripes[Payload::kMaxStripes];
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = blob + Payload::kSolidHeaderSize + Payload::kStripeRecordSize * i;
    stripes[i] = {Payload::readI64(r), Payload::readI64(r + 8), Payload::readI64(r + 16), Payload::readI64(r + 24)};
  }
  const int64_t headerSize = Payload::kSolidHeaderSize + int64_t(Payload::kStripeRecordSize) * count;
  SolidCursor cursor{blob, length, headerSize};
  error = stripedDecompressData(cursor, cabinet, cabinetSize, stripes, count, headerSize);
}

int ZlibSolidDecompressor::uncompressChunk(uint8_t* destination, uint32_t* destinationLength, const uint8_t* source,
                                           uint32_t sourceLength) {
  uLongf produced = *destinationLength;
  const int result = uncompress(destination, &produced, source, sourceLength);
  *destinationLength = uint32_t(produced);
  return result;
}

const char* ZlibSolidDecompressor::chunkErrorText(int result) const {
  switch (result) {
    case Z_BUF_ERROR: return "output buffer is not big enough";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_DATA_ERROR: return "corrupted compressed data";
    default: return "unknown error";
  }
}
