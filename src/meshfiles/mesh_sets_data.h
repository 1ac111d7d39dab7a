#pragma once
// Names of a mesh file's UV sets, colour sets and merged objects, and the
// map channel each set name stands for. UV set i is map channel i, colour
// set j map channel (UV-set count + j), unless a name carries its own index.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "kutils/errors/error_code.h"

namespace KUtils {

// Set kinds.
enum MeshSetKind : int32_t {
  kUvSets = 0,
  kColourSets = 1,
  kObjectNames = 2,
  kComponentAliases = 3,
};

struct MeshSetRecord {
  int32_t kind = 0;
  int32_t index = 0;
  int32_t value = 0;
  int32_t explicitIndex = 0;
};

class MeshSetsData {
 public:
  virtual ~MeshSetsData() = default;
  virtual int32_t getCount(int32_t type) const = 0;
  virtual void setCount(int32_t type, int32_t count) = 0;
  // Null when there is no such name.
  virtual const char* getName(int32_t type, int32_t index) const = 0;
  virtual void setName(int32_t type, int32_t index, const char* name) = 0;
  virtual int32_t findIndex(const char* name) const = 0;
  virtual int32_t findIndexOfType(int32_t type, const char* name) const = 0;
  // 1 when found, 0 when not, -1 for a null or empty name.
  virtual int32_t lookup(const char* name, MeshSetRecord& out) const = 0;
  virtual int32_t lookupOfType(int32_t type, const char* name, MeshSetRecord& out) const = 0;

 protected:
  MeshSetsData() = default;
};

class DefaultMeshSetsData final : public MeshSetsData {
 public:
  // Names are cut to this many bytes when written and refused above it.
  static constexpr int32_t kMaxNameLength = 1024;

  int32_t getCount(int32_t type) const override;
  void setCount(int32_t type, int32_t count) override;
  const char* getName(int32_t type, int32_t index) const override;
  void setName(int32_t type, int32_t index, const char* name) override;
  int32_t findIndex(const char* name) const override;
  int32_t findIndexOfType(int32_t type, const char* name) const override;
  int32_t lookup(const char* name, MeshSetRecord& out) const override;
  int32_t lookupOfType(int32_t type, const char* name, MeshSetRecord& out) const override;

  // Appends "uvmap1" to "uvmapN" without entering them in the index.
  void addDefaultUvSetNames(int32_t count);
  // Gives the name its own map index unless it already stands for it.
  void setSetIndex(int32_t type, const char* name, int32_t mapIndex);
  // A key keeps the first name it is given.
  void setObjectName(int32_t key, const char* name);
  void clear();
  // The serialized bytes (the payload of channel 8).
  std::vector<uint8_t> serialize() const;
  // Reads a serialized payload of `size` bytes; a count, length or block
  // that runs past the end, or a name above 1024 bytes, is an error.
  ErrorCode deserialize(const uint8_t* buffer, uint64_t size);
  // Object names by key, in key order.
  const std::map<int32_t, std::string>& objectNames() const { return objectNames_; }

 private:
  void addComponentAliases(const std::string& name, int32_t setIndex);

  std::map<int32_t, std::string> objectNames_;
  std::vector<std::string> uvNames_;
  std::vector<std::string> colourNames_;
  std::vector<std::string> componentNames_;
  std::unordered_map<std::string, int32_t> uvIndex_;
  std::unordered_map<std::string, int32_t> colourIndex_;
  std::unordered_map<std::string, MeshSetRecord> records_;
};

}  // namespace KUtils
