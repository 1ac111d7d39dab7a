#pragma once
// Interned texts: each distinct text gets one id for the life of the manager.
// Ids start at 1; 0 means no text. Safe to use from several threads.

#include <cstdint>

#include "kelo/memory.h"

namespace KUtils {

// A 16-byte handle; its first 32-bit word is the id.
struct StringHandle {
  int32_t id = 0;
  int32_t reserved = 0;
  const char* text = nullptr;  // the manager's copy, valid while it lives
};
static_assert(sizeof(StringHandle) == 16);

class StringManager {
 public:
  virtual ~StringManager() = default;
  // The handle of `text`, made on first use; id 0 for null.
  virtual StringHandle getStringID(const char* text) = 0;
  // The text of an id, or null.
  virtual const char* getString(int32_t id) const = 0;
  virtual int32_t getNumStrings() const = 0;
};

}  // namespace KUtils

namespace kelo {
KELO_API KUtils::StringManager* newDefaultStringManager();
KELO_API void deleteDefaultStringManager(KUtils::StringManager* manager);
}  // namespace kelo

namespace KUtils {
inline StringManager* newDefaultStringManager() { return kelo::newDefaultStringManager(); }
inline void deleteDefaultStringManager(StringManager* manager) { kelo::deleteDefaultStringManager(manager); }
}  // namespace KUtils
