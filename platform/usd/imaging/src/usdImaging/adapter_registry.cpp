/*
 * Holds the one adapter registry and makes adapters by key, asking the plugins only when no
 * built-in adapter takes the key.
 */
#include "pxr/usdImaging/usdImaging/adapterRegistry.h"

#include "adapters.h"
#include "plugins.h"

PXR_NAMESPACE_OPEN_SCOPE

UsdImagingAdapterRegistry& UsdImagingAdapterRegistry::GetInstance() {
    static UsdImagingAdapterRegistry registry;
    return registry;
}

UsdImagingPrimAdapterSharedPtr UsdImagingAdapterRegistry::ConstructAdapter(const TfToken& adapterKey) {
    if (UsdImagingPrimAdapterSharedPtr adapter = UsdImaging_NewBuiltInAdapter(adapterKey)) return adapter;
    return UsdImaging_NewPluginAdapter(adapterKey);
}

PXR_NAMESPACE_CLOSE_SCOPE
