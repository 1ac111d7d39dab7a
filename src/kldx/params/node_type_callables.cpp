/*
 * Builds the export names of node type callables: kind 2 with type name "mix" gives
 * "call_kelo_mix", while a kind outside 0 to 2 gets no prefix.
 */
#include "node_type_callables.h"

namespace kldx {

std::wstring nodeCallableName(int32_t kind, const char* typeName) {
  static constexpr const wchar_t* kPrefixes[] = {L"quenor_", L"internal_", L"kelo_"};
  std::wstring name = L"call_";
  if (kind >= 0 && kind < 3) name += kPrefixes[kind];
  for (const char* c = typeName; *c; ++c) name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return name;
}

}  // namespace kldx
