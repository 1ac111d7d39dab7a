#pragma once
// The binary change buffer in which a host's renderer core sends scene
// changes: "KELO", the number of changes (u32), the end index of this run of
// changes (u64), then each change as a 32-byte header (data length L as i32
// at 4, plug-in type id at 8, plug-in id at 16, change code in the low six
// bits of byte 24) followed by L bytes of data. Little-endian throughout.
//
// The bytes come from a peer, so reading never leaves the buffer: a buffer
// whose changes do not all fit, or that has a negative length, is rejected
// whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kutils/strings/charstring.h"

namespace kldx {

enum ChangeCode : uint8_t {
  AC_PLUGIN_DELETED = 0,
  AC_PLUGIN_RESTORED = 1,
  AC_NEW_PLUGIN = 2,
  AC_PARAMVALUE_CHANGED = 3,
  AC_RECOMPILE_GEOMETRY = 4,
  AC_CLEAR_SCENE = 5,
  AC_SCENE_SENT = 6,
  AC_PLUGIN_REPLACED = 7,
  AC_CHANGE_COMPLETE = 8,
  AC_NOP = 9,
  AC_APPEND_FILE = 10,
  AC_APPEND_STREAM = 11,
  AC_RENAME_PLUGIN = 12,
};

inline constexpr size_t kChangeBufferHeaderSize = 16;
inline constexpr size_t kChangeHeaderSize = 32;
// Names in change data end within this many bytes.
inline constexpr size_t kMaxChangeNameLength = 512;

// The name of a change code; "unknown" for codes outside 0-12.
KUtils::CharString changeCodeName(int code);

struct Change {
  uint64_t typeId = 0;
  uint64_t pluginId = 0;
  uint8_t code = 0;
  std::span<const uint8_t> data;
};

struct ChangeBuffer {
  uint64_t endIndex = 0;
  std::vector<Change> changes;
};

// The changes of a buffer, or nothing when it is shorter than its header,
// lacks the magic, holds no changes, or its changes do not fit.
std::optional<ChangeBuffer> readChangeBuffer(std::span<const uint8_t> bytes);

// The zero-terminated text at the start of `data`, without its terminator;
// nothing when no terminator lies within min(size, kMaxChangeNameLength).
std::optional<std::string_view> leadingText(std::span<const uint8_t> data);

}  // namespace kldx
