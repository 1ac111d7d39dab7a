// The shader-node discovery and parser plug-ins through which USD's shader
// registry learns every renderer plug-in type, as "kelo:<type>" and as the
// MaterialX-style "ND_Kelo<type>". The nodes carry no properties: the
// material exporter reads parameters from the networks themselves.
#pragma once

#include "pxr/usd/ndr/discoveryPlugin.h"
#include "pxr/usd/ndr/parserPlugin.h"

#include <string>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class NdrKeloDiscoveryPlugin : public NdrDiscoveryPlugin {
public:
    NdrNodeDiscoveryResultVec DiscoverNodes(const Context& context) override;
    const NdrStringVec& GetSearchURIs() const override;
};

class NdrKeloHydraTranslatorDiscoveryPlugin final : public NdrKeloDiscoveryPlugin {};

class NdrKeloParserPlugin : public NdrParserPlugin {
public:
    NdrNodeUniquePtr Parse(const NdrNodeDiscoveryResult& discoveryResult) override;
    const NdrTokenVec& GetDiscoveryTypes() const override;
    const TfToken& GetSourceType() const override;
};

class NdrKeloHydraTranslatorParserPlugin final : public NdrKeloParserPlugin {};

PXR_NAMESPACE_CLOSE_SCOPE

// Copies the renderer plug-in types once per process and declares the two
// plug-in types with their factories to USD's type system.
void registerNdrKeloPlugins();
