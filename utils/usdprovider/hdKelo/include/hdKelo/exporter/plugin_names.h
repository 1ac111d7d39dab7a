// Names of renderer plug-ins made for Hydra prims: prim paths become names
// whose separator is "|", with the characters a plug-in name must not carry
// replaced by fixed substitutes.
#pragma once

#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

#include <string>

// Replaces " ", ".", "+", "-", "#", ":", "\", "/", "=", "!", "{" and "}" by
// their substitutes, in that order, then turns every byte that is not an
// ASCII letter or digit, "@", "_", "|" or a byte of 128 or more into "_".
std::string sanitizePluginName(const std::string& name);

// The descriptor of the plug-in's type; null for an empty reference or one
// without a renderer.
const Kelo::PluginMetaImpl* pluginMetaOf(const Kelo::Plugin& plugin);

// The plug-in base name of a prim: its cleaned path text.
std::string pluginNameFromPath(const PXR_NS::SdfPath& path);

// The "scene_name" value of a prim's plug-in: its last path element and
// "scene" followed by the path text; with `stripPrototypeRoot` a leading
// "/__Prototype_N" element is left out of the second string.
Kelo::KUtils::StringRefList sceneNameList(const PXR_NS::SdfPath& path, bool stripPrototypeRoot);
