#pragma once
// What the application shell asks of the renderer about the loaded scene
// beyond its frames: framing, suns, selection and the manipulator, edit
// surfaces, materials and thumbnails, load figures, appends and replays,
// camera tracking, the live-link host and review sessions, picking, the
// navigation display and frame downloads. ViewportRendering extends it;
// every query has a default for renderers without a render core.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/tracking/camera_tracking_readouts.h"
#include "app/config/config_replay_objects.h"
#include "app/config/config_save_scene.h"
#include "app/imports/scene_append.h"
#include "app/config/scene_change_replay.h"
#include "app/editing/scene_edit_surfaces.h"
#include "gui/browsers/material_browsing.h"
#include "kldx/livelink/dalmo/dalmo_session_request.h"
#include "kldx/hub/frames/frame_points_of_interest.h"
#include "kutils/storage/table.h"
#include "kutils/maths/vector.h"

namespace kldx {
class LiveLinkHost;
class PropertyList;
}  // namespace kldx

class ViewportSceneQueries {
 public:
  virtual ~ViewportSceneQueries() = default;

  // Where the render camera is and how it renders.
  struct CameraPose {
    KUtils::Transform transform{KUtils::Matrix::identity(), {}};
    float rollDegrees = 0.0f;
    int cameraType = 0;
    bool zUp = true;  // the camera's up axis: Z, else Y
  };

  // What frame view frames: the selection's bounding box, else the
  // scene's, as its centre and half its diagonal; none when both are
  // empty. None by default.
  struct FrameBox {
    KUtils::Vector centre;
    float radius = 0.0f;
  };
  virtual std::optional<FrameBox> frameBox() const { return std::nullopt; }
  // The camera transform that frames a sphere about `centre`, and the
  // orthographic width that does; none without a camera.
  struct FramedView {
    KUtils::Transform transform{KUtils::Matrix::identity(), {}};
    float orthoWidth = 0.0f;
  };
  virtual std::optional<FramedView> framedView(const KUtils::Vector& /*centre*/, float /*radius*/) const {
    return std::nullopt;
  }

  // A sun's date and time (a light object's "date" and "time"); none for
  // an object that is no light. Setting them moves a geolocated sun.
  struct SunDateTime {
    int day = 1, month = 1, year = 2000;
    int hour = 0, minute = 0, second = 0;
  };
  virtual std::optional<SunDateTime> sunDateTime(int32_t /*objectId*/) const { return std::nullopt; }
  virtual void setSunDateTime(int32_t /*objectId*/, const SunDateTime& /*when*/) {}

  // One mouse event for the scene's manipulator at render pixel (x, y):
  // hover, click and marquee selection in `selectionMode` (0 no change, 1
  // replace, 2 toggle, 3 add, 4 remove) and handle drags. The ids that
  // left and entered the selection, and whether the event ended a
  // manipulation that moved the selection; none by default.
  struct SelectionChange {
    std::vector<int32_t> removed;
    std::vector<int32_t> added;
    bool manipulated = false;
    // The manipulator's hover or an unfinished drag changed what the
    // readout shows; `handle` is the handle hovered or dragged.
    bool readoutChanged = false;
    int handle = 0;
    // In placement mode: the surface transform under the cursor, which
    // neither selects nor moves anything.
    std::optional<KUtils::Transform> placement;
  };
  virtual SelectionChange updateViewportSelection(int /*x*/, int /*y*/, bool /*buttonDown*/, int /*selectionMode*/) {
    return {};
  }
  // The edit surfaces of the loaded scene with the application's hooks;
  // null while the scene answers no edits (and by default).
  virtual std::unique_ptr<SceneEditSurfaces> makeEditSurfaces(SceneEditHooks /*hooks*/) { return nullptr; }
  // The loaded scene as a configuration save reads it; null while there is
  // no such scene (and by default).
  virtual std::unique_ptr<ConfigSaveScene> makeConfigSaveScene() { return nullptr; }
  // The loaded scene's materials as the material browser lists them; none
  // by default.
  virtual std::vector<ListedMaterial> sceneMaterials() { return {}; }
  // The material on the thumbnail scene's targets, rendered on a second
  // core of the hub; a null image by default and when none was made.
  virtual QImage renderMaterialThumbnail(kldx::Material* /*material*/, const ThumbnailRequestSettings& /*request*/) {
    return {};
  }
  // The revision of the material's look and the count of all look changes
  // (see MaterialBrowsing); 0 by default.
  virtual uint32_t materialRevision(const kldx::Material* /*material*/) { return 0; }
  virtual uint64_t materialLookChanges() { return 0; }
  // Frees the materials of the scene with these ids, which nothing uses.
  virtual void deleteMaterials(const std::vector<int32_t>& /*ids*/) {}
  // The thumbnail core's preview scene from now on (empty: the default).
  virtual ThumbnailSceneLoad loadThumbnailScene(const QString& /*path*/) { return ThumbnailSceneLoad::DefaultFailed; }
  // The thumbnail core's preview meshes, cameras, options and lights; empty
  // without a thumbnail core.
  virtual ThumbnailPreviewScene thumbnailPreviewScene() { return {}; }
  // The viewport core's renderer options; null by default.
  virtual kldx::PropertyList* viewportRendererOptions() { return nullptr; }
  virtual void showThumbnailPreviewMesh(int32_t /*node*/) {}
  virtual void setThumbnailPreviewCamera(int32_t /*node*/) {}
  // Switches the render camera between Z up and Y up, and the suns' up
  // vectors with it; true when Y is up afterwards. By default the axis of a
  // renderer without a camera.
  virtual bool flipUpAxis() { return yUp = !yUp; }

