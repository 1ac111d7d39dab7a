#pragma once
// Masked storage of the records scatter hands to its engine: while stored,
// the record's bytes are masked with a 16-byte key drawn anew on each store
// and are unmasked only when taken out. This keeps the records from lying in
// memory in plain form; it is obfuscation, not protection against anyone
// who can read the process.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include "harnel/containers.h"

namespace Harnel::Scatter {

namespace Detail {

using MaskKey = std::array<uint8_t, 16>;

// A key from a generator seeded from the library's secure random source.
MaskKey drawMaskKey();
// XORs `bytes` with the key's stream; applying it twice restores them.
void applyMask(const MaskKey& key, void* bytes, size_t size);

// The shared block of one masked value. Records are copied byte-wise, so
// they must be trivially copyable.
template <typename T>
struct ObfuscationStorage {
  static_assert(std::is_trivially_copyable_v<T>, "masked records are copied byte-wise");
  explicit ObfuscationStorage(const T& value) { std::memcpy(bytes, &value, sizeof(T)); }
  alignas(T) unsigned char bytes[sizeof(T)];
};

}  // namespace Detail

template <typename T>
class MaskedHolder {
 public:
  MaskedHolder() = default;
  explicit MaskedHolder(const T& value) {
    std::optional<T> in(value);
    exchange(in);
  }
  MaskedHolder(MaskedHolder&& other) noexcept : block_(std::move(other.block_)), key_(other.key_) {}
  MaskedHolder& operator=(MaskedHolder&& other) noexcept {
    if (this != &other) {
      std::optional<T> none;
      exchange(none);
      block_ = std::move(other.block_);
      key_ = other.key_;
    }
    return *this;
  }
  MaskedHolder(const MaskedHolder&) = delete;
  MaskedHolder& operator=(const MaskedHolder&) = delete;
  ~MaskedHolder() {
    std::optional<T> none;
    exchange(none);
  }

  bool holdsValue() const { return block_ != nullptr; }

  // Takes out the stored value (if any) and stores `incoming` (if any),
  // which is left empty. Taking out without storing empties the holder.
  std::optional<T> exchange(std::optional<T>& incoming) {
    std::optional<T> result;
    if (block_) {
      Detail::applyMask(key_, block_->bytes, sizeof(T));
      T value;
      std::memcpy(&value, block_->bytes, sizeof(T));
      result = value;
      if (!incoming) block_.reset();
    }
    if (incoming) {
      if (block_) {
        std::memcpy(block_->bytes, &*incoming, sizeof(T));
      } else {
        block_ = makeSharedPtr<Detail::ObfuscationStorage<T>>(*incoming);
      }
      key_ = Detail::drawMaskKey();
      Detail::applyMask(key_, block_->bytes, sizeof(T));
      incoming.reset();
    }
    return result;
  }

  // The stored value, leaving the holder empty.
  std::optional<T> take() {
    std::optional<T> none;
    return exchange(none);
  }

  // The masked bytes, for checking that nothing lies there in plain form.
  const unsigned char* maskedBytes() const { return block_ ? block_->bytes : nullptr; }

 private:
  SharedPtr<Detail::ObfuscationStorage<T>> block_;
  Detail::MaskKey key_{};
};

}  // namespace Harnel::Scatter
