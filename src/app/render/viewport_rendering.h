#pragma once
// What the application shell asks of the renderer for its scenes and frames:
// load a scene, render one sample at a time into the viewport's output and
// hand over the final image. The render core serves it; where no renderer
// is built in, AbsentRenderer answers that nothing can be rendered.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anim/camera_transition.h"
#include "app/tracking/camera_tracking_readouts.h"
#include "app/config/config_replay_objects.h"
#include "app/config/config_save_scene.h"
#include "app/render/render_settings.h"
#include "app/imports/scene_append.h"
#include "app/config/scene_change_replay.h"
#include "app/editing/scene_edit_surfaces.h"
#include "app/scene/scene_stats_showing.h"
#include "gui/browsers/material_browsing.h"
#include "kldx/device/app_renderer.h"
#include "kldx/dalmo_session_request.h"
#include "kldx/device/frame_rendering.h"
#include "kldx/hub/core_settings.h"
#include "kldx/hub/frame_points_of_interest.h"
#include "kldx/hub/image_saving.h"
#include "kldx/hub/grid_overlay_block.h"
#include "kldx/post/camera_settings_cache.h"
#include "kldx/scene/cloud_resources.h"
#include "kutils/table.h"
#include "kutils/vector.h"

namespace kldx {
class LiveLinkHost;
class OpenXRSession;
class PropertyList;
struct OpenXRFunctions;
}  // namespace kldx

struct GizmoReadoutRecord;

class ViewportRendering {
 public:
  // Results of renderFrame.
  enum FrameResult : int { Rendered = 0, Complete = 1, CompleteOverlay = 2, Failed = 3, NoScene = 4 };

  // Progress of long operations (scene loading): a text, the steps done
  // and their total.
  using ProgressHandler = std::function<void(const QString& text, int done, int total)>;

  virtual ~ViewportRendering() = default;

  virtual void setProgressHandler(ProgressHandler handler) = 0;
  // Called from within a frame when the render camera was moved by the
  // scene's animation or changed by a live-link host, with the core's flag
  // (always set). Nothing by default.
  virtual void setCameraSyncHandler(std::function<void(bool fromLiveLink)> /*handler*/) {}
  // Whether the user is interacting with the viewport; the scene postpones
  // its slow procedural updates (those of at least `slowUpdateMs`) while
  // this holds. Nothing by default.
  virtual void setInteractionQuery(std::function<bool()> /*query*/, int /*slowUpdateMs*/) {}
  // The displaced and subdivided geometry tessellated again for the render
  // camera's view. Nothing by default.
  virtual void updateTessellationForView() {}

