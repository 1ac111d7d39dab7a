// Transforms sampled from the scene and plug-in parameters authored on prims
// as "kelo:<type>_<parameter>" (or "kelo:<type>:<parameter>") attributes.
#pragma once

#include "hdKelo/sampled_value_map.h"

#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/sprim.h"
#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

#include <set>
#include <string>

class HdKeloExporter;

// Samples the prim's transform for the exporter's sample count of
// `requested`, collapses samples that are all close to one, and writes it.
void exportSampledTransform(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path, HdKeloExporter& exporter,
                            const Kelo::Plugin& plugin, int requested, int flags);

// The value authored for a plug-in parameter: the prim's sampled values
// first, then the scene delegate, for the first attribute name and then the
// second.
bool getPluginParamAttribute(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path,
                             const SampledValueMap& values, const std::string& type, const std::string& parameter,
                             PXR_NS::VtValue& out);

// Writes every parameter of the plug-in's type the prim authors, but those in `skip`.
void exportPluginParamsFromAttributes(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path,
                                      const SampledValueMap& values, HdKeloExporter& exporter,
                                      const Kelo::Plugin& plugin, const std::set<std::string>& skip);

// The material sprim of the delegate's render index at `path`, or null.
PXR_NS::HdSprim* getMaterialSprim(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path);

// Where `exportPluginAttributes` asks for parameter values.
enum class HdKeloAttributeSource { Value = 0, LightParam = 1, CameraParam = 2 };