  // What the renderer reports of the current scene: its total load time
  // and the GPU memory in use. Zero by default, for renderers without a
  // render core.
  struct SceneFigures {
    float loadSeconds = 0.0f;
    int64_t memoryBytes = 0;
    // What the scene file says of the program that wrote it.
    QString hostName;
    QString hostVersion;
    std::array<int32_t, 3> rendererVersion{};
    std::array<int32_t, 3> exporterVersion{};
    bool gpuEngine = false;
    // The loaded scene's contents.
    bool animated = false;
    int32_t lights = 0;
    bool withPivots = false;
    // The load's phases that the scene times, in seconds.
    float parseSeconds = 0.0f;
    float animationSeconds = 0.0f;
    float geometryWaitSeconds = 0.0f;
    float textureWaitSeconds = 0.0f;
    float geometryCopySeconds = 0.0f;
    float blasBuildSeconds = 0.0f;
    float tlasBuildSeconds = 0.0f;
    float textureLoadSeconds = 0.0f;
    // Metres per scene unit and the colour space of its colours (0 CIE,
    // 1 Linear-sRGB, 2 ACEScg).
    float metersScale = 0.01f;
    int rgbColorSpace = 1;
  };
  virtual SceneFigures sceneFigures() const { return {}; }
  // Loads a file into the current scene, taking the parts of `partsMask`
  // (AppendPart bits); false when it cannot be loaded. `info` gets what the
  // renderer reports of the appended file. By default nothing appends.
  virtual bool appendToScene(const QString&, int32_t, const AppendLoadOptions&, AppendLoadInfo&) { return false; }
  // Loads an asset-library package's scene text into the current scene;
  // false, with the reason logged, when it cannot be loaded. Nothing by
  // default.
  virtual bool appendAssetToScene(const AssetAppendRequest&, AppendLoadInfo&) { return false; }
  // Finishes the appends that deferred their finish; false when that
  // failed. Nothing to finish by default.
  virtual bool finishAppends() { return true; }
  // The scene as replayed configuration changes see it; none by default.
  virtual std::unique_ptr<SceneChangeReplaying> sceneChanges() { return nullptr; }
  // The scene as a replayed configuration makes its program-made objects
  // again, their properties those `properties` lists; none by default.
  virtual std::unique_ptr<ReplayedObjectMaking> makeReplayedObjects(const kldx::ScenePropertyObjects& /*properties*/) {
    return nullptr;
  }

