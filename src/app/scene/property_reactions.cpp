// The reactions that carry every setting to the renderer and the window:
// direct connections made once at start-up, then one re-emission of every
// value so that the stored settings apply before the first frame.
#include <QApplication>
#include <QColor>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "app/telemetry/telemetry_session.h"
#include "app/tirsel_app.h"
#include "app/telemetry/usage_telemetry.h"
#include "gui/panels/status/status_banner.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/device/app_renderer.h"
#include "kldx/device/tirsel_gui.h"
#include "kldx/post/denoiser_choice.h"
#include "props/app_props.h"
#include "props/kldx_property_desc.h"
#include "props/scene_props.h"
#include "win32/registry.h"

namespace {

// Far clip distances from this one on mean no far plane.
constexpr float kUnboundedClipFar = 1e12f;
// Tools from this value on are not tools of the view.
constexpr int kViewToolCount = 9;

// Converts a signal's argument to the type of the field it is written to. The branch is chosen at
// compile time, so a colour never needs a cast to Field and a number never needs colour accessors.
// A Field for a colour must be constructible from three floats.
template <class Field, class Arg>
Field viewFieldValue(const Arg& value) {
  if constexpr (std::is_same_v<Arg, QColor>) {
    return {static_cast<float>(value.redF()), static_cast<float>(value.greenF()), static_cast<float>(value.blueF())};
  } else {
    // The explicit cast lets a setting and its field differ in type: a bool becomes 0 or 1 in an
    // integer field, and a double is narrowed to a float.
    return static_cast<Field>(value);
  }
}

// Refreshes the cached view settings, changes them and writes them back.
template <class Change>
void changeViewSettings(ViewportRendering& renderer, Change change) {
  // The store has to come first: the restore writes the whole cache back, so any field not
  // refreshed here would overwrite the renderer's present value with an old one. `change` must
  // take the cache by reference, or its edit would be lost with the copy.
  change(renderer.storeCameraSettings());
  renderer.restoreCameraSettings();
}

// A reaction that writes the field `access` picks out of the view settings.
template <class Props, class Arg, class Access>
void connectViewValue(Props& props, void (Props::*signal)(Arg), ViewportRendering& renderer, Access access) {
  using Value = std::decay_t<Arg>;
  // Without a context object the connection is direct and lasts as long as `props`. The renderer
  // is held by reference and must therefore outlive every emission, while `access` is copied into
  // the reaction.
  QObject::connect(&props, signal, [&renderer, access](Arg value) {
    changeViewSettings(renderer, [&](kldx::CameraSettingsCache& view) {
      // The field's own type, taken from what `access` returns, picks the conversion, so callers
      // name only the signal and the field.
      auto& field = access(view);
      field = viewFieldValue<std::decay_t<decltype(field)>, Value>(value);
    });
  });
}

// A reaction that writes one field of the view settings' camera and walk
// values.
template <class Props, class Arg, class Field>
void connectViewField(Props& props, void (Props::*signal)(Arg), ViewportRendering& renderer,
                      Field kldx::CameraSettingsCache::*field) {
  // The spelled-out reference return is needed: a deduced one would give a copy of the field, to
  // which the `auto&` in connectViewValue cannot bind.
  connectViewValue(props, signal, renderer, [field](kldx::CameraSettingsCache& view) -> Field& { return view.*field; });
}

// A reaction that writes one field of the view settings' manipulator values.
template <class Props, class Arg, class Field>
void connectGizmoField(Props& props, void (Props::*signal)(Arg), ViewportRendering& renderer,
                       Field kldx::GizmoSettings::*field) {
  connectViewValue(props, signal, renderer,
                   [field](kldx::CameraSettingsCache& view) -> Field& { return view.gizmo.*field; });
}

// A reaction that writes red, green and blue of a manipulator highlight
// colour; its fourth component, the opacity, stays.
template <class Arg>
void connectHighlightColour(AppProps& app, void (AppProps::*signal)(Arg), ViewportRendering& renderer,
                            std::array<float, 4> kldx::GizmoSettings::*colour) {
  // connectViewValue does not fit here, since it assigns a whole field and the colour has four
  // components while the signal brings three.
  QObject::connect(&app, signal, [&renderer, colour](Arg value) {
    changeViewSettings(renderer, [&](kldx::CameraSettingsCache& view) {
      const auto rgb = viewFieldValue<std::array<float, 3>, QColor>(value);
      // Copies elements 0 to 2 only. Element 3 is written by the selectionOpacityChanged reaction,
      // so colour and opacity can change in either order without undoing each other.
      std::copy(rgb.begin(), rgb.end(), (view.gizmo.*colour).begin());
    });
  });
}

// A reaction that writes one of the manipulator's selection display
// switches.
void connectDisplayFlag(AppProps& app, void (AppProps::*signal)(bool), ViewportRendering& renderer, size_t flag) {
  // The bool arrives in the byte as 0 or 1. `flag` is a fixed position in displayFlags;
  // connectSelectionAndSnapFields assigns 0 to 3.
  connectViewValue(app, signal, renderer,
                   [flag](kldx::CameraSettingsCache& view) -> uint8_t& { return view.gizmo.displayFlags.at(flag); });
}

// A reaction that sets a renderer or post-processing option by name.
template <class Props, class Arg>
void connectOption(Props& props, void (Props::*signal)(Arg), ViewportRendering& renderer, const char* option) {
  // The variant carries the signal's own argument type, so a bool setting reaches the renderer as
  // a bool and an int as an int. Only the pointer to the option name is kept, so the name must be
  // a string literal or live as long as the connection.
  QObject::connect(&props, signal,
                   [&renderer, option](Arg value) { renderer.setRendererOption(option, QVariant::fromValue(value)); });
}

// The clip values have their own reaction because the far distance is translated on the way and
// cannot be copied field to field.
void connectClipReactions(SceneProps& scene, ViewportRendering& renderer) {
  // Reads all three properties afresh instead of using the signal's argument. One reaction can so
  // serve three signals of different types, and the order in which they are emitted does not
  // matter.
  const auto writeClip = [&scene, &renderer] {
    changeViewSettings(renderer, [&](kldx::CameraSettingsCache& view) {
      view.clippingOn = scene.camClipEnabled() ? 1 : 0;
      view.clipNear = static_cast<float>(scene.camClipNear());
      const auto far = static_cast<float>(scene.camClipFar());
      // A far distance of 1000 is passed on as it is, while 1e12 and anything above become
      // FLT_MAX. The limit itself already counts as unbounded.
      view.clipFar = far >= kUnboundedClipFar ? FLT_MAX : far;
    });
  };
  QObject::connect(&scene, &SceneProps::camClipEnabledChanged, writeClip);
  QObject::connect(&scene, &SceneProps::camClipNearChanged, writeClip);
  QObject::connect(&scene, &SceneProps::camClipFarChanged, writeClip);
}

// Pairs each camera and walk property with its field in the view settings. Each emission runs its
// own refresh and write-back, so the connections are independent and their order is free. A new
// property of this kind needs a line here, or its changes never reach the renderer.
void connectSceneViewFields(SceneProps& scene, ViewportRendering& renderer) {
  connectViewField(scene, &SceneProps::renderMetersScaleChanged, renderer,
                   &kldx::CameraSettingsCache::metersPerSceneUnit);
  connectViewField(scene, &SceneProps::camMoveSpeedChanged, renderer, &kldx::CameraSettingsCache::moveSpeed);
  // The CORE property is the one connected, not the UI one: connectPropertySignals forwards the UI
  // value to it only during first-person navigation.
  connectViewField(scene, &SceneProps::camCollisionsCOREChanged, renderer, &kldx::CameraSettingsCache::collisionsOn);
  connectViewField(scene, &SceneProps::camAvatarHeightChanged, renderer, &kldx::CameraSettingsCache::avatarHeight);
  connectViewField(scene, &SceneProps::camStepHeightRatioChanged, renderer,
                   &kldx::CameraSettingsCache::stepHeightRatio);
  connectViewField(scene, &SceneProps::camHeightToleranceChanged, renderer,
                   &kldx::CameraSettingsCache::heightTolerance);
  connectViewField(scene, &SceneProps::camGravityChanged, renderer, &kldx::CameraSettingsCache::gravity);
  connectViewField(scene, &SceneProps::camOrthoWidthChanged, renderer, &kldx::CameraSettingsCache::orthoWidth);
  connectViewField(scene, &SceneProps::camUseFovChanged, renderer, &kldx::CameraSettingsCache::lensMode);
  connectViewField(scene, &SceneProps::camFovChanged, renderer, &kldx::CameraSettingsCache::fieldOfViewDeg);
  connectViewField(scene, &SceneProps::camFilmGateMMChanged, renderer, &kldx::CameraSettingsCache::filmWidth);
  connectViewField(scene, &SceneProps::camFocalLengthMMChanged, renderer, &kldx::CameraSettingsCache::focalLength);
  connectViewField(scene, &SceneProps::camZoomFactorChanged, renderer, &kldx::CameraSettingsCache::zoomFactor);
  connectViewField(scene, &SceneProps::camVertTiltCorrectionChanged, renderer,
                   &kldx::CameraSettingsCache::verticalTiltCorrection);
  connectViewField(scene, &SceneProps::camVertTiltChanged, renderer, &kldx::CameraSettingsCache::verticalTilt);
  connectViewField(scene, &SceneProps::camHorTiltChanged, renderer, &kldx::CameraSettingsCache::horizontalTilt);
  connectViewField(scene, &SceneProps::camVertShiftChanged, renderer, &kldx::CameraSettingsCache::verticalShift);
  connectViewField(scene, &SceneProps::camHorShiftChanged, renderer, &kldx::CameraSettingsCache::horizontalShift);
  connectViewField(scene, &SceneProps::camDofChanged, renderer, &kldx::CameraSettingsCache::dofOn);
  connectViewField(scene, &SceneProps::camApertureSizeOverrideChanged, renderer,
                   &kldx::CameraSettingsCache::apertureOverride);
  connectViewField(scene, &SceneProps::camApertureSizeMMChanged, renderer, &kldx::CameraSettingsCache::apertureSizeMM);
  connectViewField(scene, &SceneProps::camFocusDistanceChanged, renderer, &kldx::CameraSettingsCache::focusDistance);
  connectViewField(scene, &SceneProps::camFNumberChanged, renderer, &kldx::CameraSettingsCache::fNumber);
  connectViewField(scene, &SceneProps::camISOChanged, renderer, &kldx::CameraSettingsCache::iso);
  connectViewField(scene, &SceneProps::camShutterSpeedChanged, renderer, &kldx::CameraSettingsCache::shutterSpeed);
  connectViewField(scene, &SceneProps::camExposureModeChanged, renderer, &kldx::CameraSettingsCache::exposureMode);
  connectViewField(scene, &SceneProps::camExposureValueChanged, renderer, &kldx::CameraSettingsCache::exposureValue);
  connectViewField(scene, &SceneProps::camWhiteBalanceChanged, renderer, &kldx::CameraSettingsCache::whiteBalance);
  connectViewField(scene, &SceneProps::camDofCenterBiasChanged, renderer, &kldx::CameraSettingsCache::dofCenterBias);
  connectViewField(scene, &SceneProps::camDofAnisoChanged, renderer, &kldx::CameraSettingsCache::dofAnisotropy);
  connectViewField(scene, &SceneProps::camDofPolygonalChanged, renderer, &kldx::CameraSettingsCache::polygonalAperture);
  connectViewField(scene, &SceneProps::camDofNumSidesChanged, renderer, &kldx::CameraSettingsCache::apertureSides);
  connectViewField(scene, &SceneProps::camDofRotationChanged, renderer, &kldx::CameraSettingsCache::apertureRotation);
  connectClipReactions(scene, renderer);
  // The camera type has its own setter on the renderer and does not pass through the cached view
  // settings.
  QObject::connect(&scene, &SceneProps::camTypeChanged, [&renderer](int type) { renderer.setCameraType(type); });
}

void connectSelectionAndSnapFields(AppProps& app, ViewportRendering& renderer) {
  // Tool 8 is passed on unchanged, while 9 and above become 0, so choosing a tool that is not the
  // view's replaces the manipulator's previous tool instead of leaving it active.
  QObject::connect(&app, &AppProps::currentToolChanged, [&renderer](int tool) {
    changeViewSettings(renderer,
                       [&](kldx::CameraSettingsCache& view) { view.gizmo.tool = tool < kViewToolCount ? tool : 0; });
  });
  connectGizmoField(app, &AppProps::useLocalSpaceChanged, renderer, &kldx::GizmoSettings::localSpace);
  connectHighlightColour(app, &AppProps::selectionHighlightColorChanged, renderer,
                         &kldx::GizmoSettings::highlightColorA);
  connectHighlightColour(app, &AppProps::selectionColorChanged, renderer, &kldx::GizmoSettings::highlightColorB);
  // One percentage sets the opacity of both highlight colours: 45 gives 0.45 in component 3 of
  // each. Red, green and blue stay as the two colour reactions above left them.
  QObject::connect(&app, &AppProps::selectionOpacityChanged, [&renderer](int percent) {
    changeViewSettings(renderer, [&](kldx::CameraSettingsCache& view) {
      view.gizmo.highlightColorA[3] = view.gizmo.highlightColorB[3] = static_cast<float>(percent) * 0.01f;
    });
  });
  // The last argument is the position in displayFlags. Each switch needs its own number, since two
  // sharing one would overwrite each other.
  connectDisplayFlag(app, &AppProps::selectionOutliningChanged, renderer, 0);
  connectDisplayFlag(app, &AppProps::selectionInnerContoursChanged, renderer, 1);
  connectDisplayFlag(app, &AppProps::selectionHighlightingChanged, renderer, 2);
  connectDisplayFlag(app, &AppProps::selectionShadowingChanged, renderer, 3);
  connectGizmoField(app, &AppProps::selectionHighlightMovesChanged, renderer,
                    &kldx::GizmoSettings::keepHighlightWhileDragging);
}

// The enable switches and the step values go to separate fields, so a step can be changed while
// its snapping is off and is in place when it is switched on. Vertex snapping has a switch but no
// step.
void connectSnapFields(AppProps& app, ViewportRendering& renderer) {
  connectGizmoField(app, &AppProps::snapVertexEnabledChanged, renderer, &kldx::GizmoSettings::snapVertexEnabled);
  connectGizmoField(app, &AppProps::snapTranslationEnabledChanged, renderer,
                    &kldx::GizmoSettings::snapTranslationEnabled);
  connectGizmoField(app, &AppProps::snapRotationEnabledChanged, renderer, &kldx::GizmoSettings::snapRotationEnabled);
  connectGizmoField(app, &AppProps::snapScaleEnabledChanged, renderer, &kldx::GizmoSettings::snapScaleEnabled);
  connectGizmoField(app, &AppProps::snapTranslationValueChanged, renderer, &kldx::GizmoSettings::snapTranslationValue);
  connectGizmoField(app, &AppProps::snapRotationValueChanged, renderer, &kldx::GizmoSettings::snapRotationValue);
  connectGizmoField(app, &AppProps::snapScaleValueChanged, renderer, &kldx::GizmoSettings::snapScaleValue);
}

// The tracking's calibration offsets: whole numbers of the tracking's units
// for the positions, the angles as they are.
ViewportRendering::TrackingOffset trackingOffset(float pan, float tilt, float roll, float x, float y, float z) {
  // Truncation goes towards zero, so 2.9 becomes 2 and -2.9 becomes -2. The angles come first in
  // the parameters, and all six are floats, so the compiler would not notice swapped arguments.
  return {pan, tilt, roll, {std::trunc(x), std::trunc(y), std::trunc(z)}};
}

void connectCameraTrackingFields(AppProps& app, ViewportRendering& renderer) {
  // The renderer takes the camera and origin offsets together, so a change of any one component
  // sends all twelve, read from the properties at that moment. The lambda takes no argument, and
  // Qt drops the one the signal brings.
  const auto offsets = [&app, &renderer] {
    renderer.setTrackingOffsets(
        trackingOffset(app.trackingCameraOffsetPan(), app.trackingCameraOffsetTilt(), app.trackingCameraOffsetRoll(),
                       app.trackingCameraOffsetX(), app.trackingCameraOffsetY(), app.trackingCameraOffsetZ()),
        trackingOffset(app.trackingOriginOffsetPan(), app.trackingOriginOffsetTilt(), app.trackingOriginOffsetRoll(),
                       app.trackingOriginOffsetX(), app.trackingOriginOffsetY(), app.trackingOriginOffsetZ()));
  };
  // The braced list only compiles while all its signals have the same signature, as the loop
  // deduces a single member pointer type from them. An offset missing from it would be sent only
  // when another one changes.
  for (const auto signal :
       {&AppProps::trackingCameraOffsetXChanged, &AppProps::trackingCameraOffsetYChanged,
        &AppProps::trackingCameraOffsetZChanged, &AppProps::trackingCameraOffsetPanChanged,
        &AppProps::trackingCameraOffsetTiltChanged, &AppProps::trackingCameraOffsetRollChanged,
        &AppProps::trackingOriginOffsetXChanged, &AppProps::trackingOriginOffsetYChanged,
        &AppProps::trackingOriginOffsetZChanged, &AppProps::trackingOriginOffsetPanChanged,
        &AppProps::trackingOriginOffsetTiltChanged, &AppProps::trackingOriginOffsetRollChanged})
    QObject::connect(&app, signal, offsets);
  QObject::connect(&app, &AppProps::isCameraTrackingFovTrackedChanged,
                   [&renderer](bool tracked) { renderer.setTrackedFovUsed(tracked); });
  QObject::connect(&app, &AppProps::cameraTrackingIdChanged,
                   [&renderer](const QString& id) { renderer.setTrackingCameraId(id.toStdString()); });
}

// Most settings here go unchanged to a renderer option of a given name. Those that need conversion
// or have a setter of their own are connected by hand.
void connectRendererOptions(AppProps& app, ViewportRendering& renderer) {
  connectOption(app, &AppProps::autoExposureTimeChanged, renderer, "auto_exposure_time");
  connectOption(app, &AppProps::denoiserSwitchSamplesChanged, renderer, "ai_first_sample");
  QObject::connect(&app, &AppProps::xrDepthReprojectionChanged,
                   [&renderer](bool on) { renderer.setDepthReprojection(on); });
  connectOption(app, &AppProps::hdrOnChanged, renderer, "hdr_on");
  connectOption(app, &AppProps::hdrWhiteLevelChanged, renderer, "hdr_white_level");
  connectOption(app, &AppProps::hdrMaxLuminanceChanged, renderer, "hdr_luminance_clamp");
  // The setting is an integer but the option is sent as a bool: 0 turns it off and any other
  // value, 2 for instance, turns it on.
  QObject::connect(&app, &AppProps::displacementVariableTessellationChanged, [&renderer](int value) {
    renderer.setRendererOption("displacement_variable_tessellation", value != 0);
  });
  // The level is held to 0 through 3 before it is sent, so a stored 5 arrives as 3 and a stored -1
  // as 0. The property itself keeps its value.
  QObject::connect(&app, &AppProps::displacementTessellationLevelChanged, [&renderer](int value) {
    renderer.setRendererOption("displacement_tessellation", std::clamp(value, 0, 3));
  });
  connectOption(app, &AppProps::displacementEmulate2DChanged, renderer, "displacement_emulate_2d");
  connectOption(app, &AppProps::viewportUpscaleSharpnessChanged, renderer, "vp_upscale_sharpness");
}

}  // namespace

