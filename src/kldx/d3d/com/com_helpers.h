#pragma once
// Small helpers over the COM objects of the GPU interfaces.

#include <gpu/blob.h>
#include <gpu/com.h>

#include "kutils/strings/charstring.h"

namespace kldx {

// True when both pointers denote the same COM object (by the identity of
// their IUnknown; a null pointer's identity is null). A failing IUnknown query
// throws ComError with its result code.
bool isSameCOMObject(IUnknown* first, IUnknown* second);

// The text of a blob (as root-signature serialisation returns its errors),
// up to its first NUL; releases the caller's reference to the blob. A null
// blob throws ComError(E_POINTER).
KUtils::CharString blobToString(ID3DBlob* blob);

}  // namespace kldx
