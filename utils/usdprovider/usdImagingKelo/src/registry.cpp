// The library's registration: on load it adds its registry function under
// "TfType", which defines each adapter type with its factory when the type
// registry is first consulted.
#include "adapters.h"

#include "pxr/base/tf/registryManager.h"

PXR_NAMESPACE_OPEN_SCOPE

namespace {

template <class Adapter, class Base>
void defineAdapter() {
    TfType::Define<Adapter, TfType::Bases<Base>>().template SetFactory<UsdImagingPrimAdapterFactory<Adapter>>();
}

void registerKeloImagingAdapters(void*, void*) {
    defineAdapter<UsdImagingKeloGeomStaticMeshAdapter, UsdImagingGprimAdapter>();
    defineAdapter<UsdImagingKeloGeomMeshFileAdapter, UsdImagingGprimAdapter>();
    defineAdapter<UsdImagingKeloGeomPlaneAdapter, UsdImagingGprimAdapter>();
    defineAdapter<UsdImagingKeloGeomMayaHairAdapter, UsdImagingGprimAdapter>();
    defineAdapter<UsdImagingKeloGeomHairAdapter, UsdImagingGprimAdapter>();
    defineAdapter<UsdImagingKeloLightRectangleAdapter, UsdImagingPrimAdapter>();
    defineAdapter<UsdImagingKeloTextureLightFilterAdapter, UsdImagingPrimAdapter>();
}

[[gnu::constructor]] void addKeloImagingRegistryFunction() {
    Tf_RegistryInitCtor("usdImagingKelo");
    Tf_RegistryInit_Add("usdImagingKelo", registerKeloImagingAdapters, "TfType");
}

}  // namespace

PXR_NAMESPACE_CLOSE_SCOPE
