/*
 * Decodes a change buffer in one forward walk: readChangeBuffer checks the fixed header, then
 * steps from change to change by a byte offset, and leadingText picks a name out of a change's
 * data. The data is not copied, so the input bytes must outlive the changes and the text views
 * made from them.
 */
#include "kldx/livelink/change_buffer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kldx {

namespace {

template <class T>
T readLE(const uint8_t* at) {
  // Assembled byte by byte, so neither the machine's byte order nor the alignment of `at` matters.
  T value{};
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(at[i]) << (8 * i));
  return value;
}

constexpr std::array<const char*, 13> kCodeNames = {
    "AC_PLUGIN_DELETED",     "AC_PLUGIN_RESTORED", "AC_NEW_PLUGIN",      "AC_PARAMVALUE_CHANGED", "AC_RECOMPILE_GEOMETRY",
    "AC_CLEAR_SCENE",        "AC_SCENE_SENT",      "AC_PLUGIN_REPLACED", "AC_CHANGE_COMPLETE",    "AC_NOP",
    "AC_APPEND_FILE",        "AC_APPEND_STREAM",   "AC_RENAME_PLUGIN"};

}  // namespace

KUtils::CharString changeCodeName(int code) {
  return KUtils::CharString(code >= 0 && code < static_cast<int>(kCodeNames.size()) ? kCodeNames[code] : "unknown");
}

std::optional<ChangeBuffer> readChangeBuffer(std::span<const uint8_t> bytes) {
  if (bytes.size() < kChangeBufferHeaderSize || std::memcmp(bytes.data(), "KELO", 4) != 0) return std::nullopt;
  const uint32_t count = readLE<uint32_t>(bytes.data() + 4);
  if (count == 0) return std::nullopt;
  ChangeBuffer buffer;
  buffer.endIndex = readLE<uint64_t>(bytes.data() + 8);
  // Each change costs at least its header, so a count beyond what the size
  // allows fails below; reserve only what can fit.
  buffer.changes.reserve(std::min<size_t>(count, bytes.size() / kChangeHeaderSize));
  size_t at = kChangeBufferHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    // `at` cannot exceed the size here, because the header check or the previous pass vouched for
    // it, so the subtraction does not wrap.
    if (bytes.size() - at < kChangeHeaderSize) return std::nullopt;
    const uint8_t* header = bytes.data() + at;
    const int32_t length = readLE<int32_t>(header + 4);
    // The sign is tested first: cast to size_t, a negative length would turn into a huge one.
    if (length < 0 || bytes.size() - at - kChangeHeaderSize < static_cast<size_t>(length)) return std::nullopt;
    Change change;
    change.typeId = readLE<uint64_t>(header + 8);
    change.pluginId = readLE<uint64_t>(header + 16);
    change.code = header[24] & 0x3F;
    change.data = bytes.subspan(at + kChangeHeaderSize, static_cast<size_t>(length));
    buffer.changes.push_back(change);
    // A first change with 5 data bytes moves `at` from 16 to 53. Bytes left after the last change
    // are ignored.
    at += kChangeHeaderSize + static_cast<size_t>(length);
  }
  return buffer;
}

std::optional<std::string_view> leadingText(std::span<const uint8_t> data) {
  const size_t limit = std::min(data.size(), kMaxChangeNameLength);
  if (limit == 0) return std::nullopt;
  const auto* begin = reinterpret_cast<const char*>(data.data());
  const auto* end = static_cast<const char*>(std::memchr(begin, 0, limit));
  if (!end) return std::nullopt;
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace kldx
