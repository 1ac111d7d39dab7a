#pragma once
// Key hashing and comparison of the hash containers. Fixed-size keys hash
// their bytes with lookup3; C-string keys hash their text without the NUL;
// CharString keys take the low 32 bits of the text's 64-bit FarmHash.

#include "kutils/strings/charstring.h"
#include "kutils/containers/farm_hash.h"
#include "kutils/containers/lookup3.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace KUtils {

template <class K>
struct DefaultHash {
  static_assert(std::has_unique_object_representations_v<K>,
                "keys are hashed by their bytes; padding or float keys need their own hash");
  uint32_t operator()(const K& key) const { return hashlittle(&key, sizeof(K), 0); }
};

template <>
struct DefaultHash<const char*> {
  uint32_t operator()(const char* key) const { return hashlittle(key, std::strlen(key), 0); }
};

// The empty string hashes as a text of length zero.
template <>
struct DefaultHash<CharString> {
  uint32_t operator()(const CharString& key) const {
    return static_cast<uint32_t>(farmHash64(key.ptr(), static_cast<size_t>(key.length())));
  }
};

template <class K>
struct DefaultKeyCompare {
  bool operator()(const K& a, const K& b) const { return a == b; }
};

template <>
struct DefaultKeyCompare<const char*> {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

}  // namespace KUtils
