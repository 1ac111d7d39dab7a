/*
 * Exports a USD camera as up to two plugins: a physical or dome camera when the prim's attributes
 * ask for one, and a render view holding transform, field of view and clipping. exportUsdCamera
 * drives the work: it looks in the camera cache, builds the camera, then the view, ties the two by
 * a shared scene name and records the result. A camera type that the exporter's filter refuses
 * gets no view either. One view sets the scene's view, and the others are marked so that they
 * don't.
 */
#include "usdprovider/direct/cameras.h"

#include "usdprovider/direct/camera_fov_param.h"
#include "usdprovider/direct/conversions.h"
#include "usdprovider/direct/plugin_type_ids.h"
#include "usdprovider/direct/prim_transform_param.h"
#include "usdprovider/usd_params.h"

#include "hdKelo/usd_functions.h"

#include <kelo/parameter_list.h>
#include <kutils/params/def_params.h>

#include "pxr/base/gf/camera.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdRender/schemas.h"

#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// Whether the prim asks for a camera of the type ("kelo:<type>_use").
bool asksForCamera(const UsdPrim& prim, const char* typeName) {
    bool use = false;
    const UsdAttribute attribute = KeloUsd::getNamespacedAttribute(prim, "kelo", typeName, "use");
    return attribute.IsValid() && attribute.Get(&use) && use;
}

// The chosen camera, or null; `refused` tells a type the filter refused.
Plugin* makeCamera(KeloUsdDirectExporter& exporter, const UsdPrim& prim, bool& refused) {
    const UsdGeomCamera camera(prim);
    const bool physical = asksForCamera(prim, "CameraPhysical");
    // Physical wins when a prim asks for both types. Asking for neither returns null with
    // `refused` still false, so the caller goes on to build a plain view.
    if (!physical && !asksForCamera(prim, "CameraDome")) return nullptr;
    const char* const typeName = physical ? "CameraPhysical" : "CameraDome";
    refused = !exporter.acceptsPlugin(typeName);
    if (refused) return nullptr;
    Plugin* const made = exporter.plugMan().createPluginById(physical ? kCameraPhysicalId : kCameraDomeId);
    if (!made) return nullptr;
    if (physical) {
        attachParameter(exporter, made, std::make_unique<UsdFloatParam>("f_number", camera.GetFStopAttr(), 0.0f));
        attachParameter(exporter, made,
                        std::make_unique<UsdFloatParam>("focus_distance", camera.GetFocusDistanceAttr(), 0.0f));
    }
    namePluginAfterPrim(prim, *made, nullptr);
    // Runs after the f-stop and focus distance are attached, so authored kelo attributes are set
    // on a plugin that already has the values from the USD camera.
    exporter.importKeloAttributes(prim, made);
    return made;
}

void setViewParameters(KeloUsdDirectExporter& exporter, const UsdPrim& prim, double time, Plugin* view) {
    // The lens is read once at the export time, so projection, orthographic width and clipping are
    // constants. Only the transform and field of view attached below are parameters that read the
    // prim again.
    const GfCamera lens = UsdGeomCamera(prim).GetCamera(UsdTimeCode(time));
    namePluginAfterPrim(prim, *view, "|renderView");
    attachParameter(exporter, view, std::make_unique<UsdPrimTransformParam>("transform", prim, false, nullptr));
    attachParameter(exporter, view, std::make_unique<UsdCameraFovParam>(prim));
    attachParameter(exporter, view, std::make_unique<DefIntParam>("use_scene_offset", 0, 0));
    // An orthographic camera's aperture is its view's width, in tenths of a scene unit.
    if (lens.GetProjection() == GfCamera::Orthographic) {
        attachParameter(exporter, view, std::make_unique<DefIntParam>("orthographic", 1, 0));
        // An aperture of 200 gives a width of 20.
        attachParameter(exporter, view,
                        std::make_unique<DefFloatParam>("orthographicWidth", lens.GetHorizontalAperture() * 0.1f, 0));
    }
    const GfRange1f clipping = lens.GetClippingRange();
    // An empty range has its minimum above its maximum; such a camera gets no clipping parameters
    // at all.
    if (clipping.GetMin() <= clipping.GetMax()) {
        attachParameter(exporter, view, std::make_unique<DefIntParam>("clipping", 1, 0));
        attachParameter(exporter, view, std::make_unique<DefFloatParam>("clipping_near", clipping.GetMin(), 0));
        attachParameter(exporter, view, std::make_unique<DefFloatParam>("clipping_far", clipping.GetMax(), 0));
    }
}

// Whether the camera renders the stage: the one its render settings name,
// else the first camera exported (the walk goes in traversal order).
bool isRenderCamera(const UsdPrim& prim, bool first) {
    SdfPathVector targets;
    const UsdRenderSettings settings = UsdRenderSettings::GetStageRenderSettings(prim.GetStage());
    // Forwarded targets follow relationships that point to other relationships. Without settings
    // or a target the choice falls back to `first`.
    if (settings && settings.GetCameraRel().GetForwardedTargets(&targets) && !targets.empty())
        return targets.front() == prim.GetPath();
    return first;
}

}  // namespace

Plugin* exportUsdCamera(KeloUsdDirectExporter& exporter, const UsdPrim& prim, double time) {
    KeloUsdPluginTable& cache = exporter.cache(KeloUsdDirectExporter::cameraCache);
    const char* const key = prim.GetPath().GetText();
    // A stored null is a hit too, so a camera that gave no camera plugin isn't exported a second
    // time.
    if (const auto found = cache.find(key); found != cache.end()) return found.value();

    // Must be read before the insert at the end, which makes the count non-zero.
    const bool first = cache.count() == 0;
    bool refused = false;
    Plugin* const camera = makeCamera(exporter, prim, refused);
    if (!refused) {
        Plugin* const view = exporter.plugMan().createPluginById(kRenderViewId);
        if (view) setViewParameters(exporter, prim, time, view);
        // Only the render camera's view sets the scene's view; the others
        // are cameras to switch to.
        if (view && !isRenderCamera(prim, first))
            attachParameter(exporter, view, std::make_unique<DefIntParam>("dont_affect_settings", 1, 0));
        // The view and its camera answer to one scene name.
        Plugin* const named = camera ? camera : view;
        KeloPluginInterface* const target = named ? getKeloPluginInterface(named) : nullptr;
        // The name may already have come with the imported kelo attributes; a new one is added
        // only when it is missing, and the lookup is then repeated to fetch it.
        if (target && !target->getParameter("scene_name")) exporter.addSceneNameWithPrefix(prim, named);
        KeloPluginParameter* const sceneName = target ? target->getParameter("scene_name") : nullptr;
        KeloPluginInterface* const viewTarget = view ? getKeloPluginInterface(view) : nullptr;
        // Camera and view share the same parameter object. Without a camera the view itself was
        // named above, so there is nothing to pass on.
        if (camera && sceneName && viewTarget) viewTarget->setParameter(sceneName);
    }
    // Only the camera is stored and returned, so a prim that made just a view gives null on the
    // first call and on later ones.
    cache.insert(key, camera);
    return camera;
}
