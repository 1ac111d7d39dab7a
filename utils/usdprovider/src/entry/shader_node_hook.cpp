// Gives the provider's set-up the shader-node plug-ins to register. Part of
// the provider library alone, so the provider's own tests run their set-up
// without the plug-in type enumeration.
#include "hdKelo/discovery/ndr_kelo_plugins.h"
#include "usdprovider/provider_entry.h"

namespace {

[[maybe_unused]] const bool shaderNodeHookInstalled = [] {
    KUtils::shaderNodeTypeRegistration() = &registerNdrKeloPlugins;
    return true;
}();

}  // namespace
