// Renderer plug-in parameters set from "kelo:" attributes of a light prim,
// over the values computed from its UsdLux inputs.
#pragma once

#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

#include <string>

PXR_NAMESPACE_OPEN_SCOPE
class HdSceneDelegate;
PXR_NAMESPACE_CLOSE_SCOPE
class HdKeloExporter;

// Writes the parameter from the attribute when the descriptor has it and the
// attribute reads as its type; true when written.
bool setParamFromAttribute(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path,
                           const std::string& attribute, HdKeloExporter& exporter, const Kelo::PluginMetaImpl* meta,
                           const Kelo::Plugin& plugin, const std::string& parameter);
// Every parameter of the plug-in's type from "kelo:<type>_<p>", else
// "kelo:<type>:<p>", then the shared light parameters from "kelo:<p>".
void exportLightPluginAttributes(HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate,
                                 const PXR_NS::SdfPath& path, const Kelo::Plugin& plugin);