  // Replaces the scene by the file's; false when it cannot be loaded.
  virtual bool loadScene(const QString& path) = 0;
  // Render resolution in pixels.
  virtual void setResolution(QSize size) = 0;
  // The output and internal sizes, denoiser, render elements and the
  // offline switches at once; false when the devices cannot make the
  // outputs (not enough memory). Offline frames show the beauty, their
  // outputs hold the elements. By default the output size through
  // setResolution, for renderers without a render core.
  virtual bool applyOutputSettings(const kldx::OutputSettings& settings);
  // The internal resolution the last output settings gave, smaller than
  // the output while upscaling.
  virtual QSize internalRenderSize() const { return {appliedOutputs.renderWidth, appliedOutputs.renderHeight}; }
  // The scene's camera list changed since the last call (a load, the live
  // link, an append); false by default.
  virtual bool takeSceneCamerasChanged() { return false; }
  // The panoramic field of view (degrees) and the stereo settings offline
  // frames render with; ignored by renderers without a camera.
  virtual void setSnapshotCamera(float /*fovX*/, float /*fovY*/, float /*eyeDistanceMm*/, bool /*rotationFocus*/,
                                 bool /*topBottom*/) {}
  // Renders (and presents) one sample; with a `sampleThreshold` above 0,
  // nothing more once that many samples have accumulated.
  virtual int renderFrame(int sampleThreshold) = 0;
  // Whether the scene failed for memory: its allocations failed and it was
  // freed. Only then may reloading without safe allocations help; a scene
  // that did not load, say, is no reason to ask.
  virtual bool failedForMemory() const { return false; }
  // The render core as the presentation renderer's frame source, which
  // draws each frame into the swap chain's back buffer; none for renderers
  // without a core (they render through renderFrame alone).
  virtual FrameRendering* frameSource() const { return nullptr; }
  // The next frame has the application's overlay drawn over it: a renderer
  // that stops at the sample limit draws its finished image again for it.
  // Nothing by default.
  virtual void requestOverlayRedraw() {}
  // Samples accumulated since the last reset.
  virtual int samplesRendered() const = 0;
  // The statistics of the running render; by default only the samples
  // rendered, for renderers without a render core.
  virtual kldx::RenderStats renderStats() const;
  // The final image as a BMP file in memory; empty when there is none yet.
  // By default the final image encoded, for renderers without a render core.
  virtual std::vector<uint8_t> frameBitmap();
  // The scene's geometry counts; zero when the scene reports none (and by
  // default).
  virtual SceneGeometryStats geometryStats() const { return {}; }
  // The scene cameras the scene itself moved since the last call: camera
  // object id to its view transform (three rows of four) and roll. The
  // renderer starts a new, empty record. None by default.
  using ChangedCameras = std::unordered_map<int32_t, std::array<float, 13>>;
  virtual ChangedCameras takeChangedCameras() { return {}; }
  // Rendering goes on after a pause: the render core notes the samples
  // accumulated so far and restarts its resume timer. Nothing by default.
  virtual void markResumed() {}
  virtual void resetAccumulation() = 0;
  // The tone-mapped final image at the render resolution; null when there
  // is none.
  virtual QImage finalImage(bool alpha) = 0;
  // Writes the current output to `path` in the format its extension names;
  // with `async` the write may end later. By default the final image
  // through Qt's writers, for renderers without a render core.
  virtual bool saveImage(const QString& path, const kldx::SaveImageOptions& options, bool async);
  // Sets a renderer option by its exact name; false for an unknown name.
  virtual bool setRendererOption(const QByteArray& name, const QVariant& value) = 0;
  // A switch (1 on, 0 off) or number option's value by its exact name; none
  // for an unknown name, another kind of option, and by default.
  virtual std::optional<double> rendererNumber(const QByteArray&) const { return std::nullopt; }
  // The scene animation's first and last frame; none without animation.
  virtual std::optional<std::pair<int, int>> animationFrameRange() const = 0;
  // The scene animation's start and end in seconds; none without animation
  // (and by default).
  virtual std::optional<std::pair<double, double>> animationTimeRange() const { return std::nullopt; }
  // Plays the scene's own animation at `seconds` for the parts `useFlags`
  // chooses (SceneAnimation's bits; 1 the camera alone). Nothing by
  // default.
  virtual void setAnimationTime(double /*seconds*/, uint32_t /*useFlags*/) {}
  // The scene animation's frames a second; 0 without animation (and by
  // default).
  virtual double animationFrameRate() const { return 0.0; }
  // The frame rate of the sequence being rendered, which the post-processing
  // adapts over; 0 outside a sequence.
  virtual void setSequenceFrameRate(float) {}
  // Which denoisers the devices run; none by default.
  virtual DenoiserAvailability denoiserAvailability() const { return {}; }
  // Every adapter the device choice looked at, with the ones in use
  // marked; empty by default.
  virtual AppRenderer::DeviceInfoTable deviceList() const { return {}; }
  // The installed driver versions of the first NVIDIA and the first AMD
  // device; empty texts when there is none or it was not detected.
  struct DriverVersions {
    QString nvidia;
    QString amd;
  };
  virtual DriverVersions driverVersions() const { return {}; }
  // The display takes high-dynamic-range images.
  virtual bool hdrDisplayAvailable() const { return false; }
  // Switches the render core's output between 16-bit float (HDR) and 8-bit
  // images.
  virtual void setHdrOutput(bool) {}
  // Saves every debug texture as an image file of its own in the working
  // folder, then draws the frame into `target` again; nothing by default.
  virtual void dumpDebugChannels(ID3D12Resource* /*target*/) {}
  // Switches the denoiser (the choice values of AppProps denoiserChoice)
  // with the upscale factor; false when the devices cannot run it.
  virtual bool setDenoiserType(int, float) { return false; }
  // The cached view settings (camera, walk navigation, manipulator),
  // refreshed from the render camera; the record stays valid until
  // restoreCameraSettings writes it back. By default a record that only
  // keeps what was written, for renderers without a camera.
  virtual kldx::CameraSettingsCache& storeCameraSettings() { return viewSettings; }
  virtual void restoreCameraSettings() {}

