// The UsdLux schema classes: the light API, the light base classes and the
// light types, with the shadow and shaping APIs. Each has the header USD
// gives it ("pxr/usd/usdLux/sphereLight.h" and so on), which includes this one.
#pragma once

#include "pxr/base/gf/vec3f.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdLux/tokens.h"
#include "pxr/usd/usdShade/schemas.h"

// Declares thin schema classes whose accessors come from macros that pair an accessor name with a
// property name such as "inputs:radius". The shared light attributes are one macro expanded in the
// light API and in both light bases, so a sphere light offers intensity directly and through
// LightAPI(), in both cases over the same prim. Concrete light types add their own properties to
// one of the two bases. Shadow and shaping are separate API schemas over a prim, not bases of the
// lights.
PXR_NAMESPACE_OPEN_SCOPE

// The attributes every light has through its LightAPI.
#define PXR_LUX_LIGHT_ATTRS                                                        \
    PXR_SCHEMA_ATTR(Intensity, "inputs:intensity")                                 \
    PXR_SCHEMA_ATTR(Exposure, "inputs:exposure")                                   \
    PXR_SCHEMA_ATTR(Diffuse, "inputs:diffuse")                                     \
    PXR_SCHEMA_ATTR(Specular, "inputs:specular")                                   \
    PXR_SCHEMA_ATTR(Normalize, "inputs:normalize")                                 \
    PXR_SCHEMA_ATTR(Color, "inputs:color")                                         \
    PXR_SCHEMA_ATTR(EnableColorTemperature, "inputs:enableColorTemperature")       \
    PXR_SCHEMA_ATTR(ColorTemperature, "inputs:colorTemperature")                   \
    PXR_SCHEMA_REL(Filters, "light:filters")                                       \
    UsdShadeConnectableAPI ConnectableAPI() const { return UsdShadeConnectableAPI(_prim); }

class USDLUX_API UsdLuxLightAPI : public UsdAPISchemaBase {
    // ShaderId is declared here and not in the shared macro, so code holding a concrete light goes
    // through LightAPI() to reach it.
    PXR_API_SCHEMA_CLASS(UsdLuxLightAPI, "LightAPI")
    PXR_LUX_LIGHT_ATTRS
    PXR_SCHEMA_ATTR(ShaderId, "light:shaderId")
};

// Base of the lights that are boundable prims: sphere, rectangle, disk, cylinder and portal.
class USDLUX_API UsdLuxBoundableLightBase : public UsdGeomBoundable {
    PXR_SCHEMA_CLASS(UsdLuxBoundableLightBase, UsdGeomBoundable, "BoundableLightBase")
    PXR_LUX_LIGHT_ATTRS
    UsdLuxLightAPI LightAPI() const { return UsdLuxLightAPI(_prim); }
};

// Base of the distant, dome and geometry lights. It shares no light-specific base class with the
// boundable branch, so code that must accept either kind can work through UsdLuxLightAPI.
class USDLUX_API UsdLuxNonboundableLightBase : public UsdGeomXformable {
    PXR_SCHEMA_CLASS(UsdLuxNonboundableLightBase, UsdGeomXformable, "NonboundableLightBase")
    PXR_LUX_LIGHT_ATTRS
    UsdLuxLightAPI LightAPI() const { return UsdLuxLightAPI(_prim); }
};

// `treatAsPoint` has no "inputs:" prefix, so unlike the radius it is a plain attribute and not a
// shading input.
class USDLUX_API UsdLuxSphereLight : public UsdLuxBoundableLightBase {
    PXR_SCHEMA_CLASS(UsdLuxSphereLight, UsdLuxBoundableLightBase, "SphereLight")
    PXR_SCHEMA_ATTR(Radius, "inputs:radius")
    PXR_SCHEMA_ATTR(TreatAsPoint, "treatAsPoint")
};

class USDLUX_API UsdLuxRectLight : public UsdLuxBoundableLightBase {
    PXR_SCHEMA_CLASS(UsdLuxRectLight, UsdLuxBoundableLightBase, "RectLight")
    PXR_SCHEMA_ATTR(Width, "inputs:width")
    PXR_SCHEMA_ATTR(Height, "inputs:height")
    PXR_SCHEMA_ATTR(TextureFile, "inputs:texture:file")
};

// The radius has the same property name as on sphere and cylinder lights, so the one token
// `inputsRadius` fits all three.
class USDLUX_API UsdLuxDiskLight : public UsdLuxBoundableLightBase {
    PXR_SCHEMA_CLASS(UsdLuxDiskLight, UsdLuxBoundableLightBase, "DiskLight")
    PXR_SCHEMA_ATTR(Radius, "inputs:radius")
};

