#pragma once
// The basic types of the Alembic reader: indices, times, plain data types,
// metadata dictionaries, dimensions and digests.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Imath/ImathBox.h>
#include <Imath/ImathColor.h>
#include <Imath/ImathMatrix.h>
#include <Imath/ImathQuat.h>
#include <Imath/ImathVec.h>
#include <Imath/half.h>

namespace Alembic {
namespace Util {

using index_t = int64_t;
using chrono_t = double;
using uint8_t = std::uint8_t;
using int8_t = std::int8_t;
using uint16_t = std::uint16_t;
using int16_t = std::int16_t;
using uint32_t = std::uint32_t;
using int32_t = std::int32_t;
using uint64_t = std::uint64_t;
using int64_t = std::int64_t;
using float16_t = half;
using float32_t = float;
using float64_t = double;
using bool_t = bool;

enum PlainOldDataType {
  kBooleanPOD,
  kUint8POD,
  kInt8POD,
  kUint16POD,
  kInt16POD,
  kUint32POD,
  kInt32POD,
  kUint64POD,
  kInt64POD,
  kFloat16POD,
  kFloat32POD,
  kFloat64POD,
  kStringPOD,
  kWstringPOD,
  kNumPlainOldDataTypes,
  kUnknownPOD = 127
};

// Bytes of one value of a POD; strings have no fixed size (0).
size_t PODNumBytes(PlainOldDataType pod);
const char* PODName(PlainOldDataType pod);

// The dimensions of an array sample: one size per axis.
class Dimensions {
 public:
  Dimensions() = default;
  explicit Dimensions(uint64_t size) : sizes_{size} {}
  size_t rank() const { return sizes_.size(); }
  void setRank(size_t rank) { sizes_.assign(rank, 0); }
  uint64_t& operator[](size_t axis) { return sizes_[axis]; }
  uint64_t operator[](size_t axis) const { return sizes_[axis]; }
  // The product of the sizes; 0 for rank 0.
  uint64_t numPoints() const;
  bool operator==(const Dimensions& other) const { return sizes_ == other.sizes_; }

 private:
  std::vector<uint64_t> sizes_;
};

// A 16-byte digest (property and child digests of objects, sample keys).
struct Digest {
  std::array<uint8_t, 16> d{};
  bool operator==(const Digest& other) const { return d == other.d; }
  bool operator!=(const Digest& other) const { return d != other.d; }
  bool operator<(const Digest& other) const { return d < other.d; }
};

}  // namespace Util

namespace AbcCoreAbstract {

using namespace Alembic::Util;

// A plain data type and how many values make one element.
class DataType {
 public:
  DataType() = default;
  DataType(PlainOldDataType pod, uint8_t extent = 1) : pod_(pod), extent_(extent) {}
  PlainOldDataType getPod() const { return pod_; }
  uint8_t getExtent() const { return extent_; }
  // Bytes of one element; 0 for strings.
  size_t getNumBytes() const { return PODNumBytes(pod_) * extent_; }
  bool operator==(const DataType& other) const { return pod_ == other.pod_ && extent_ == other.extent_; }
  bool operator!=(const DataType& other) const { return !(*this == other); }

 private:
  PlainOldDataType pod_ = kUnknownPOD;
  uint8_t extent_ = 0;
};

// Text keys and values, written as "key=value" pairs joined by ';'.
class MetaData {
 public:
  MetaData() = default;
  // The value of a key, empty when absent.
  std::string get(const std::string& key) const;
  void set(const std::string& key, const std::string& value);
  void setUnique(const std::string& key, const std::string& value) { set(key, value); }
  bool matches(const std::string& key, const std::string& value) const { return get(key) == value; }
  size_t size() const { return entries_.size(); }
  std::string serialize() const;
  // Parses `text`; false (and nothing kept) when a pair is malformed or a
  // key repeats.
  bool deserialize(const std::string& text);
  using const_iterator = std::map<std::string, std::string>::const_iterator;
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::map<std::string, std::string> entries_;
};

enum PropertyType { kCompoundProperty = 0, kScalarProperty = 1, kArrayProperty = 2 };

}  // namespace AbcCoreAbstract
}  // namespace Alembic