  // Where the render camera is and how it renders.
  struct CameraPose {
    KUtils::Transform transform{KUtils::Matrix::identity(), {}};
    float rollDegrees = 0.0f;
    int cameraType = 0;
    bool zUp = true;  // the camera's up axis: Z, else Y
  };
  // By default the pose last set, for renderers without a camera.
  virtual CameraPose renderCameraPose() const { return cameraPose; }
  // The grid overlay's settings before each frame; ignored by renderers
  // without an overlay.
  virtual void setGridOverlay(const kldx::GridOverlayBlock&) {}
  // Whether the gizmo layer draws the scene's cameras; ignored by renderers
  // without gizmos.
  virtual void setCameraGizmos(bool /*shown*/) {}
  // Whether the gizmo layer draws the scene's lights; ignored by renderers
  // without gizmos.
  virtual void setLightGizmos(bool /*shown*/) {}
  // The manipulator readout's font atlas, once at start; ignored by
  // renderers without gizmos.
  virtual void setGizmoFontAtlas(const QImage&) {}
  // The sky's cloud and atmosphere resources, once at start; ignored by
  // renderers without a scene.
  virtual void loadCloudResources(const kldx::CloudResourceBlock&) {}
  // What the manipulator readout shows from the next frame; ignored by
  // renderers without gizmos.
  virtual void setGizmoReadout(const GizmoReadoutRecord&) {}

  // The walk navigation's held keys: movement bits (1 right, 2 left, 4
  // forward, 8 backward, 0x10 up, 0x20 down, 0x40 faster, 0x80 ignore
  // collisions) and pan bits (1 right, 2 left, 4 up, 8 down), set while
  // pressed; the renderer moves the camera from them every frame. Nothing
  // by default.
  virtual void setCameraMotionKeys(uint32_t /*bits*/, bool /*pressed*/) {}
  virtual void setCameraPanKey(uint32_t /*bit*/, bool /*pressed*/) {}
  virtual void clearCameraMotionKeys() {}
  // The manipulator's placement drag and surface alignment.
  virtual void setManipulatorModifiers(bool /*placementDrag*/, bool /*alignToSurface*/) {}
  // The mouse navigation's camera moves, each restarting accumulation:
  // an orbit by (yaw, pitch) degrees about `pivot`; a pan by (dx, dy) of
  // the view (`aspect` its width over height) keeping the pivot's depth; a
  // zoom by `factor` towards `target` (none: along the view); a turn in
  // place by (yaw, pitch) degrees; a roll to `degrees` (the camera's
  // cumulative roll). Nothing by default.
  virtual void orbitCamera(float /*yaw*/, float /*pitch*/, const KUtils::Vector& /*pivot*/) {}
  virtual void panCamera(float /*dx*/, float /*dy*/, float /*aspect*/, const KUtils::Vector& /*pivot*/) {}
  virtual void zoomCamera(float /*factor*/, const std::optional<KUtils::Vector>& /*target*/) {}
  virtual void turnCamera(float /*yaw*/, float /*pitch*/) {}
  // Moves the camera to `position`, its orientation kept.
  virtual void setCameraPosition(const KUtils::Vector& /*position*/) {}
  // Puts the camera at `transform` with the cumulative roll `rollDegrees`.
  // By default the pose of a renderer without a camera.
  virtual void placeCamera(const KUtils::Transform& transform, float rollDegrees) {
    cameraPose.transform = transform;
    cameraPose.rollDegrees = rollDegrees;
  }
  // By default the roll of a renderer without a camera.
  virtual void setCameraRoll(float degrees) { cameraPose.rollDegrees = degrees; }
  // The angle within which the render camera's roll snaps back to level.
  virtual void setCameraRollSnapAngle(float /*degrees*/) {}
  // The scene camera object the render camera follows (-1: none), and
  // following another; by default the choice of a renderer without scene
  // cameras.
  virtual int32_t activeSceneCamera() const { return followedSceneCamera; }
  virtual void setActiveSceneCamera(int32_t objectId) { followedSceneCamera = objectId; }
  // A scene camera's own base resolution, none when it renders at the
  // render resolution (or is no camera), and giving it one; no camera has
  // one by default.
  virtual std::optional<QSize> sceneCameraResolution(int32_t /*objectId*/) const { return std::nullopt; }
  virtual void setSceneCameraResolution(int32_t /*objectId*/, QSize /*size*/) {}
  // What a camera slot writes into a scene camera object: its base
  // resolution, the roll and place of its first view, its settings, camera
  // type and tied-object flag. False when the object is no camera (and by
  // default).
  struct SceneCameraValues {
    QSize resolution;
    // The pose of the slot's first key and its roll; none for a slot
    // without keys, which leaves the camera where it is.
    float rollDegrees = 0.0f;
    std::optional<KUtils::Transform> transform;
    CameraSettings settings;
    int cameraType = 0;
    uint8_t tiedObject = 0;
  };
  virtual bool writeSceneCamera(int32_t /*objectId*/, const SceneCameraValues& /*values*/) { return false; }
  // A new camera object named `name` at the top of the scene's hierarchy;
  // its id, or -1 when none is made (and by default).
  virtual int32_t createSceneCamera(const QString& /*name*/) { return -1; }
  // The camera the scene file itself brought; -1 for none (and by default).
  virtual int32_t originalSceneCamera() const { return -1; }
  // The render camera's transform with the view levelled: no roll, no
  // pitch, the position kept; none without a camera (and by default).
  virtual std::optional<KUtils::Transform> levelledCameraTransform() const { return std::nullopt; }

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

