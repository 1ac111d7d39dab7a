// A named buffer over a value: its bytes, the type of each element and how
// many elements it holds, as Hydra's buffer computations read them.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/types.h"

#include <cstddef>

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdVtBufferSource {
public:
    // `arraySize` values of the array make one element. Without
    // `allowDoubles`, double-precision values are held as single precision.
    HdVtBufferSource(const TfToken& name, const VtValue& value, int arraySize = 1, bool allowDoubles = true);

    const TfToken& GetName() const { return _name; }
    // Null, with an invalid type and no elements, for a value of no buffer type.
    const void* GetData() const { return HdGetValueData(_value); }
    HdTupleType GetTupleType() const { return _tupleType; }
    std::size_t GetNumElements() const { return _numElements; }

private:
    TfToken _name;
    VtValue _value;
    HdTupleType _tupleType;
    std::size_t _numElements = 0;
};

PXR_NAMESPACE_CLOSE_SCOPE
