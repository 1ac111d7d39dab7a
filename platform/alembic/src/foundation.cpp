// Plain data types, dimensions and metadata dictionaries.
#include "Alembic/Abc/Foundation.h"

namespace Alembic {
namespace Util {

// Gives the basic facts about element types and dimensions, and converts metadata dictionaries to
// and from text. Types without a fixed size, strings among them, have a byte size of 0, so callers
// must handle them before dividing by it. Metadata text is a row of key=value pairs joined by
// semicolons, which serialize() writes and deserialize() parses back into the same map.
size_t PODNumBytes(PlainOldDataType pod) {
  switch (pod) {
    case kBooleanPOD: case kUint8POD: case kInt8POD: return 1;
    case kUint16POD: case kInt16POD: case kFloat16POD: return 2;
    case kUint32POD: case kInt32POD: case kFloat32POD: return 4;
    case kUint64POD: case kInt64POD: case kFloat64POD: return 8;
    default: return 0;
  }
}

const char* PODName(PlainOldDataType pod) {
  // The enumerator's value is the index, so the names must keep the order of PlainOldDataType.
  static const char* const names[] = {"bool_t",   "uint8_t",   "int8_t",    "uint16_t", "int16_t",
                                      "uint32_t", "int32_t",   "uint64_t",  "int64_t",  "float16_t",
                                      "float32_t", "float64_t", "string",   "wstring"};
  return pod < kNumPlainOldDataTypes ? names[pod] : "UNKNOWN";
}

uint64_t Dimensions::numPoints() const {
  // No sizes at all means no points, not the empty product of 1.
  if (sizes_.empty()) return 0;
  uint64_t points = 1;
  for (const uint64_t size : sizes_) points *= size;
  return points;
}

}  // namespace Util

namespace AbcCoreAbstract {

// A missing key and an empty value look the same to the caller.
std::string MetaData::get(const std::string& key) const {
  const auto found = entries_.find(key);
  return found == entries_.end() ? std::string() : found->second;
}

void MetaData::set(const std::string& key, const std::string& value) { entries_[key] = value; }

std::string MetaData::serialize() const {
  std::string text;
  for (const auto& [key, value] : entries_) {
    // Keys with empty values are dropped, so they do not survive a round trip.
    if (value.empty()) continue;
    if (!text.empty()) text += ';';
    text += key + '=' + value;
  }
  return text;
}

bool MetaData::deserialize(const std::string& text) {
  std::map<std::string, std::string> entries;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find(';', at), text.size());
    const std::string pair = text.substr(at, end - at);
    at = end + 1;
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    // Exactly one equals sign after a non-empty key is accepted: "a=" passes with an empty value,
    // "=b", "a" and "a=b=c" do not.
    if (equals == 0 || equals == std::string::npos || pair.find('=', equals + 1) != std::string::npos) return false;
    if (!entries.emplace(pair.substr(0, equals), pair.substr(equals + 1)).second) return false;
  }
  // The map is replaced only after the whole text has parsed, so a failure leaves the old entries
  // in place.
  entries_ = std::move(entries);
  return true;
}

}  // namespace AbcCoreAbstract
}  // namespace Alembic