  // The headset: a session on the first device's direct queue over the
  // render core, through the OpenXR functions `xr` (none without a core,
  // and by default); the scene's dispatch splitting (0 off, else the extra
  // level plus one; Intel devices refuse it); the render camera's type and
  // its eye distance in scene units.
  virtual std::unique_ptr<kldx::OpenXRSession> makeHeadsetSession(const kldx::OpenXRFunctions& /*xr*/);
  virtual void setDispatchSplitting(bool /*on*/, int /*extraLevel*/) {}
  // The kind of scene test run (2 a suite, 1 a folder, 0 none), which
  // switches the scene's dispatch splitting off.
  virtual void setSceneTestRun(int /*kind*/) {}
  virtual void setCameraType(int /*type*/) {}
  virtual void setStereoEyeDistance(float /*sceneUnits*/) {}
  // Resource creation checks each adapter's memory budget first; the
  // temporal OptiX denoiser's legacy or new model. Nothing by default.
  virtual void setSafeAllocations(bool /*on*/) {}
  // The headset's depth reprojection: a change makes the outputs again at
  // the same size, with or without the depth it needs.
  virtual void setDepthReprojection(bool on) { setRendererOption("xr_depth_reprojection", on); }
  virtual void setOptixDenoiserLegacy(bool /*legacy*/) {}

 protected:
  kldx::CameraSettingsCache viewSettings;
  kldx::OutputSettings appliedOutputs;
  CameraPose cameraPose;
  std::pair<int, KUtils::Vector> navigationDisplay{-1, {}};
  bool yUp = false;
  int32_t followedSceneCamera = -1;
};

// The renderer of a build without a render hub: every load fails with one
// log line, nothing renders.
class AbsentRenderer final : public ViewportRendering {
 public:
  void setProgressHandler(ProgressHandler) override {}
  bool loadScene(const QString& path) override;
  void setResolution(QSize) override {}
  int renderFrame(int) override { return NoScene; }
  int samplesRendered() const override { return 0; }
  void resetAccumulation() override {}
  QImage finalImage(bool) override { return {}; }
  bool setRendererOption(const QByteArray&, const QVariant&) override { return false; }
  std::optional<std::pair<int, int>> animationFrameRange() const override { return std::nullopt; }
};
