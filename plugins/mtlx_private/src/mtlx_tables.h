#pragma once
// The node types and their declarations as data: one row per descriptor in
// registration order and one row per declaration in declaration order. The
// rows and the helper-parameter tables are generated at build time from the
// files in data/.

#include <cstddef>
#include <cstdint>

#include "mtlx_table_data.h"

namespace mtlx_private {

// The declaring operation of a row.
enum class MtlxDecl : uint8_t {
  TextureFloat,
  TextureInt,
  TextureColor,   // a colour texture whose default has no alpha of its own
  TextureAColor,
  TextureMatrix,
  TextureTransform,
  Int,
  Float,
  String,
  Plugin,
  OutputTexture,
  OutputTextureFloat,
};

struct MtlxParamRow {
  const char* name;
  MtlxDecl decl;
  bool hasDefault;          // false: a texture input declared without a default
  bool zero;                // matrices and transforms: all zero instead of the identity
  int32_t count;            // -1 one value, 0 a list that starts empty
  int32_t intValue;         // Int, TextureInt
  float floats[4];          // Float and TextureFloat (first), colours
  uint64_t accepted;        // Plugin: the interface a linked plug-in must offer
  const char* text;         // String: the default
  const char* description;  // null for none
};

struct MtlxDescRow {
  const char* name;
  uint64_t typeId;
  const char* meta;
  const uint64_t* interfaces;  // the supported interface ids, in order
  uint32_t interfaceCount;
  uint32_t firstParam;         // index into kParamRows
  uint32_t paramCount;
  int32_t paramTable;          // index into MtlxParamTableSet::byIndex, -1 for none
  int32_t outputKind;          // the MtlxOutputKind of node instances, -1 outside the node framework
};

extern const MtlxParamRow kParamRows[kParamRowCount];
extern const MtlxDescRow kDescRows[kDescRowCount];

}  // namespace mtlx_private
