/*
 * Appends each change as one record to a growing byte vector and returns the builder, so chained
 * calls give the order of the changes. The typed helpers all end in change(), which alone lays out
 * a record. bytes() works on a copy and fills in the count there. Numbers are stored in the byte
 * order of the machine that runs the tests.
 */
#pragma once
// Builds change buffers for tests: the header, then changes whose data and
// even lengths may be set freely, so that malformed buffers are easy to make.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace kldx::testing {

class ChangeBufferBuilder {
 public:
  explicit ChangeBufferBuilder(uint64_t endIndex) {
    // The four zeros hold the place of the 32-bit count at offset 4; with the 8-byte end index the
    // header takes 16 bytes.
    bytes_ = {'K', 'E', 'L', 'O', 0, 0, 0, 0};
    put(endIndex);
  }

  ChangeBufferBuilder& change(uint8_t code, uint64_t pluginId, uint64_t typeId = 0,
                              const std::vector<uint8_t>& data = {}, std::optional<int32_t> length = {}) {
    // A record starts with 32 bytes: 4 zeros, 4 of length, 8 of type id, 8 of plug-in id, the code
    // and 7 zeros. The data follows without padding.
    put(uint32_t{0});
    // `length` replaces only the stated size; the data keeps its real one, so the two can
    // disagree.
    put(length.value_or(static_cast<int32_t>(data.size())));
    put(typeId);
    put(pluginId);
    bytes_.push_back(code);
    bytes_.insert(bytes_.end(), 7, 0);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    ++count_;
    return *this;
  }
  ChangeBufferBuilder& newPlugin(uint64_t id, uint64_t typeId, const std::string& name) {
    return change(2, id, typeId, text(name));
  }
  ChangeBufferBuilder& deletePlugin(uint64_t id) { return change(0, id); }
  ChangeBufferBuilder& paramInt(uint64_t id, const std::string& name, int32_t value) {
    // For the name "a" the data is 2 bytes of text with its zero, 4 of value type and 4 of value,
    // 10 in all.
    std::vector<uint8_t> data = text(name);
    append(data, int32_t{0});  // integer value type
    append(data, value);
    return change(3, id, 0, data);
  }
  ChangeBufferBuilder& paramFloat(uint64_t id, const std::string& name, float value) {
    std::vector<uint8_t> data = text(name);
    append(data, int32_t{1});  // floating-point value type
    append(data, value);
    return change(3, id, 0, data);
  }
  ChangeBufferBuilder& paramColor(uint64_t id, const std::string& name, float r, float g, float b) {
    std::vector<uint8_t> data = text(name);
    append(data, int32_t{5});  // colour value type
    for (float channel : {r, g, b}) append(data, channel);
    return change(3, id, 0, data);
  }
  ChangeBufferBuilder& complete() { return change(8, 0); }

  // The buffer; `count` overrides the number of changes in the header.
  std::vector<uint8_t> bytes(std::optional<uint32_t> count = {}) const {
    std::vector<uint8_t> out = bytes_;
    const uint32_t n = count.value_or(count_);
    std::memcpy(out.data() + 4, &n, sizeof(n));
    return out;
  }

  static std::vector<uint8_t> text(const std::string& s) {
    std::vector<uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
  }
  template <class T>
  static void append(std::vector<uint8_t>& out, T value) {
    // Copies the raw bytes of the value, so T has to be a plain type, and its width sets the
    // field's width.
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
  }

 private:
  template <class T>
  void put(T value) {
    append(bytes_, value);
  }

  std::vector<uint8_t> bytes_;
  uint32_t count_ = 0;
};

}  // namespace kldx::testing
