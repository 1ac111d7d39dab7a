// One input or output of a registry node.
#pragma once

#include "pxr/usd/ndr/declare.h"

// Holds a property's name, type and direction as given at construction; NdrNode reads the
// direction once, to sort the name into its inputs or outputs.
PXR_NAMESPACE_OPEN_SCOPE

class NdrProperty {
public:
    NdrProperty(const TfToken& name, const TfToken& type, bool isOutput) : _name(name), _type(type), _isOutput(isOutput) {}
    virtual ~NdrProperty() = default;

    const TfToken& GetName() const { return _name; }
    const TfToken& GetType() const { return _type; }
    bool IsOutput() const { return _isOutput; }

private:
    TfToken _name;
    TfToken _type;
    bool _isOutput;
};

PXR_NAMESPACE_CLOSE_SCOPE