  // Camera tracking through the render core's tracker plug-ins. A load
  // stops a running tracker and loads the plug-ins afresh; `records` gets
  // every record the started tracker accepts, on the tracker's thread. A
  // failure gives its message and the place it was raised; by default
  // there are no tracker plug-ins.
  struct TrackingError {
    QString message;
    QString where;
  };
  using TrackingRecords = std::function<void(const TrackingRecordValues&)>;
  virtual std::optional<TrackingError> loadCameraTracking(TrackingRecords /*records*/) {
    return TrackingError{QStringLiteral("This renderer has no camera tracking"), QString()};
  }
  virtual std::optional<TrackingError> startCameraTracking(const std::string& /*cameraId*/, uint64_t /*pluginId*/,
                                                          int /*port*/) {
    return TrackingError{QStringLiteral("This renderer has no camera tracking"), QString()};
  }
  // The render camera leaves its tracked state.
  virtual std::optional<TrackingError> stopCameraTracking() { return std::nullopt; }
  // The loaded tracker plug-ins, in the loader's order: display name and
  // type id. None by default.
  virtual std::vector<std::pair<QString, uint64_t>> cameraTrackers() const { return {}; }
  // The tracking's calibration: the offsets of the tracked camera and of
  // the tracking origin (pan, tilt and roll in degrees, a position in the
  // tracking's units), whether the tracked field of view replaces the
  // camera's, and the camera whose records are accepted. Nothing by
  // default.
  struct TrackingOffset {
    float pan = 0.0f;
    float tilt = 0.0f;
    float roll = 0.0f;
    KUtils::Vector position;
  };
  virtual void setTrackingOffsets(const TrackingOffset& /*camera*/, const TrackingOffset& /*origin*/) {}
  virtual void setTrackedFovUsed(bool /*used*/) {}
  virtual void setTrackingCameraId(const std::string& /*cameraId*/) {}
  // What an append asks of the scene for the root it made: the scene's
  // cameras in its camera list's order (object id and node name), the
  // render camera's up axis, an object's world transform and pivot, a move
  // of an object in world space about its pivot, and the selection made of
  // one object. No objects by default.
  virtual std::vector<std::pair<int32_t, QString>> sceneCameras() const { return {}; }
  // The scene camera made of the scene file's plug-in `name` (the scene's
  // own camera takes a name of the program's); -1 when none.
  virtual int32_t sceneCameraOfPlugin(const QString& /*name*/) const { return -1; }
  virtual bool upAxisIsZ() const { return !yUp; }
  virtual KUtils::Transform objectTransform(int32_t) const { return {KUtils::Matrix::identity(), {}}; }
  virtual KUtils::Vector objectPivot(int32_t) const { return {}; }
  virtual void transformObject(int32_t, const KUtils::Transform&) {}
  virtual void selectOnly(int32_t) {}