// Makes every connection first and emits every value last. The renderer and both property objects
// must exist before the call, since they are dereferenced unchecked. Calling it twice would
// connect the reactions twice and run each of them twice per change.
void TirselApp::connectPropertySignals() {
  ViewportRendering& view = *renderer;
  AppProps& app = *props;
  connectSelectionAndSnapFields(app, view);
  connect(&app, &AppProps::enlargeFontChanged, [this](bool enlarged) { applyEnlargedFont(enlarged); });
  // The navigation takes the stored values with the first application
  // below; there is none without a viewport.
  connect(&app, &AppProps::mouseSensitivityChanged, [this] { appViewportInput.applyMouseSensitivity(); });
  // A preset set anywhere (the shortcut editor, the preferences, a loaded
  // configuration) writes its mouse chords and frame key into the bindings.
  connect(&app, &AppProps::navigationPresetChanged, this, [this](int preset) { onNavigationPresetChanged(preset); });
  // The navigation is looked up at each change rather than once here, because it may be missing
  // now and present later. Without one the angle stays in the property only.
  connect(&app, &AppProps::rollSnapAngleDegChanged, [this](float degrees) {
    if (ViewportNavigation* navigator = viewportNavigation()) navigator->setRollSnapAngle(degrees);
  });
  // Also runs through the notifyAll below, so the stored consent is synchronized at start-up and
  // not only when the user changes it. The registry is opened anew each time.
  connect(&app, &AppProps::telemetryEnabledChanged, [](bool on) {
    Win32::Registry registry(Win32::Registry::defaultStorePath());
    syncTelemetryConsent(registry, on, machineIdentityFolder());
  });
  // Values of 7 and above fall back to choice 0. The scale is 2 with interactive upscaling and 1
  // without, but choices 5 and 6 replace it with the factor of the DLSS preset: 6 with interactive
  // upscaling on gets the preset's factor, not 2.
  QObject::connect(&app, &AppProps::denoiserChoiceChanged, [&app, &view](int value) {
    const int choice = value < 7 ? value : 0;
    float scale = app.upscaleInteractive() ? 2.0f : 1.0f;
    if (choice == 5 || choice == 6) scale = kldx::getUpscaleFactor(app.upscaleDlssPreset());
    view.setDenoiserType(choice, scale);
  });
  // The upscaling decides the internal resolution: the request again.
  const auto reapplyResolution = [this] { onResolutionChange(); };
  // With `this` as context these connections end when the application object is destroyed.
  connect(&app, &AppProps::upscaleInteractiveChanged, this, reapplyResolution);
  connect(&app, &AppProps::upscaleDlssPresetChanged, this, reapplyResolution);
  // Has to precede the hdrOnChanged connection below: Qt runs direct reactions in the order they
  // were connected, so the renderer has its "hdr_on" option before onHdrOutputChanged runs.
  connectRendererOptions(app, view);
  // The option's change switches the presented image's range.
  connect(&app, &AppProps::hdrOnChanged, [this](bool on) { onHdrOutputChanged(on); });
  connectSnapFields(app, view);
  // The job is changed only under its lock, which the named guard holds to the end of the
  // reaction. appOfflineJob must exist before the settings are first applied.
  connect(&app, &AppProps::snapshotFirstFrameChanged, [this](int frame) {
    const std::lock_guard lock(appOfflineJob->lock());
    appOfflineJob->job().firstFrame = frame;
  });
  connectSceneViewFields(*sceneProperties, view);
  // The walk collisions the interface asks for reach the core only while
  // the camera walks.
  connect(sceneProperties.get(), &SceneProps::camCollisionsUIChanged, [this](bool on) {
    // The setter is used instead of writing the view settings here, so the property and the
    // renderer agree; the connection from connectSceneViewFields carries the value on. While not
    // walking, the UI value is merely kept in its own property.
    if (firstPersonNavigation()) sceneProperties->setCamCollisionsCORE(on);
  });
  // The window's switch follows the setting. Moving the scene to the
  // animation's time when it is switched on waits for a scene animation.
  connect(sceneProperties.get(), &SceneProps::autoUpdateDynamicObjectsChanged, [this](bool on) {
    // The window may not exist yet when the settings are first applied, hence the check at each
    // emission.
    if (mainWindow) mainWindow->onAutoUpdateAnimChange(on);
  });
  connect(&app, &AppProps::safeAllocationsChanged, [&view](bool on) { view.setSafeAllocations(on); });
  connect(&app, &AppProps::denoiserOptixLegacyChanged, [&view](bool legacy) { view.setOptixDenoiserLegacy(legacy); });
  // The renderer is told in any case, the banner only if there is a window that has one. Both are
  // looked up at emission time, so a window made later is served too.
  connect(&app, &AppProps::interactiveResponsiveDesktopChanged, [this](bool on) {
    renderer->setDispatchSplitting(on, 0);
    if (StatusBanner* banner = mainWindow ? mainWindow->statusBanner() : nullptr) banner->setResponsiveDesktop(on);
  });
  // Made only when tracking is enabled at start: switching it on later
  // takes effect after a restart.
  if (app.isCameraTrackingEnabled()) connectCameraTrackingFields(app, view);
  // The first application of every setting, stored or default.
  app.notifyAll();
  // Both calls must stay after the last connection, since a reaction connected later would miss
  // its stored value until the next change. Reactions that read other properties, such as the
  // denoiser's, already find the stored values whichever signal comes first.
  sceneProperties->notifyAll();
}

// Reacts to a renderer property, told apart by its key; other keys are ignored. Highlighting
// transparent pixels is noted as a used feature only when it is switched on with telemetry
// enabled, and switching it off does not clear the note. "hdr_on" takes the same path as the
// application setting.
void TirselApp::propertyChanged(const kldx::Property& property) {
  const char* key = property.desc().key.ptr();
  if (!key) return;
  // The view compares the key's characters, where comparing the raw pointers would not. It must
  // not be built from a null pointer, which is why the check stands before it.
  const std::string_view name(key);
  if (name == "hilight_transp_pixels" && property.value().asBool() && props->telemetryEnabled())
    appTelemetry->usage().features().set_highlight_transparent(true);
  else if (name == "hdr_on")
    onHdrOutputChanged(property.value().asBool());
}
