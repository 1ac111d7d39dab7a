#pragma once
// Records scene changes and writes them as one change buffer: "KELO", the
// number of changes (u32), the end index (u64), then each change as its
// 32-byte header (data length as i32 at 4, type id at 8, plug-in id at 16,
// change code at 24) and its data. Little-endian.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kelo/memory.h"

class PluginManager;

namespace KUtils {

class KELO_API CommandQueue {
 public:
  CommandQueue() = default;
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Logs one change given by its header, of which `available` bytes may be
  // read; false (nothing logged) when its data does not fit or its length
  // is negative.
  bool logRawChange(const void* header, size_t available);
  // Logs a change that appends the scene file `path`.
  void logAppendFile(const char* path);
  // The logged changes become the ones the next copy writes.
  void commitChanges(PluginManager* manager, int flag);
  // With a null destination the size of the buffer of the committed changes;
  // otherwise writes it into `destination` when `size` (0: as returned
  // before) holds it, and returns the bytes written, 0 when it does not fit.
  size_t copySceneChangesToBuffer(void* destination, size_t size, const uint64_t& endIndex, int range);

 private:
  std::vector<uint8_t> logged_;
  uint32_t loggedCount_ = 0;
  std::vector<uint8_t> committed_;
  uint32_t committedCount_ = 0;
};

}  // namespace KUtils
