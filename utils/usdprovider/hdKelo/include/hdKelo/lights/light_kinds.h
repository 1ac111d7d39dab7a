// Which renderer light a Hydra light becomes, and every parameter of it
// computed from the UsdLux inputs: shape, colour and temperature, intensity
// with exposure and the renderer's units.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/usd/sdf/path.h"

#include <string>

PXR_NAMESPACE_OPEN_SCOPE
class HdSceneDelegate;
PXR_NAMESPACE_CLOSE_SCOPE
class HdKeloExporter;
class HdKeloLight;

enum class LightKind : int {
    unsupported = -1,
    directional = 0,
    disc = 1,
    dome = 2,
    ies = 3,
    omni = 4,
    rectangle = 5,
    sphere = 6,
    spot = 7,
    sun = 8,
    cylinder = 9,
};

// The renderer plug-in type of a kind; empty for `unsupported`.
const char* lightKindPluginType(LightKind kind);
LightKind detectLightKind(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path,
                          const PXR_NS::TfToken& sprimType);
// True when the parameter is missing, not a float or double, or near x.
bool lightParamNear(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path, const PXR_NS::TfToken& token,
                    float x);
// Binds the light's main plug-in to the kind's type, re-binding one of that
// name; true when the light is to be exported whole now.
bool lightPluginType(HdKeloLight& light, HdKeloExporter& exporter, LightKind kind);
void exportLightShape(HdKeloLight& light, HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate,
                      const PXR_NS::SdfPath& path, LightKind kind);
// The file of an asset-valued light parameter: resolved, else authored,
// else the value as text.
std::string getLightAssetPath(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path,
                              const PXR_NS::TfToken& token);
