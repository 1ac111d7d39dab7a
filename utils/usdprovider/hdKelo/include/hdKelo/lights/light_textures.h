// Textures of dome and rectangle lights: from a texture light filter, else
// a procedural sky, else the light's texture file, each chain of plug-ins
// named after the light's plug-in and tinted by the light colour.
#pragma once

#include "pxr/base/gf/vec3f.h"
#include "pxr/usd/sdf/path.h"

#include "hdKelo/exporter/instance_cache.h"

#include <usdprovider/kelo_renderer.h>

PXR_NAMESPACE_OPEN_SCOPE
class HdSceneDelegate;
PXR_NAMESPACE_CLOSE_SCOPE
class HdKeloExporter;
class HdKeloLight;

// The output feeding the "texture" input of the first of the light's filters
// that holds a light-filter network; relinks the light to that filter only.
Kelo::PluginOutput exportLightFilterTexture(HdKeloLight& light, HdKeloExporter& exporter,
                                            PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path);
// Builds or removes the light's sky or bitmap chain and points `texParam` at
// its end; `samples` (domes only) orient the UVW generator.
void exportLightTexture(HdKeloLight& light, HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate,
                        const PXR_NS::SdfPath& path, const char* useParam, const char* texParam, const char* uvwType,
                        const PXR_NS::GfVec3f& colour, const HdKeloMatrixSamples* samples);