  // The live-link host of the renderer's scene, whose servers the
  // application starts and whose lock it takes; null when the renderer has
  // none (and by default).
  virtual kldx::LiveLinkHost* liveLinkHost() { return nullptr; }
  // Replaces the scene by the one the live-link host received (`linkState`
  // 2: from a live link 1 host, 3: from a live link 2 host); false when
  // nothing loads, and by default.
  virtual bool loadLiveLinkScene(int /*linkState*/) { return false; }
  // Creates (`create`) or joins a review session on the renderer's own
  // threads, reporting to `progress`, which must outlive the attempt; the
  // task's number, or -1 (the progress finished) when the renderer cannot.
  virtual int32_t startReviewSession(const kldx::DalmoCreateSessionRequest& /*request*/,
                                     kldx::SessionProgress& progress, bool /*create*/) {
    progress.finish();
    return -1;
  }
  // The loaded scene came from a live-link host (false by default).
  virtual bool sceneFromLiveLink() const { return false; }
  // The host application kind the loaded scene names (0: none, and by
  // default).
  virtual int sceneHostKind() const { return 0; }
  // The properties of the environment's sun; null without one (and by
  // default).
  virtual kldx::PropertyList* sunProperties() { return nullptr; }
  // The review session's points of interest: a point of an accepted type
  // is added; the first point of an id is removed, the last point taking
  // its place, and the list is marked changed either way. Nothing before a
  // session made the list, and by default.
  virtual void addPointOfInterest(uint32_t /*id*/, uint32_t /*type*/, const KUtils::Vector& /*position*/) {}
  virtual void removePointOfInterest(uint32_t /*id*/) {}
  // The session's pin icon atlas (an encoded PNG of icons of `iconSize`
  // side by side, one per type of `types`): the first atlas makes the list
  // of points of interest and takes the types. False when it was not
  // taken, and by default.
  virtual bool setDalmoPinAtlas(const QByteArray& /*png*/, QSize /*iconSize*/, std::vector<int32_t>& /*types*/) {
    return false;
  }
  // The wind's noise texture, an encoded PNG; false when it was not taken,
  // and by default.
  virtual bool setWindNoiseTexture(const QByteArray& /*png*/) { return false; }
  // The wind's sway as at `seconds` of the animation.
  virtual void setWindTime(double /*seconds*/) {}
  // What lies under the view's pixel (x, y): the hit's world position and
  // its distance times the render camera's scale; none by default.
  struct SurfacePick {
    KUtils::Vector position;
    float distance = 0.0f;
  };
  virtual std::optional<SurfacePick> pickSurface(int /*x*/, int /*y*/) { return std::nullopt; }
  // The depth along the view, in scene units, of the surface under the
  // view's pixel (x, y); none where nothing is hit, and by default.
  virtual std::optional<float> pickDepth(int /*x*/, int /*y*/) { return std::nullopt; }
  // The ray through the view's pixel (x, y): its world direction and, when
  // it hits a surface, the hit and the object hit (-1 for none). By default
  // a miss along the view of a renderer without a scene.
  struct NavigationPick {
    KUtils::Vector direction;
    std::optional<KUtils::Vector> hit;
    int32_t objectId = -1;
  };
  virtual NavigationPick pickNavigationRay(int /*x*/, int /*y*/) { return {-cameraPose.transform.m.c2, {}}; }
  // The centre of the selected objects' world bounding box and whether it
  // projects inside the render camera's image; none without a selection,
  // and by default.
  struct SelectionCentre {
    KUtils::Vector centre;
    bool inView = false;
  };
  virtual std::optional<SelectionCentre> selectionCentre() const { return std::nullopt; }
  // The world bounding boxes of the scene and of the selected objects;
  // none when empty, and by default.
  struct Bounds {
    KUtils::Vector min;
    KUtils::Vector max;
  };
  virtual std::optional<Bounds> sceneBounds() const { return std::nullopt; }
  virtual std::optional<Bounds> selectionBounds() const { return std::nullopt; }
  // What the viewport shows of the navigation: its mode (-1 none, else the
  // gesture; 1 for the 3D mouse's pivot) and the pivot it turns about,
  // which a renderer with a core marks in its image.
  virtual void setNavigationDisplay(int mode, const KUtils::Vector& pivot) { navigationDisplay = {mode, pivot}; }
  int navigationDisplayMode() const { return navigationDisplay.first; }
  const KUtils::Vector& navigationDisplayPivot() const { return navigationDisplay.second; }
  // Every frame's image in `format` (1 RGBA 16-bit with colour corrections,
  // 2 RGBA8, 4 RGBA 16-bit without) goes to the live link 2 host, one
  // request a format; dropped again when the host leaves. Nothing by
  // default.
  virtual void requestLiveLinkFrames(int /*format*/) {}
  virtual void dropLiveLinkFrames() {}
  // Every frame's image as BGRA8 into `destination`, then `ready` with its
  // size and the review session's points of interest it showed, on the
  // download thread, for the stream server; this replaces any earlier frame
  // download. Dropping waits for a running download. Nothing by default.
  using StreamFrameReady =
      std::function<void(int32_t width, int32_t height, const kldx::FramePointsOfInterest& points)>;
  virtual void streamFrames(KUtils::Table<uint8_t>& /*destination*/, StreamFrameReady /*ready*/) {}
  virtual void dropStreamFrames() {}


 protected:
  CameraPose cameraPose;
  std::pair<int, KUtils::Vector> navigationDisplay{-1, {}};
  bool yUp = false;
};
