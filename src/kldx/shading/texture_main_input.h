#pragma once
// Which input of a texture type carries what flows through it: the converters
// fall back to it when the texture itself cannot be reproduced. Two-colour
// procedurals also name their second colour, list-valued inputs the element
// to take, and one type an input for an empty element.
#include <cstdint>

namespace kldx {

struct TextureMainInput {
  // Null for a type listed with no input to fall back on.
  const char* mainInput = nullptr;
  const char* secondInput = nullptr;
  // The element of a list-valued main input; -1 for a plain parameter.
  int32_t listIndex = -1;
  const char* fallbackInput = nullptr;
};

// Fills the process-wide table on the first call; later calls return at
// once. Called before any converter runs; lookups afterwards only read.
void initTextureMainInputTable();
// One row; a type already listed keeps its row.
void addTextureMainInput(const char* typeName, const TextureMainInput& row);
// The type's row (case-sensitive), or the empty row for a type not listed.
TextureMainInput findTextureMainInput(const char* typeName);

}  // namespace kldx
