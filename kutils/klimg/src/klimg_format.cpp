/*
 * Translates channel data types and file tags into element sizes in bytes, and recognises an image
 * file by the four magic bytes in its header.
 */
#include "kutils/klimg/klimg_format.h"

#include <cstdio>
#include <cstring>

#include "kutils/files/file_utils.h"

namespace klimg {

bool FileHeader::hasMagic() const { return std::memcmp(magic, kMagic, 4) == 0; }

// Types 2 and 5 share a tag, so the type cannot be recovered from the tag alone. Unknown types
// give 0.
uint32_t channelTag(int32_t dataType) {
  switch (dataType) {
    case 1:
      return kChannel1F;
    case 2:
    case 5:
      return kChannel3F;
    case 3:
      return kChannel2F;
    case 4:
      return kChannel1I;
    case 6:
      return kChannel4F;
    default:
      return 0;
  }
}

int32_t elementSize(int32_t dataType) {
  static constexpr int32_t kSizes[7] = {0, 4, 12, 8, 4, 12, 16};
  // The table is indexed by type, so type 3 gives 8; the range check guards the lookup.
  return dataType >= 1 && dataType <= 6 ? kSizes[dataType] : 0;
}

int32_t tagElementSize(uint32_t type) {
  switch (type) {
    case kChannel3F:
    case kUncorrectedColor:
      return 12;
    case kChannel2F:
      return 8;
    case kChannel1F:
    case kChannel1I:
      return 4;
    case kChannel4F:
      return 16;
    default:
      return 0;
  }
}

}  // namespace klimg

bool isKLImgFile(const char* fileName) {
  std::FILE* file = KUtils::fopenUtf8(fileName, "rb");
  if (!file) return false;
  klimg::FileHeader header;
  const bool whole = std::fread(&header, sizeof header, 1, file) == 1;
  std::fclose(file);
  // A file shorter than the header is not accepted, whatever its first bytes are.
  return whole && header.hasMagic();
}
