#pragma once
// One record of a helper-parameter table: the fixed value a node gives one
// parameter of the helper plug-in it creates. A table is read in order up to
// its end record (null name, type code 0, empty value).

#include <kutils/plugin_api/tagged_value.h>

#include <cstdint>

namespace mtlx_private {

struct MtlxParamDefault {
  const char* name;           // the helper's parameter; null in the end record
  int32_t type;               // 0 int, 1 float, 2 colour, 3 colour with alpha, ... 7 string
  KUtils::TaggedValue value;  // the default the node reads by the type code
};

}  // namespace mtlx_private
