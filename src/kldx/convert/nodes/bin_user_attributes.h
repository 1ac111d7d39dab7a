#pragma once
// Named user attributes a host packs into a node's integer-list parameter
// "user_attributes_bin": a run of entries, each a NUL-terminated name, a
// type byte and a value. Names and texts are interned in the renderer's
// string manager, so the map is keyed by name id and texts are handles.

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "kelo/string_manager.h"
#include "kutils/errors/error_code.h"

namespace KUtils {

struct UserAttributeValue {
  enum Kind : int32_t { Empty = 0, Scalar = 1, Colour = 2, Text = 3 };
  int32_t kind = Empty;
  // Scalar: v, v, v, 1; colour: r, g, b, a.
  std::array<float, 4> values{};
  // Text: the interned text.
  StringHandle text;
};

// Name id -> value; a later entry of one name replaces the earlier one.
using UserAttributeMap = std::unordered_map<int32_t, UserAttributeValue>;

class BinUserAttributesReader {
 public:
  // Adds the entries of `blob` (its words' bytes in memory order) to `map`.
  // An empty name, a name the manager cannot intern or the end of the blob
  // ends the reading with success; an unknown type code ends it with an
  // error. Entries read before the end stay. Nothing is read past the blob.
  static ErrorCode read(UserAttributeMap& map, StringManager& strings, std::span<const int32_t> blob);
};

}  // namespace KUtils
