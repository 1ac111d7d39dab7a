// Namespace and visibility macros of the USD layer. Code written against the
// USD interfaces includes this first and names everything through `pxr`.
#pragma once

#define PXR_NS pxr
#define PXR_NAMESPACE_OPEN_SCOPE namespace pxr {
#define PXR_NAMESPACE_CLOSE_SCOPE }
#define PXR_NAMESPACE_USING_DIRECTIVE using namespace pxr;

// One shared library carries every module, so all modules export alike.
#define PXR_API __attribute__((visibility("default")))
#define TF_API PXR_API
#define VT_API PXR_API
#define GF_API PXR_API
#define SDF_API PXR_API
#define AR_API PXR_API
#define USD_API PXR_API
#define USDGEOM_API PXR_API
#define USDSKEL_API PXR_API
#define USDSHADE_API PXR_API
#define USDLUX_API PXR_API
#define USDRENDER_API PXR_API
#define USDVOL_API PXR_API
