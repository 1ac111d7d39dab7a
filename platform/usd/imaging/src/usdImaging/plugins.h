// Adapters of other libraries: description files ("plugInfo.json") in the
// folders of PXR_PLUGINPATH_NAME name each library, its adapter types and
// the USD prim type each serves. A library is loaded only when a prim of
// one of its types is met; its registry functions define the adapter types.
#pragma once

#include "pxr/usdImaging/usdImaging/primAdapter.h"

PXR_NAMESPACE_OPEN_SCOPE

// The adapter a plug-in declares for the USD prim type, or null (no plug-in
// declares it, or its library or factory is missing, with a warning).
UsdImagingPrimAdapterSharedPtr UsdImaging_NewPluginAdapter(const TfToken& usdTypeName);

PXR_NAMESPACE_CLOSE_SCOPE
