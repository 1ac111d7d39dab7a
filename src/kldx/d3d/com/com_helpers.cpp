#include "com_helpers.h"

#include <cstring>

namespace kldx {

bool isSameCOMObject(IUnknown* first, IUnknown* second) { return isSameComIdentity(first, second); }

KUtils::CharString blobToString(ID3DBlob* blob) {
  if (!blob) throw ComError(E_POINTER);
  // Takes over the caller's reference, released on the way out.
  const ComPtr<ID3DBlob> owned = ComPtr<ID3DBlob>::attach(blob);
  const auto* text = static_cast<const char*>(blob->GetBufferPointer());
  const size_t length = text ? strnlen(text, blob->GetBufferSize()) : 0;
  return KUtils::CharString(text ? text : "", static_cast<int>(length));
}

}  // namespace kldx