class USDLUX_API UsdLuxCylinderLight : public UsdLuxBoundableLightBase {
    PXR_SCHEMA_CLASS(UsdLuxCylinderLight, UsdLuxBoundableLightBase, "CylinderLight")
    PXR_SCHEMA_ATTR(Length, "inputs:length")
    PXR_SCHEMA_ATTR(Radius, "inputs:radius")
    PXR_SCHEMA_ATTR(TreatAsLine, "treatAsLine")
};

// Adds no attributes to the shared ones. A dome light refers to its portals through its `portals`
// relationship.
class USDLUX_API UsdLuxPortalLight : public UsdLuxBoundableLightBase {
    PXR_SCHEMA_CLASS(UsdLuxPortalLight, UsdLuxBoundableLightBase, "PortalLight")
};

class USDLUX_API UsdLuxDistantLight : public UsdLuxNonboundableLightBase {
    PXR_SCHEMA_CLASS(UsdLuxDistantLight, UsdLuxNonboundableLightBase, "DistantLight")
    PXR_SCHEMA_ATTR(Angle, "inputs:angle")
};

// The portals are a relationship, so they hold paths to other prims and not values. The texture
// file uses the same property name as on the rectangle light.
class USDLUX_API UsdLuxDomeLight : public UsdLuxNonboundableLightBase {
    PXR_SCHEMA_CLASS(UsdLuxDomeLight, UsdLuxNonboundableLightBase, "DomeLight")
    PXR_SCHEMA_ATTR(TextureFile, "inputs:texture:file")
    PXR_SCHEMA_ATTR(TextureFormat, "inputs:texture:format")
    PXR_SCHEMA_ATTR(GuideRadius, "guideRadius")
    PXR_SCHEMA_REL(Portals, "portals")
};

// The shape is a separate prim named by the `geometry` relationship; this light's own class is not
// boundable.
class USDLUX_API UsdLuxGeometryLight : public UsdLuxNonboundableLightBase {
    PXR_SCHEMA_CLASS(UsdLuxGeometryLight, UsdLuxNonboundableLightBase, "GeometryLight")
    PXR_SCHEMA_REL(Geometry, "geometry")
};

// The "inputs:shadow:" prefix keeps these apart from the light's own attributes on the same prim:
// "inputs:shadow:color" and "inputs:color" are two properties.
class USDLUX_API UsdLuxShadowAPI : public UsdAPISchemaBase {
    PXR_API_SCHEMA_CLASS(UsdLuxShadowAPI, "ShadowAPI")
    PXR_SCHEMA_ATTR(ShadowEnable, "inputs:shadow:enable")
    PXR_SCHEMA_ATTR(ShadowColor, "inputs:shadow:color")
    PXR_SCHEMA_ATTR(ShadowDistance, "inputs:shadow:distance")
    PXR_SCHEMA_ATTR(ShadowFalloff, "inputs:shadow:falloff")
    PXR_SCHEMA_ATTR(ShadowFalloffGamma, "inputs:shadow:falloffGamma")
};

// Names are grouped under "inputs:shaping:", with "cone" and "ies" below it, so
// "inputs:shaping:ies:normalize" does not clash with the light's "inputs:normalize".
class USDLUX_API UsdLuxShapingAPI : public UsdAPISchemaBase {
    PXR_API_SCHEMA_CLASS(UsdLuxShapingAPI, "ShapingAPI")
    PXR_SCHEMA_ATTR(ShapingFocus, "inputs:shaping:focus")
    PXR_SCHEMA_ATTR(ShapingFocusTint, "inputs:shaping:focusTint")
    PXR_SCHEMA_ATTR(ShapingConeAngle, "inputs:shaping:cone:angle")
    PXR_SCHEMA_ATTR(ShapingConeSoftness, "inputs:shaping:cone:softness")
    PXR_SCHEMA_ATTR(ShapingIesFile, "inputs:shaping:ies:file")
    PXR_SCHEMA_ATTR(ShapingIesAngleScale, "inputs:shaping:ies:angleScale")
    PXR_SCHEMA_ATTR(ShapingIesNormalize, "inputs:shaping:ies:normalize")
};

// The colour of a blackbody at `colorTemperature` kelvin (held to
// 1000-10000), as linear Rec.709 RGB with luminance 1.
USDLUX_API GfVec3f UsdLuxBlackbodyTemperatureAsRgb(float colorTemperature);

PXR_NAMESPACE_CLOSE_SCOPE
