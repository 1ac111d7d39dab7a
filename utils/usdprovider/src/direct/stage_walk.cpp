/*
 * Turns prims into renderer plugins through two separate dispatches on the prim's type name.
 * walkUsdPrims covers a subtree and passes its prims to exportUsdPrim, which picks out volumes,
 * lights, materials, render variables and render settings; an instance's prototype is walked again
 * for each instance, under that instance's transform. Geometry and groups go through
 * exportUsdObject or exportUsdChild instead, and the group and instancer exports receive the walk
 * itself. Apart from joining a mesh light to its geometry, this code only chooses which _exports
 * call handles a prim.
 */
#include "usdprovider/direct/stage_walk.h"

#include "usdprovider/direct/prim_transform_param.h"

#include "hdKelo/token_set.h"
#include "hdKelo/usd_functions.h"

#include <kelo/parameter_list.h>
#include <kutils/params/def_params.h>
#include <kutils/reporting/progress_callback.h>

#include "pxr/usd/usd/primRange.h"

#include <cstring>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

// Immortal tokens are not reference counted, which suits names kept for the whole run. Each string
// has to equal the schema's type name exactly, because the dispatches compare it with
// GetTypeName().
DirectExportTypeTokens::DirectExportTypeTokens()
    : NodeGraph("NodeGraph", TfToken::Immortal),
      Material("Material", TfToken::Immortal),
      Shader("Shader", TfToken::Immortal),
      Volume("Volume", TfToken::Immortal),
      RenderVar("RenderVar", TfToken::Immortal),
      RenderSettings("RenderSettings", TfToken::Immortal),
      Skeleton("Skeleton", TfToken::Immortal),
      SkelAnimation("SkelAnimation", TfToken::Immortal),
      PointInstancer("PointInstancer", TfToken::Immortal),
      Camera("Camera", TfToken::Immortal),
      Mesh("Mesh", TfToken::Immortal),
      Sphere("Sphere", TfToken::Immortal),
      Cube("Cube", TfToken::Immortal),
      Cylinder("Cylinder", TfToken::Immortal),
      Cone("Cone", TfToken::Immortal),
      Capsule("Capsule", TfToken::Immortal),
      Plane("Plane", TfToken::Immortal),
      KeloDecal("KeloDecal", TfToken::Immortal),
      Points("Points", TfToken::Immortal),
      BasisCurves("BasisCurves", TfToken::Immortal),
      KeloGeomMeshFile("KeloGeomMeshFile", TfToken::Immortal),
      Xform("Xform", TfToken::Immortal),
      Scope("Scope", TfToken::Immortal),
      SkelRoot("SkelRoot", TfToken::Immortal) {}

const DirectExportTypeTokens& directExportTypeTokens() {
    static HdKelo::TokenSetSlot<DirectExportTypeTokens> slot;
    return slot.get();
}

namespace {

// A substring test, so RectLight, DomeLight and DistantLight all match without being listed, and
// so does any other type with "Light" in its name. An untyped prim has empty text and does not
// match.
bool isLightType(const TfToken& type) { return std::strstr(type.GetText(), "Light") != nullptr; }

// Types that are no object of their own and deserve no message.
bool isListedNonObject(const DirectExportTypeTokens& names, const TfToken& type) {
    for (const TfToken* listed : {&names.NodeGraph, &names.Material, &names.Shader, &names.Volume, &names.RenderVar,
                                  &names.RenderSettings, &names.Skeleton, &names.SkelAnimation})
        if (type == *listed) return true;
    return false;
}

}  // namespace

// Entry for a prim whose ancestors have not been checked. With exportAll set to 0 a hidden prim
// gives null; any other value skips the visibility test altogether.
Plugin* DirectStageWalk::exportUsdObject(KeloUsdDirectExporter& exporter, const UsdPrim& prim, double time,
                                         int prototypeFlag) {
    if (exporter.options().exportAll == 0 && !isPrimVisible(prim, UsdTimeCode(time))) return nullptr;
    return exportShownObject(exporter, prim, time, prototypeFlag);
}

// Differs from exportUsdObject only in the visibility test, which takes the parent's visibility as
// given. Call it only while descending from a parent already found visible at the same time.
Plugin* DirectStageWalk::exportUsdChild(KeloUsdDirectExporter& exporter, const UsdPrim& child, double time,
                                        int prototypeFlag) {
    if (exporter.options().exportAll == 0 && !isPrimVisibleBelowVisibleParent(child, UsdTimeCode(time)))
        return nullptr;
    return exportShownObject(exporter, child, time, prototypeFlag);
}

