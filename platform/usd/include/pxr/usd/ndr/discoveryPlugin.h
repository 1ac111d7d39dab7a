// Discovery plug-ins: they find the nodes of some source and report each as
// a discovery result. The registry makes them through the factory set on
// their type.
#pragma once

#include "pxr/base/tf/refPtr.h"
#include "pxr/base/tf/type.h"
#include "pxr/usd/ndr/nodeDiscoveryResult.h"

PXR_NAMESPACE_OPEN_SCOPE

// What a discovery plug-in may ask of the registry.
class NdrDiscoveryPluginContext {
public:
    virtual ~NdrDiscoveryPluginContext() = default;
    // The source type a parser gives results of this discovery type.
    virtual TfToken GetSourceType(const TfToken& discoveryType) const = 0;
};

class NdrDiscoveryPlugin {
public:
    using Context = NdrDiscoveryPluginContext;

    virtual ~NdrDiscoveryPlugin() = default;
    virtual NdrNodeDiscoveryResultVec DiscoverNodes(const Context& context) = 0;
    virtual const NdrStringVec& GetSearchURIs() const = 0;
};

using NdrDiscoveryPluginRefPtr = TfRefPtr<NdrDiscoveryPlugin>;

class NdrDiscoveryPluginFactoryBase : public TfType::FactoryBase {
public:
    virtual NdrDiscoveryPluginRefPtr New() const = 0;
};

template <class T>
class NdrDiscoveryPluginFactory : public NdrDiscoveryPluginFactoryBase {
public:
    NdrDiscoveryPluginRefPtr New() const override { return TfCreateRefPtr<T>(); }
};

PXR_NAMESPACE_CLOSE_SCOPE
