#pragma once
// What loading asks of the scene's own operations and of the areas that
// stand above it, each through a role the scene hands it when it is made.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "assets/transfer_assets_callback.h"
#include "kldx/convert/nodes/user_attributes.h"
#include "kldx/movable_uid.h"
#include "kutils/errors/error_code.h"

class Plugin;
namespace KUtils {
class KeloPlugin;
struct Vector;
}  // namespace KUtils

namespace kldx {

class CameraEx;
class KeloPluginMap;
class LiveLinkRecords;
class MovableObject;
struct LoadContext;
struct LoadedAsset;

// The records of the files the scene loaded, by path and by id.
class LoadedAssetRegistry {
 public:
  // The record of `path`, made and entered on first use.
  virtual std::shared_ptr<LoadedAsset> getLoadedAsset(const char* path) = 0;
  // Takes the record out of the tables; its resolver is kept.
  virtual void retireAsset(const std::shared_ptr<LoadedAsset>& asset) = 0;
  // A new live-link record in place of the last one, which is retired.
  virtual void createLiveLinkAsset() = 0;
  // The supplier of missing assets while a live link 2 session is active,
  // else null.
  virtual KUtils::TransferAssetsCallback* activeAssetSupplier() = 0;

 protected:
  ~LoadedAssetRegistry() = default;
};

// The scene's cameras: made on tree nodes, entered in the camera list, and
// the active one the render camera follows.
class CameraRegistration {
 public:
  virtual CameraEx* createCamera(const char* name) = 0;
  virtual void registerCamera(CameraEx* camera) = 0;
  virtual void setActiveCamera(MovableUID id) = 0;
  virtual void syncRenderCamera() = 0;
  // The cameras connected to the scene graph's camera list, in its order.
  virtual std::vector<CameraEx*> listedCameras() = 0;
  // Places `camera` to frame `bounds` as an imported file's first view is
  // framed.
  virtual void frameView(CameraEx& camera, const BoundingBox& bounds) = 0;

 protected:
  ~CameraRegistration() = default;
};

// The scene's own steps around a load.
class SceneLoadSteps {
 public:
  // Back to a usable scene with nothing loaded; `progress` may be empty.
  virtual void clearForLoad(const std::function<void(const char*, int, int)>& progress) = 0;
  // A failed step left the scene broken.
  virtual bool usable() const = 0;
  virtual void markBroken() = 0;
  virtual void setupEmptyScene() = 0;
  virtual void createMainTopLevel() = 0;
  virtual uint32_t setAnimationTime(double time, uint32_t mask) = 0;
  virtual bool upAxisZ() const = 0;
  // The strings the node conversion reads user attributes with.
  virtual UserAttributeStrings userAttributeStrings() = 0;
  // Walking navigation checks the new content again.
  virtual void recheckNavigation() = 0;
  // The interchange-format importer: a whole file into the load, or the
  // materials of one by their ids.
  virtual KUtils::ErrorCode importInterchangeFile(const char* path, LoadContext& context) = 0;
  virtual std::vector<int32_t> importInterchangeMaterials(const char* path, LoadContext& context) = 0;

 protected:
  ~SceneLoadSteps() = default;
};

// Instances whose geometry changes with time (the timed content).
class AnimatedGeometryRegistry {
 public:
  // The instance reads its geometry from the load's file at each new time.
  virtual void recordAnimatedGeometry(const LoadContext& context, int32_t instance,
                                      const KUtils::KeloPlugin* plugin) = 0;
  // The instance takes the frame of the mesh file `path` at each new time.
  virtual void followMeshFile(int32_t instance, const char* path, int32_t playback, int32_t mainMapChannel) = 0;
  virtual bool readsAnimatedGeometryOf(int32_t assetId) const = 0;

 protected:
  ~AnimatedGeometryRegistry() = default;
};

// The environment's dome lights and fog from a load's plug-ins.
class EnvironmentLoading {
 public:
  virtual void loadDomeLights(const KeloPluginMap& plugins, LoadContext& context, const KUtils::Vector& up,
                              bool force) = 0;
  virtual void loadEnvironmentFog(const KeloPluginMap& plugins, LoadContext& context, bool force) = 0;
  virtual bool readsFogGizmosOf(int32_t assetId) const = 0;

 protected:
  ~EnvironmentLoading() = default;
};

// The removal of objects and of the tree's content.
class ObjectRemoval {
 public:
  virtual void deleteObject(MovableObject* object) = 0;
  virtual void releaseTreeContent(bool emptyTopLevel) = 0;

 protected:
  ~ObjectRemoval() = default;
};

// The live host a live link's changes come from, while they are applied.
class LiveHostView {
 public:
  // The frame the host stands at (0 before it names one); none without a
  // live link.
  virtual std::optional<double> liveHostFrame() const = 0;
  // Where the conversions of the changes being applied are recorded; null
  // outside them.
  virtual LiveLinkRecords* changeRecords() = 0;
  // The tree node the scene made of a node plug-in (-1: none, or outside
  // the changes).
  virtual int32_t liveNodeOf(const Plugin* node) const = 0;

 protected:
  ~LiveHostView() = default;
};

}  // namespace kldx
