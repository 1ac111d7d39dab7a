#pragma once
// The IES profiles of the lights: one slot per file name, shared by every
// light naming that file and counted by handles. A slot keeps what the
// lights need of its profile (shape, dimensions in meters, power figures)
// and its baked texture; the parsed file itself is dropped after the bake.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace KUtils {
class ThreadManager;
}

namespace kldx {

class IESProfileTable;
class ProfileTextureStore;

// One reference to a slot of a table; -1 for none. Copies add a reference,
// destruction drops one.
class IESProfileHandle {
 public:
  IESProfileHandle() = default;
  IESProfileHandle(const IESProfileHandle& other);
  IESProfileHandle(IESProfileHandle&& other) noexcept;
  IESProfileHandle& operator=(const IESProfileHandle& other);
  IESProfileHandle& operator=(IESProfileHandle&& other) noexcept;
  ~IESProfileHandle();

  IESProfileTable* table() const { return table_; }
  int slot() const { return slot_; }

 private:
  friend class IESProfileTable;
  // Takes over one reference the table already counted.
  IESProfileHandle(IESProfileTable* table, int slot) : table_(table), slot_(slot) {}
  void reset();

  IESProfileTable* table_ = nullptr;
  int slot_ = -1;
};

struct IESTextureHandle {
  int slot = -1;
  bool owner = true;
};

struct IESProfileSlot {
  std::string fileName;
  int32_t shapeCode = 0;
  // Luminous opening in meters.
  float width = 0;
  float length = 0;
  float height = 0;
  float diameter = 0;
  float prescribedPower = 0;
  float integratedPower = 0;
  float maxIntensity = 0;
  bool axiallySymmetric = false;
  IESTextureHandle texture;
  int32_t references = 0;
  bool failed = false;
};

class IESProfileTable {
 public:
  // Both may be null: then no texture is made, and bakes and power sums run
  // on the calling thread.
  IESProfileTable(ProfileTextureStore* textures, KUtils::ThreadManager* threads)
      : textures_(textures), threads_(threads) {}
  IESProfileTable(const IESProfileTable&) = delete;
  IESProfileTable& operator=(const IESProfileTable&) = delete;

  // A handle to the file's slot, reading the file on its first use. A file
  // that cannot be read gets a failed slot (logged once), which stays mapped
  // until its last release, so it is not read again meanwhile.
  IESProfileHandle acquire(const std::string& fileName);
  // Drops one reference; the last frees the slot and its texture.
  void release(int slot);
  void addReference(int slot);

  bool isLoaded(const IESProfileHandle& handle) const;
  // The slot's file name; empty for an invalid slot.
  const std::string& fileName(const IESProfileHandle& handle) const;
  // Slot `slot` or null.
  const IESProfileSlot* find(int slot) const;
  void reserve(int count);

  int usedCount() const { return used_; }

 private:
  bool valid(int slot) const { return slot >= 0 && slot < static_cast<int>(slots_.size()); }
  int takeSlot();

  ProfileTextureStore* textures_;
  KUtils::ThreadManager* threads_;
  std::vector<IESProfileSlot> slots_;
  std::unordered_map<std::string, int> byName_;
  std::vector<int> freeSlots_;
  int highest_ = -1;
  int used_ = 0;
};

}  // namespace kldx
