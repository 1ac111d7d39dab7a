// Parser plug-ins: they turn discovery results of the discovery types they
// claim into nodes. The registry makes them through the factory set on
// their type and owns what the factory returns.
#pragma once

#include "pxr/base/tf/type.h"
#include "pxr/usd/ndr/nodeDiscoveryResult.h"

PXR_NAMESPACE_OPEN_SCOPE

class NdrParserPlugin {
public:
    virtual ~NdrParserPlugin() = default;
    virtual NdrNodeUniquePtr Parse(const NdrNodeDiscoveryResult& discoveryResult) = 0;
    virtual const NdrTokenVec& GetDiscoveryTypes() const = 0;
    virtual const TfToken& GetSourceType() const = 0;
};

class NdrParserPluginFactoryBase : public TfType::FactoryBase {
public:
    virtual NdrParserPlugin* New() const = 0;
};

template <class T>
class NdrParserPluginFactory : public NdrParserPluginFactoryBase {
public:
    NdrParserPlugin* New() const override { return new T; }
};

PXR_NAMESPACE_CLOSE_SCOPE