Plugin* DirectStageWalk::exportShownObject(KeloUsdDirectExporter& exporter, const UsdPrim& prim, double time,
                                           int prototypeFlag) {
    const DirectExportTypeTokens& names = directExportTypeTokens();
    const TfToken type = prim.GetTypeName();
    const bool isRoot = prim.IsPseudoRoot();
    const bool isLight = isLightType(type);
    const bool isMeshLight = KeloUsd::isMeshLightEnabled(prim);
    // These prims return null without a message because they are dealt with elsewhere:
    // exportUsdPrim, for example, handles lights, mesh lights, volumes and materials. A new type
    // that is exported there needs an entry here or it will be reported as unsupported.
    const bool exempt = isLight || isMeshLight || (!type.IsEmpty() && isListedNonObject(names, type));

    if (type == names.PointInstancer) return _exports.exportPointInstancer(exporter, *this, prim, time);
    if (type == names.Camera) return _exports.exportUsdCamera(exporter, prim, time);
    // A mesh that acts as a light matches no branch below and ends in the silent null return. Its
    // geometry is exported by exportMeshLight, so exporting it here as well would add it a second
    // time as an ordinary object.
    if (type == names.Mesh && !isMeshLight) return _exports.exportMeshObject(exporter, prim, time, prototypeFlag);
    for (const TfToken* implicit : {&names.Sphere, &names.Cube, &names.Cylinder, &names.Cone, &names.Capsule, &names.Plane})
        if (type == *implicit) return _exports.exportImplicitSurface(exporter, prim, time);
    if (type == names.KeloDecal) return _exports.exportDecal(exporter, prim, time);
    if (type == names.Points) return _exports.exportPointsObject(exporter, prim, time);
    if (type == names.BasisCurves) return _exports.exportCurvesObject(exporter, prim, time);
    if (type == names.KeloGeomMeshFile) return _exports.exportMeshFileObject(exporter, prim, time);
    // The pseudo-root and prims without a type are treated as groups, so they do not end up in the
    // unsupported message.
    if (type == names.Xform || type == names.Scope || type == names.SkelRoot || isRoot || type.IsEmpty())
        return _exports.exportUsdGroup(exporter, *this, prim, time, prototypeFlag);

    ProgressCallback* const sink = exporter.options().progress;
    if (!exempt && sink) sink->messageLevel19998("Unsupported object type: \"%s\"\n", type.GetText());
    return nullptr;
}

// Exports all descendants before the prim itself. For /A with children B and C, where C is an
// instance, the order is B, the contents of C's prototype, then A. If the prim is itself an
// instance the range holds no descendants, and the final branch walks its prototype.
void DirectStageWalk::walkUsdPrims(KeloUsdDirectExporter& exporter, const UsdPrim& prim,
                                   KeloPluginParameter* parentTransform, double time) {
    // The default predicate does not enter instances; their prototypes are
    // walked once per instance instead.
    const UsdPrimRange range(prim);
    auto it = range.begin();
    if (it != range.end()) ++it;  // the range starts with `prim` itself, which comes last
    for (; it != range.end(); ++it) {
        if (it->IsInstance())
            walkInstance(exporter, *it, parentTransform, time);
        else
            exportUsdPrim(exporter, *it, parentTransform, time);
    }
    if (prim.IsInstance())
        walkInstance(exporter, prim, parentTransform, time);
    else
        exportUsdPrim(exporter, prim, parentTransform, time);
}

void DirectStageWalk::walkInstance(KeloUsdDirectExporter& exporter, const UsdPrim& instance,
                                   KeloPluginParameter* parentTransform, double time) {
    // The exporter takes ownership because parameters created further down keep this one as their
    // parent, well after this call has returned. With nested instances each level links to the one
    // above: a light in a prototype used by /A/B inside /A gets B's transform, whose parent is
    // A's.
    KeloPluginParameter* const transform =
        exporter.adopt(std::make_unique<UsdPrimTransformParam>("transform", instance, false, parentTransform));
    walkUsdPrims(exporter, instance.GetPrototype(), transform, time);
}

// Only lights and mesh lights receive the parent transform, since they are placed in the scene
// from here. Any type not listed gives null without a message; for geometry that is the normal
// case, as exportShownObject handles it.
Plugin* DirectStageWalk::exportUsdPrim(KeloUsdDirectExporter& exporter, const UsdPrim& prim,
                                       KeloPluginParameter* parentTransform, double time) {
    const DirectExportTypeTokens& names = directExportTypeTokens();
    const TfToken type = prim.GetTypeName();
    if (type == names.Volume) return _exports.exportUsdVolume(exporter, prim, time);
    if (isLightType(type)) return _exports.exportUsdLight(exporter, prim, parentTransform, time);
    if (type == names.Mesh && KeloUsd::isMeshLightEnabled(prim))
        return exportMeshLight(exporter, prim, parentTransform, time);
    if (type == names.Material) return _exports.exportMaterial(exporter, prim, time);
    if (type == names.RenderVar) return _exports.exportUsdRenderVar(exporter, prim, time);
    if (type == names.RenderSettings) return _exports.exportSettingsAttributes(exporter, prim, time);
    return nullptr;
}

Plugin* DirectStageWalk::exportMeshLight(KeloUsdDirectExporter& exporter, const UsdPrim& prim,
                                         KeloPluginParameter* parentTransform, double time) {
    // Geometry comes first so that a mesh which yields none does not leave behind a light with
    // nothing to emit from.
    Plugin* const geometry = _exports.exportMeshParams(exporter, prim, time);
    if (!geometry) return nullptr;
    Plugin* const light = _exports.exportUsdLight(exporter, prim, parentTransform, time);
    KeloPluginInterface* const target = light ? getKeloPluginInterface(light) : nullptr;
    if (target)
        target->setParameter(exporter.adopt(std::make_unique<DefPluginParam>("geometry", geometry, nullptr, 0)));
    return light;
}
