#pragma once
// Numbers for UV channels given by name (UV set names, user attributes).
// Textures and the meshes that provide the channels number names through the
// same registry, so both agree on the number.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kldx {

class ChannelNameRegistry {
 public:
  // -1 for a null or empty name; otherwise the name's number, the next free
  // one on its first use. Safe from any thread.
  int32_t getIndex(const char* name);

 private:
  std::mutex lock_;
  std::unordered_map<std::string, int32_t> numbers_;
};

}  // namespace kldx
