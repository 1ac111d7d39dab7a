#pragma once
// The placeholder types and their declarations as data: one row per type in
// registration order and one row per declaration in declaration order. The
// rows are generated at build time from data/types.tsv and data/params.tsv.

#include <cstddef>
#include <cstdint>

#include "stub_table_data.h"

namespace stub_plugins {

// The declaring operation of a row.
enum class DeclKind : uint8_t {
  Bool,
  Int,
  Float,
  Double,
  Color,
  AColor,
  Vector,
  Matrix,
  Transform,
  String,
  Plugin,
  Texture,
  TextureFloat,
  TextureInt,
  TextureVector,
  TextureMatrix,
  TextureTransform,
  OutputTexture,
  OutputTextureFloat,
  OutputTextureInt,
  OutputTextureVector,
  OutputTextureTransform,
  List,  // the generic declaration with parameter type 12
};

struct ParamRow {
  const char* name;
  DeclKind kind;
  bool hasDefault;        // false: a texture input declared without a default
  int8_t transformFlag;   // Transform only
  int32_t count;          // -1 one value, 0 a list, N exactly N values
  int32_t intValue;       // Bool, Int, TextureInt
  double doubleValue;     // Double
  float floats[4];        // Float and TextureFloat (first), colours, vectors
  uint64_t accepted;      // Plugin: the interface a linked plug-in must offer
  const char* text;       // String: the default, null for no text
  const char* help;
  const char* meta;
  const char* alias;      // a second name, or null
};

struct TypeRow {
  const char* name;
  uint64_t typeId;
  const uint64_t* kindIds;  // interface ids besides 2004287487
  uint32_t kindIdCount;
  uint32_t firstParam;      // index into kParamRows
  uint32_t paramCount;
};

extern const ParamRow kParamRows[kParamRowCount];
extern const TypeRow kTypeRows[kTypeRowCount];

}  // namespace stub_plugins
