#pragma once
// A named block of memory that several processes map.
//
// The block is readable and writable by the user who made it only, whether
// or not `global` is asked for: another user's process can neither open it
// nor hand this one a block of its own under the same name.

#include <cstdint>

namespace KUtils {

class SharedMemory {
 public:
  // Longest name kept; longer names are cut.
  static constexpr int kMaxNameLength = 255;

  SharedMemory() = default;
  ~SharedMemory() { close(); }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the named block of `size` bytes, or opens it when it exists
  // already, and maps it. `global` asked for a machine-wide name on Windows;
  // names are per machine here anyway. Returns isMapped().
  bool create(const char* name, uint32_t size, bool global);

  // Unmaps the block. The process that created the block also removes its
  // name; processes that still map it keep their mapping.
  void close();

  bool isMapped() const { return mapped_; }
  bool isOwned() const { return owned_; }
  void* data() const { return view_; }
  uint32_t size() const { return size_; }

 private:
  int handle_ = -1;
  void* view_ = nullptr;
  uint32_t size_ = 0;
  bool mapped_ = false;
  bool owned_ = false;
  bool createdName_ = false;  // this object made the name and removes it
  char name_[kMaxNameLength + 2] = {};
};

}  // namespace KUtils
