#pragma once
// The solid container: a section stored as a few independently deflated
// stripes that inflate side by side into one cabinet buffer.

#include <cstdint>

#include "kutils/errors/error_code.h"

struct SolidStripe {
  int64_t uncompressedOffset;
  int64_t uncompressedSize;
  int64_t compressedOffset;
  int64_t compressedSize;
};

// A read position over a blob in memory.
struct SolidCursor {
  const uint8_t* data;
  int64_t size;
  int64_t position;
};

class SolidDecompressor {
 public:
  virtual ~SolidDecompressor() = default;
  // Expands the container; on success *cabinet is a new block of
  // *cabinetSize bytes that the caller frees with free(). On failure nothing
  // is handed over.
  virtual void decompressData(KUtils::ErrorCode& error, const uint8_t* blob, int64_t length, void** cabinet,
                              uint64_t* cabinetSize) = 0;

  // A new decompressor when the blob's first 20 bytes are a solid header,
  // else null. The caller deletes it.
  static SolidDecompressor* create(const uint8_t* blob, int64_t length);
};

class StripedSolidDecompressor : public SolidDecompressor {
 public:
  // Inflates one stripe; 0 is success, *destinationLength receives the
  // produced length.
  virtual int uncompressChunk(uint8_t* destination, uint32_t* destinationLength, const uint8_t* source,
                              uint32_t sourceLength) = 0;
  // The text of a chunk result, or null.
  virtual const char* chunkErrorText(int result) const;

  // Checks the stripe table and inflates every stripe in table order.
  KUtils::ErrorCode stripedDecompressData(SolidCursor& cursor, void** cabinet, uint64_t* cabinetSize,
                                          const SolidStripe* stripes, int count, int64_t headerSize);
};

class ZlibSolidDecompressor : public StripedSolidDecompressor {
 public:
  void decompressData(KUtils::ErrorCode& error, const uint8_t* blob, int64_t length, void** cabinet,
                      uint64_t* cabinetSize) override;
  int uncompressChunk(uint8_t* destination, uint32_t* destinationLength, const uint8_t* source,
                      uint32_t sourceLength) override;
  const char* chunkErrorText(int result) const override;
};

// The feature text the solid recogniser keeps in the program image.
extern const char* volatile g_solidFeatureMarker;
