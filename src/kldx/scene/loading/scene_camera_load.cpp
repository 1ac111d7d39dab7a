// The cameras of a converted scene: each group of camera plug-ins becomes a
// camera object on a node of the transform tree, the first one of the main
// scene its original and active camera.
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/convert/nodes/camera_loading.h"
#include "kldx/convert/nodes/node_conversion.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/device/device_text.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/loading/scene_live_link_records.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/scene/loading/scene_loading_parts.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/objects/cameras/camera.h"

namespace kldx {

namespace {

constexpr const char* kOriginalCameraName = "Original Camera";

// The scene's output settings with the greatest plug-in id, or null.
RendererPlugin* latestOutputSettings(const KeloPluginMap& plugins) {
  PluginPtrTable outputs;
  plugins.getAll(outputs, "SettingsOutput");
  RendererPlugin* latest = nullptr;
  for (RendererPlugin* output : outputs) {
    if (!latest || output->instanceId() > latest->instanceId()) latest = output;
  }
  return latest;
}

// A camera object on a new tree node under `parent`, at the identity,
// registered with the scene. The node keeps the name of the plug-in the
// camera was made of (its own name without one), by which a command line
// names it. A tree keyed by id (a live link 1 host's scene) takes it as a
// mapped node, as the scene's own cameras.
MovableUID addCamera(const SceneLoadingParts& scene, const char* name, MovableUID parent, bool yUp,
                     const RendererPlugin* source = nullptr) {
  const KUtils::CharString text(name ? name : "");
  const KUtils::CharString plugin = source && source->getPluginName() ? KUtils::CharString(source->getPluginName()) : text;
  const MovableUID id = scene.tree.idKeyed()
                            ? scene.tree.addMappedNode(kIdentityTransform, {}, -1, text.ptr())
                            : scene.tree.addNode(kIdentityTransform, {}, text, plugin, parent, yUp, -1, Graph::kFlagExternal);
  if (id < 0) return id;
  auto* camera = new CameraEx(scene.objects, id);
  camera->setName(text);
  scene.cameras.registerCamera(camera);
  return id;
}

// The plug-in a group's camera is named by on a command line: its view,
// else the plug-in that names it.
const RendererPlugin* cameraSource(const CameraPluginGroup& group) {
  return group.view ? group.view : group.namingPlugin();
}

// The camera a live link's records hold for a host's view; -1 when none
// (or its node no longer holds a camera).
MovableUID recordedCamera(const SceneLoadingParts& scene, const RendererPlugin* view) {
  const MovableUID id = scene.liveHost.liveNodeOf(view);
  return dynamic_cast<const CameraEx*>(scene.tree.getObject(id)) ? id : -1;
}

}  // namespace

void SceneConversion::findNodeParent(KUtils::CharString& name, MovableUID& parent, const KUtils::KeloPlugin* plugin,
                                     LoadContext& context) {
  NodePlacement placement = kldx::findNodeParent(scene_.tree, scene_.settings.hierarchyMode, plugin, context);
  name = placement.name;
  parent = placement.parent;
}

void SceneConversion::loadCamera(const KeloPluginMap& plugins, LoadContext& context, bool primary, bool reload) {
  logDev("Loading camera.");
  PluginPtrTable physical, views, dof, settings, filmTransforms;
  plugins.getAll(physical, "CameraPhysical");
  plugins.getAll(views, "RenderView");
  plugins.getAll(dof, "SettingsCameraDof");
  plugins.getAll(settings, "SettingsCamera");
  plugins.getAll(filmTransforms, "CameraFilmTransform");
  const std::vector<CameraPluginGroup> groups = groupCameraPlugins(views, physical, dof, settings, filmTransforms);
  const size_t unnamed = unnamedCameraGroup(groups);

  CameraLoadSettings load;
  load.metersPerUnit = scene_.settings.metresPerUnit;
  load.objectTransform = context.objectTransform;
  load.output = latestOutputSettings(plugins);
  load.copy = {&scene_.timeline.animation, &context.animatedParams, &context.animation, nullptr,
               context.asset && context.asset->liveLinkHost != nullptr};

  for (size_t i = 0; i < groups.size(); ++i) {
    const CameraPluginGroup& group = groups[i];
    const bool sceneCamera = i == 0 && group.name.length() == 0;
    KUtils::CharString name;
    MovableUID parent = context.rootNode;
    if (!sceneCamera) findNodeParent(name, parent, group.namingPlugin(), context);

    MovableUID id = reload && i == unnamed ? scene_.originalCameraId : -1;
    // A live link's host changed its views: each finds the camera made of it.
    if (id < 0 && reload) id = recordedCamera(scene_, group.view);
    if (id < 0) {
      if (!primary && sceneCamera) continue;
      if (primary && i == 0 && scene_.originalCameraId < 0) {
        id = addCamera(scene_, kOriginalCameraName, parent, context.upDirectionFlag, cameraSource(group));
        scene_.originalCameraId = id;
        scene_.activeCameraId = id;
      } else {
        id = addCamera(scene_, sceneCamera ? nullptr : name.ptr(), parent, context.upDirectionFlag, cameraSource(group));
        // Recorded for the host's later changes of the view: a batch's
        // camera at once (the batch holds the records' lock), a load's with
        // the load's nodes.
        if (id >= 0 && group.view && isLiveLinkConversion(scene_.records, context)) {
          if (LiveLinkRecords* records = reload ? scene_.liveHost.changeRecords() : nullptr) {
            records->recordConvertedNode(group.view, -1, id);
          } else if (!reload) {
            context.pluginNodes[group.view] = id;
          }
        }
      }
    }
    auto* camera = dynamic_cast<CameraEx*>(scene_.tree.getObject(id));
    if (!camera) continue;
    camera->loadedFromScene = true;

    // A further camera starts from the settings of the scene's first one;
    // the camera list finds them in either tree mode (a tree keyed by id
    // has no node table to walk).
    const std::vector<CameraEx*> cameras = scene_.cameras.listedCameras();
    if (cameras.size() > 1 && cameras.front() != camera) camera->copyFrom(*cameras.front());
    camera->metersScale = scene_.settings.metresPerUnit;
    camera->upAxisZ = context.upDirectionFlag ? 0 : 1;
    camera->changed = true;

    if (primary && i == 0 && context.postProcessing && loadAutoExposure(group.settings, *context.postProcessing)) {
      context.cameraExposure = true;
    }
    // The sequences animating the camera's properties go with the camera:
    // a reload binds them anew, and deleting the camera releases them.
    scene_.timeline.animation.releaseList(camera->animationSequences());
    load.copy.bindings = &camera->animationSequences();
    if (loadCameraGroup(*camera, group, load)) {
      if (reload) {
        fitOrthographicToBounds(*camera, scene_.records.bounds, scene_.settings.metresPerUnit);
      } else {
        context.camerasToFit.push_back(id);
      }
    }
    const bool undefined = context.usdStage && (!group.view || !paramNamed(group.view, "transform"));
    if (!usableView(*camera) || undefined) {
      if (!undefined) logWarning("Camera '%s' has no usable view: it frames the scene instead", textOf(camera->name));
      if (reload) {
        frameDefaultView(*camera, scene_.records.bounds, !context.upDirectionFlag);
      } else {
        context.camerasToFrame.push_back(id);
      }
    }
  }
  // A file without cameras is seen from the default view.
  if (primary && !reload && context.usdStage && groups.empty() && scene_.originalCameraId < 0) {
    const MovableUID id = addCamera(scene_, kOriginalCameraName, context.rootNode, context.upDirectionFlag);
    if (auto* camera = dynamic_cast<CameraEx*>(scene_.tree.getObject(id))) {
      camera->metersScale = scene_.settings.metresPerUnit;
      camera->upAxisZ = context.upDirectionFlag ? 0 : 1;
      scene_.originalCameraId = id;
      scene_.activeCameraId = id;
      context.camerasToFrame.push_back(id);
    }
  }
  scene_.cameras.syncRenderCamera();
  if (scene_.activeCameraId >= 0) scene_.renderCam->changed = true;
}

}  // namespace kldx
