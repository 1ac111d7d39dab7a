/*
 * Hashes the two parts of a scene path into a fixed-length text key.
 */
#include "kldx/livelink/scene_cache_key.h"

#include <openssl/sha.h>

#include <string>

#include "kutils/files/path_text.h"

namespace kldx {

void makeSceneCacheKey(const char* path, KUtils::CharString& key) {
  const KUtils::CharString directory = KUtils::getPathDirectory(path);
  const KUtils::CharString fileName = KUtils::getPathFileName(path);
  // A null ptr() counts as empty text, because a std::string must not be built from null.
  std::string text = directory.ptr() ? directory.ptr() : "";
  text += '_';
  text += fileName.ptr() ? fileName.ptr() : "";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    // The high half of the byte comes first: 0x3A gives '3' and then 'a'.
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  hex[2 * SHA256_DIGEST_LENGTH] = 0;
  key = KUtils::CharString(hex);
}

}  // namespace kldx
