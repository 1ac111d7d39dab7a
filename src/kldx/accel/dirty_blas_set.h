#pragma once
// The structures whose vertices changed since the last frame, with what
// must happen to them; the scene refits or rebuilds them in its next update.
#include <cstdint>
#include <unordered_map>

namespace kldx {

class BLASWrapper;

inline constexpr uint8_t kBLASNeedsUpdate = 1;

class DirtyBLASSet {
 public:
  // ORs `flags` into the structure's entry, adding it when absent.
  void mark(BLASWrapper* blas, uint8_t flags) { entries_[blas] |= flags; }
  // The structure's flags, 0 when absent.
  uint8_t flagsOf(BLASWrapper* blas) const {
    const auto found = entries_.find(blas);
    return found == entries_.end() ? 0 : found->second;
  }
  bool contains(BLASWrapper* blas) const { return entries_.contains(blas); }
  // Forgets a structure that is about to be released.
  void erase(BLASWrapper* blas) { entries_.erase(blas); }
  size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  void clear() { entries_.clear(); }
  const std::unordered_map<BLASWrapper*, uint8_t>& entries() const { return entries_; }

 private:
  std::unordered_map<BLASWrapper*, uint8_t> entries_;
};

}  // namespace kldx
