#pragma once
// What the main window calls of the application that owns it, and the
// message boxes and file dialogs it asks through (plain Qt ones unless a
// test scripts them).

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

#include <QSize>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/panels/lights/light_lister.h"
#include "gui/panels/camera/navigation_controls.h"
#include "gui/panels/lights/placement_panels.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/browsers/scene_states_panel.h"
#include "gui/commands/shortcut_bindings.h"
#include "gui/transform_panel.h"
#include "undo/action.h"

namespace kldx {
class MovableObject;
class PropertyList;
struct DalmoCreateSessionRequest;
class SessionProgress;
}  // namespace kldx

class AnimationEditing;
class AnimationPlayback;
class AssetLibraryService;
class CameraListerHost;
class ObjectListPicking;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class LogViewing;
class MaterialBrowsing;
class SceneProps;
class RenderSetupServices;

// The program's version and build stamps as the About box shows them.
struct ProgramVersion {
  int major = 0, minor = 0, patch = 0;
  int build = 0;
  QString buildDate;  // "Oct.30.2024"
};

// The headset of a running OpenXR session: the runtime's name for it and
// the session's state number.
struct HeadsetStatus {
  QString systemName;
  int sessionState = 0;
};

// The scene's lights reach the light lister through `SceneLightListing`,
// its objects the outliner through `SceneOutlining`, its scene states the
// scene-states panel through `SceneStateEditing`, the transform panel's
// edits the selection through `TransformFieldEditing`.
class WindowHost : public SceneLightListing,
                   public SceneOutlining,
                   public SceneStateEditing,
                   public TransformFieldEditing {
 public:
  ~WindowHost() override = default;
  // Started by the console wrapper: nothing asks a question.
  virtual bool consoleMode() const = 0;
  // The scene has edits the last save does not hold.
  virtual bool sceneModified() const = 0;
  // Writes the scene's settings file; false when it was not written.
  virtual bool saveSceneSettings() = 0;
  // The user closes the program.
  virtual void onQuit() = 0;
  virtual LogViewing& logViewing() = 0;
  virtual SceneProps& sceneProps() = 0;
  // The current shortcut bindings, by command id.
  virtual ShortcutBindings& shortcutBindings() = 0;
  // The connected live-link host's kind and description (empty for none).
  virtual int liveLinkHostKind() const = 0;
  virtual QString liveLinkHostDescription() const = 0;

  virtual ProgramVersion programVersion() const = 0;
  // A headset session runs or a headset answers: the window then shows its
  // tool bar. None by default.
  virtual bool probeXrHeadset() { return false; }
  // The headset of the application's OpenXR session; none without one.
  virtual std::optional<HeadsetStatus> headsetStatus() const { return std::nullopt; }
  // A blend of camera settings is writing the scene's camera keys. None by
  // default.
  virtual bool blendingCameraSettings() const { return false; }
  // The folder of the program, where its changelog and agreement texts lie.
  virtual QString programFolder() const { return QCoreApplication::applicationDirPath(); }

  // Opens a scene or configuration file.
  virtual bool onFileOpen(const QString& path) = 0;
  // The current image under this name (false for an empty one), or beside
  // the scene under a generated name (false without a scene file).
  virtual bool onFileSaveImage(const QString& fileName) = 0;
  virtual bool onFileSaveImageInDir() = 0;

  // The commands below answer "nothing done" in an application that lacks
  // the part behind them.
  virtual void onFileNew() {}
  virtual void onFileOpenConfig(const QString& /*path*/, bool /*loadMainScene*/) {}
  // `path` in UTF-8; `partsFlags` may be null (import everything).
  virtual void onFileImport(const std::string& /*path*/, Qt::KeyboardModifiers /*modifiers*/,
                            bool /*dragDropImport*/, const int* /*partsFlags*/) {}
  // Drags from outside over the main window: enter accepts the event when
  // the dragged item is taken, move follows it, leave and drop end it (a
  // drop imports). Drag events are ignored by default, so nothing drops.
  virtual void onWindowDragEnter(QDragEnterEvent& /*event*/) {}
  virtual void onWindowDragMove(QDragMoveEvent& /*event*/) {}
  virtual void onWindowDragLeave() {}
  virtual void onWindowDrop(QDropEvent& /*event*/) {}
  virtual void onFileReloadScene() {}
  virtual void onFileOpenLocation() {}
  // The configuration under this name; true when written.
  virtual bool onFileSaveConfigAs(const QString& /*fileName*/) { return false; }
  // One step of the scene stack, or of the camera stack.
  virtual void onEditUndo(bool /*camera*/) {}
  virtual void onEditRedo(bool /*camera*/) {}
  // The current scene settings as the user's defaults; false when not
  // written.
  virtual bool saveDefaultSceneSettings() { return false; }
  virtual void onSelectParents() {}
  virtual void onFlipUpAxis() {}
  virtual void onFrameView() {}
  virtual void onStartLiveLinkServer() {}
  virtual void onStopLiveLinkServer() {}
  virtual void onChangeLiveLinkPort() {}
  // Hides the start screen and brings the main window forward.
  virtual void closeHomeWindow() {}
  // Shows the start screen (the main window's home button).
  virtual void showHomeWindow() {}
  // The scene came over a live link.
  virtual bool liveLinkScene() const { return false; }
  // A job switch (0-3) the connected live-link 2 host set for its session
  // (1: its lights may be edited here, 2: its objects); false for none.
  virtual bool liveLinkJobFlag(int /*index*/) const { return false; }
  // The render core offers the DLSS denoiser, and DLSS upscaling.
  virtual bool dlssDenoiserAvailable() const { return false; }
  virtual bool dlssUpscalingAvailable() const { return false; }
  // The render core holds an animated scene.
  virtual bool sceneAnimated() const { return false; }
  // The asset library's client; null when the application has none.
  virtual AssetLibraryService* assetLibrary() { return nullptr; }
  // The asset browser dock was added or moved to `area`.
  virtual void onAmbrelBrowser(Qt::DockWidgetArea /*area*/) {}
  // The review-session client's state (2 hosting, 3 joined, anything else
  // none running) and its text: the address to share or an error.
  virtual int dalmoSessionState(QString& /*text*/) const { return 0; }
  // The program is ending: what still reports asks the user nothing.
  virtual bool shuttingDown() const { return false; }
  // Starts creating (task 1: asking first to save a changed scene's
  // configuration, which then goes with the scene; other tasks except 2:
  // without asking) or joining (task 2) a review session, reporting to
  // `progress`, which outlives the attempt.
  virtual void onNewDalmoSession(const kldx::DalmoCreateSessionRequest& /*request*/,
                                 kldx::SessionProgress& /*progress*/, int /*task*/) {}
  // Cancels a session start.
  virtual void onCancelDalmoSession() {}
  // Asks, then ends the running session; true when the user ended it.
  virtual bool onDestroyDalmoSession() { return false; }

  // A saved camera of the current view, named by its number.
  virtual void addCameraOfView() {}
  // The scene's meshes tessellated again for the current view, their
  // displacement with them.
  virtual void updateTessellationForView() {}
  // Rendering runs while no pause flag is set (1 the user, 2 and 4 the
  // window's focus, 8 an offline render or its set-up).
  virtual void onPauseRender(int /*pauseFlags*/) {}
  virtual int currentPauseFlags() const { return 0; }
  // The offline render's progress window ended the job: discarding the
  // image, or saving it as far as it got.
  virtual void onFileAbortSnapshot() {}
  virtual void onFileAbortSnapshotAndSave() {}
  // A capture device can record sound with the video.
  virtual bool audioCaptureAvailable() { return false; }
  // Starts recording the camera path, or ends it and keeps the path.
  virtual void onRecordWalkthrough(bool /*record*/) {}
  // Viewport video capture into `fileName`, or a generated name.
  virtual void startEncoding(bool /*useEngineResolution*/, const QString& /*fileName*/, bool /*generateName*/) {}
  virtual void endEncoding() {}
  // The file a viewport video capture is being written to; empty while
  // none records.
  virtual QString videoCaptureFile() const { return {}; }
  // The render resolution the window starts with; the size the render core
  // renders at and the width of its output.
  virtual QSize viewportRenderResolution() const { return {}; }
  virtual QSize internalRenderSize() const { return {}; }
  virtual int outputRenderWidth() const { return 0; }
  // Records an applied widget change on the scene history, merged into the
  // step on top when that takes it.
  virtual void addUndoAction(std::unique_ptr<Action> /*action*/) {}
  // The main animation and the forced render size the animation bar edits;
  // null: the window has no animation bar.
  virtual AnimationPlayback* mainAnimation() { return nullptr; }
  // What the timeline editor edits and asks for; null: the bar has no
  // editor.
  virtual AnimationEditing* animationEditing() { return nullptr; }
  // Starts placing a new object of `kind` (1: a light of the requested type).
  virtual void onObjectsNew(int /*kind*/, const NewLightRequest& /*params*/) {}
  // Changes a scene setting as an undo step of the scene (or camera)
  // history; false when nothing changed.
  virtual bool changeScenePropWithUndo(const QByteArray& /*key*/, const QVariant& /*value*/, bool /*camera*/) {
    return false;
  }
  // A field dragged with the mouse: from held to released its setting
  // changes are one undo step.
  virtual void holdSceneEdit(bool /*held*/) {}
  // The grid the viewport overlay draws; null without an overlay.
  virtual GridOverlaySettings* gridOverlaySettings() { return nullptr; }
  // The view filter's switches: whether the viewport draws the lights' and
  // the cameras' gizmos.
  virtual void onLightGizmosToggled(bool /*shown*/) {}
  virtual void onCameraGizmosToggled(bool /*shown*/) {}
  // Asks for a render resolution of the viewport, with the current offline
  // flag, render elements and denoiser.
  virtual void onResolutionChange(int /*width*/, int /*height*/) {}
  // Renders at the resolution of this filter value (0-5).
  virtual void onResolutionFilterChanged(int /*filter*/) {}
  // The render core's denoiser amount, and the render element the viewport
  // shows (0 the beauty).
  virtual double denoiserAmount() const { return 0.0; }
  virtual void setDenoiserAmount(double /*amount*/) {}
  virtual void onPreviewRenderElementChange(int /*renderElement*/) {}
  // The post-process options apply the exposure.
  virtual bool exposureApplied() const { return false; }
  // The camera is in first-person navigation.
  virtual bool firstPersonNavigation() const { return false; }
  // Starts (or ends) first-person navigation.
  virtual void onFirstPerson(bool /*checked*/) {}
  // The mouse moves the camera finely, or at its usual speed.
  virtual void setFineMouseNavigation(bool /*fine*/) {}
  // A key for the viewport's navigation and commands; true when used.
  virtual bool handleNavigationInput(const QKeyEvent& /*event*/) { return false; }
  // The render core streams textures while it renders.
  virtual bool dynamicTexturesEnabled() const { return false; }
  // Records the main animation's previz video into `fileName`, or a
  // generated name; turns dynamic textures off first.
  virtual void onStartAnimPreviz(const QString& /*fileName*/, bool /*generateFilename*/) {}
  // Starts or stops playing the main animation.
  virtual void onToggleAnimation(bool /*play*/) {}
  // What the render setup dialog asks of the application; none: the
  // window has no render setup.
  virtual RenderSetupServices* renderSetupServices() { return nullptr; }
  // The scene object whose Details panel the outliner shows; null for an
  // id without one.
  virtual kldx::MovableObject* panelObject(int32_t /*id*/) { return nullptr; }
  // The application behind the object lists' pick buttons; null: they
  // cannot pick.
  virtual ObjectListPicking* objectListPicking() { return nullptr; }
  // The object list a click (in the viewport or the outliner) goes to is
  // picking; a picked object (Ctrl: removed); whether an object may be
  // picked.
  virtual bool objectListPickingActive() const { return false; }
  virtual void pickIntoObjectList(int32_t /*id*/, bool /*remove*/) {}
  virtual bool objectListAccepts(int32_t /*id*/) { return false; }
  // A clipper's mesh list picked the mesh `id`.
  virtual void onClipperMeshSelected(int32_t /*id*/) {}
  // The saved cameras' owner behind the camera lister; null: the lister
  // shows nothing it could switch to.
  virtual CameraListerHost* cameraListerHost() { return nullptr; }
  // The scene's materials behind the material browser; null: it lists none.
  virtual MaterialBrowsing* materialBrowsing() { return nullptr; }
  // The render core's renderer and post-processing options, which the side
  // pages' rows edit; null without a core.
  virtual kldx::PropertyList* rendererOptions() { return nullptr; }
  virtual kldx::PropertyList* postProcessingOptions() { return nullptr; }
  // The devices the render core renders on.
  virtual int renderDeviceCount() const { return 1; }

 protected:
  WindowHost() = default;
  WindowHost(const WindowHost&) = default;
  WindowHost& operator=(const WindowHost&) = default;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A box with this icon and these buttons, no default button; the button
  // chosen, or NoButton when the box was closed.
  virtual QMessageBox::StandardButton show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons) = 0;
  // A button of a question that says what it does rather than Yes or No.
  struct ButtonLabel {
    QMessageBox::StandardButton button;
    QString text;
    QString objectName;  // the style sheet's name for the button
  };
  // As show, with these buttons' texts and names replaced.
  virtual QMessageBox::StandardButton showLabelled(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                   const QString& text, QMessageBox::StandardButtons buttons,
                                                   const std::vector<ButtonLabel>& /*labels*/) {
    return show(icon, parent, title, text, buttons);
  }

 protected:
  MessageBoxes() = default;
  MessageBoxes(const MessageBoxes&) = default;
  MessageBoxes& operator=(const MessageBoxes&) = default;
};

// Shows the boxes with the program's message box, text as plain text; its
// callers answer console runs themselves.
class PlainMessageBoxes final : public MessageBoxes {
 public:
  QMessageBox::StandardButton show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                   const QString& text, QMessageBox::StandardButtons buttons) override;
  QMessageBox::StandardButton showLabelled(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           const std::vector<ButtonLabel>& labels) override;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen file, or empty when the dialog was cancelled.
  virtual QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                               const QString& filter) = 0;
  // `selectedFilter`, where given, gets the filter the user chose.
  virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                               const QString& filter, QString* selectedFilter = nullptr) = 0;

 protected:
  FileDialogs() = default;
  FileDialogs(const FileDialogs&) = default;
  FileDialogs& operator=(const FileDialogs&) = default;
};

// The toolkit's file dialogs with their default options.
class PlainFileDialogs final : public FileDialogs {
 public:
  QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter) override;
  QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter, QString* selectedFilter = nullptr) override;
};
