// What a computation's kernel sees while a scene delegate runs it: its
// input values by name, and where it puts its outputs.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"

PXR_NAMESPACE_OPEN_SCOPE

class HdExtComputationContext {
public:
    HdExtComputationContext() = default;
    virtual ~HdExtComputationContext() = default;
    HdExtComputationContext(const HdExtComputationContext&) = delete;
    HdExtComputationContext& operator=(const HdExtComputationContext&) = delete;

    // The input's value; an empty value (and a computation error) for an input the computation lacks.
    virtual const VtValue& GetInputValue(const TfToken& name) const = 0;
    // The input's value, or null when it is absent.
    virtual const VtValue* GetOptionalInputValuePtr(const TfToken& name) const = 0;
    virtual void SetOutputValue(const TfToken& name, const VtValue& output) = 0;
    // Marks the run failed: none of its outputs are used.
    virtual void RaiseComputationError() = 0;
};

PXR_NAMESPACE_CLOSE_SCOPE
