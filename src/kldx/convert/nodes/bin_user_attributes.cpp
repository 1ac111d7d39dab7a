#include "bin_user_attributes.h"

#include <cstring>
#include <optional>
#include <string>

namespace KUtils {

namespace {

// A cursor over the blob's bytes that never reads past them.
class ByteReader {
 public:
  explicit ByteReader(std::span<const int32_t> blob)
      : bytes_(reinterpret_cast<const unsigned char*>(blob.data())), size_(blob.size_bytes()) {}

  bool atEnd() const { return position_ >= size_; }
  unsigned char peek() const { return bytes_[position_]; }

  // A NUL-terminated text, or nothing when the NUL lies past the end; the
  // cursor moves past the NUL.
  std::optional<std::string> text() {
    const void* nul = std::memchr(bytes_ + position_, 0, size_ - position_);
    if (!nul) return std::nullopt;
    const size_t length = static_cast<size_t>(static_cast<const unsigned char*>(nul) - (bytes_ + position_));
    std::string out(reinterpret_cast<const char*>(bytes_ + position_), length);
    position_ += length + 1;
    return out;
  }
  std::optional<unsigned char> byte() {
    if (atEnd()) return std::nullopt;
    return bytes_[position_++];
  }
  // One component: a signed byte, or four little-endian bytes read as
  // `FourBytes` (int32_t or float).
  template <typename FourBytes>
  std::optional<float> component(bool oneByte) {
    if (oneByte) {
      const auto b = byte();
      if (!b) return std::nullopt;
      return static_cast<float>(static_cast<int8_t>(*b));
    }
    if (size_ - position_ < 4) return std::nullopt;
    FourBytes value;
    std::memcpy(&value, bytes_ + position_, 4);
    position_ += 4;
    return static_cast<float>(value);
  }

 private:
  const unsigned char* bytes_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace

ErrorCode BinUserAttributesReader::read(UserAttributeMap& map, StringManager& strings, std::span<const int32_t> blob) {
  ByteReader reader(blob);
  while (!reader.atEnd() && reader.peek() != 0) {
    const std::optional<std::string> name = reader.text();
    if (!name) break;
    const int32_t nameId = strings.getStringID(name->c_str()).id;
    if (nameId == 0) break;
    const std::optional<unsigned char> type = reader.byte();
    if (!type) break;
    const int code = *type & 0x0F;
    UserAttributeValue value;
    if (code <= 3) {
      // Bit 7 governs the first component, bit 6 the second, and so on.
      const int components = code <= 1 ? 1 : code + 1;
      std::array<float, 4> read{};
      bool complete = true;
      for (int i = 0; i < components && complete; ++i) {
        const bool oneByte = (*type & (0x80 >> i)) != 0;
        const std::optional<float> c =
            code == 0 ? reader.component<int32_t>(oneByte) : reader.component<float>(oneByte);
        complete = c.has_value();
        if (complete) read[static_cast<size_t>(i)] = *c;
      }
      if (!complete) break;
      if (code <= 1) {
        value.kind = UserAttributeValue::Scalar;
        value.values = {read[0], read[0], read[0], 1.0f};
      } else {
        value.kind = UserAttributeValue::Colour;
        value.values = {read[0], read[1], read[2], code == 3 ? read[3] : 1.0f};
      }
      map[nameId] = value;
    } else if (code == 4) {
      const std::optional<std::string> text = reader.text();
      if (!text) break;
      // An empty text stores nothing; the entries after it are still read.
      if (text->empty()) continue;
      value.kind = UserAttributeValue::Text;
      value.text = strings.getStringID(text->c_str());
      map[nameId] = value;
    } else {
      return ErrorCode("KUtils::BinUserAttributesReader::read", -1, "Unknown attribute type code: %i (raw=%i)", code,
                       static_cast<int>(*type));
    }
  }
  return {};
}

}  // namespace KUtils
