#pragma once
// A writer of Ogawa archives for the tests only (never shipped): objects,
// properties and samples described in memory, written in the order and
// with the header choices of the format's reference writer, so that the
// hand-assembled file of the format notes comes out byte for byte.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Alembic/Abc/Foundation.h"

namespace abc_test {

using Bytes = std::vector<uint8_t>;
using Alembic::Util::PlainOldDataType;

struct Sample {
  Bytes values;
  // Empty for a rank-1 array whose count the byte size gives.
  std::vector<uint64_t> dims;
  bool operator==(const Sample& other) const { return values == other.values && dims == other.dims; }
};

struct Property {
  std::string name;
  int kind = 0;  // 0 compound, 1 scalar, 2 array
  PlainOldDataType pod = Alembic::Util::kUnknownPOD;
  uint8_t extent = 1;
  uint32_t timeSampling = 0;
  std::string metaData;
  std::vector<Sample> samples;
  std::vector<Property> children;
};

struct Object {
  std::string name;
  std::string metaData;
  std::vector<Property> properties;
  std::vector<Object> children;
  std::array<uint8_t, 32> digests{};  // properties digest, then children digest
};

struct TimeSamplingRecord {
  double timePerCycle = 1.0;
  std::vector<double> times{0.0};
};

struct Archive {
  std::string metaData = "_ai_AlembicVersion=Alembic 1.8.8";
  int32_t libraryVersion = 10808;
  std::vector<TimeSamplingRecord> timeSamplings{TimeSamplingRecord{}};
  Object top;
  // Metadata strings below 256 bytes go into the indexed table when set.
  bool indexMetaData = true;
};

Bytes write(const Archive& archive);

// MurmurHash3 x64 128 of `bytes` with seed 0: the sample keys.
std::array<uint8_t, 16> sampleKey(const Bytes& bytes);

template <class T>
Bytes bytesOf(const std::vector<T>& values) {
  Bytes bytes(values.size() * sizeof(T));
  if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}
Bytes stringBytes(const std::vector<std::string>& strings);

// Properties of the common forms: one sample per element of `samples`.
template <class T>
Property scalar(std::string name, PlainOldDataType pod, uint8_t extent, const std::vector<std::vector<T>>& samples,
                uint32_t timeSampling = 0, std::string metaData = {}) {
  Property property{std::move(name), 1, pod, extent, timeSampling, std::move(metaData), {}, {}};
  for (const auto& values : samples) property.samples.push_back({bytesOf(values), {}});
  return property;
}
template <class T>
Property array(std::string name, PlainOldDataType pod, uint8_t extent, const std::vector<std::vector<T>>& samples,
               uint32_t timeSampling = 0, std::string metaData = {}) {
  Property property{std::move(name), 2, pod, extent, timeSampling, std::move(metaData), {}, {}};
  for (const auto& values : samples) property.samples.push_back({bytesOf(values), {}});
  return property;
}
Property stringScalar(std::string name, const std::vector<std::string>& perSample, std::string metaData = {});
Property compound(std::string name, std::vector<Property> children, std::string metaData = {});
// A transform object's ".xform" compound of the given operations, with
// per-sample values and inherit flags on time sampling 1.
Property xformOf(const std::vector<uint8_t>& ops, const std::vector<std::vector<double>>& values,
                 const std::vector<std::vector<uint8_t>>& inherits);

}  // namespace abc_test
