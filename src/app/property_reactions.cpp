// The reactions that carry every setting to the renderer and the window:
// direct connections made once at start-up, then one re-emission of every
// value so that the stored settings apply before the first frame.
#include <QApplication>
#include <QColor>

#include <algorithm>
#include <array>
#include <cfloat>
#include <type_traits>

#include "app/tirsel_app.h"
#include "kldx/post/denoiser_choice.h"
#include "props/app_props.h"
#include "props/scene_props.h"

namespace {

// Far clip distances from this one on mean no far plane.
constexpr float kUnboundedClipFar = 1e12f;
// Tools from this value on are not tools of the view.
constexpr int kViewToolCount = 9;

// Fits a signal's value to the type of the settings field. Arg is the decayed signal type, so a
// QColor passed by const reference still takes the colour branch.
template <class Field, class Arg>
Field viewFieldValue(const Arg& value) {
  // The branch has to be chosen at compile time: a QColor has no cast to a field type, and a
  // number has no redF(), so only the matching half may be instantiated.
  if constexpr (std::is_same_v<Arg, QColor>) {
    // Colour parts run from 0 to 1 and alpha is dropped: QColor(255, 128, 0) gives about {1.0,
    // 0.502, 0.0}.
    return {static_cast<float>(value.redF()), static_cast<float>(value.greenF()), static_cast<float>(value.blueF())};
  } else {
    // Numbers are converted without a range check: a double narrows to float, and a bool becomes 1
    // or 0 in a numeric field.
    return static_cast<Field>(value);
  }
}

// Refreshes the cached view settings, changes them and writes them back.
template <class Change>
void changeViewSettings(ViewportRendering& renderer, Change change) {
  // The change works on the freshly stored settings, so the write-back carries current values in
  // the other fields. Without the store first, it could put back outdated ones.
  change(renderer.storeCameraSettings());
  renderer.restoreCameraSettings();
}

// A reaction that writes one field of the view settings.
template <class Props, class Arg, class Field>
void connectViewField(Props& props, void (Props::*signal)(Arg), ViewportRendering& renderer,
                      Field ViewSettings::*field) {
  using Value = std::decay_t<Arg>;
  // The connection has no context object: it lasts as long as props and runs directly in the
  // emitting thread. The renderer is held by reference, so it must outlive the last emission.
  QObject::connect(&props, signal, [&renderer, field](Arg value) {
    changeViewSettings(renderer, [&](ViewSettings& view) { view.*field = viewFieldValue<Field, Value>(value); });
  });
}

// A reaction that sets a renderer or post-processing option by name.
template <class Props, class Arg>
void connectOption(Props& props, void (Props::*signal)(Arg), ViewportRendering& renderer, const char* option) {
  // The lambda keeps the bare pointer to the option's name, so callers must pass a string that
  // lives as long as the connection, such as a literal. The QVariant keeps the signal's own type.
  QObject::connect(&props, signal,
                   [&renderer, option](Arg value) { renderer.setRendererOption(option, QVariant::fromValue(value)); });
}

// The three clip settings share one writer that ignores which signal fired and rewrites all three
// fields from the scene's getters. The getters must therefore return the new value by the time the
// signal is emitted.
void connectClipReactions(SceneProps& scene, ViewportRendering& renderer) {
  const auto writeClip = [&scene, &renderer] {
    changeViewSettings(renderer, [&](ViewSettings& view) {
      view.clipEnabled = scene.camClipEnabled() ? 1 : 0;
      view.clipNear = static_cast<float>(scene.camClipNear());
      // Narrowing comes before the comparison, so a stored 1e12 becomes exactly the float limit
      // and counts as unbounded: 1e12 gives FLT_MAX, while 5000 stays 5000.
      const auto far = static_cast<float>(scene.camClipFar());
      view.clipFar = far >= kUnboundedClipFar ? FLT_MAX : far;
    });
  };
  QObject::connect(&scene, &SceneProps::camClipEnabledChanged, writeClip);
  QObject::connect(&scene, &SceneProps::camClipNearChanged, writeClip);
  QObject::connect(&scene, &SceneProps::camClipFarChanged, writeClip);
}

// Each line pairs one signal with one field; the member pointer decides the field type and with it
// the conversion. Every emission costs its own store and restore of the view settings, also during
// the re-emission at start-up.
void connectSceneViewFields(SceneProps& scene, ViewportRendering& renderer) {
  connectViewField(scene, &SceneProps::renderMetersScaleChanged, renderer, &ViewSettings::metersScale);
  connectViewField(scene, &SceneProps::camMoveSpeedChanged, renderer, &ViewSettings::moveSpeed);
  connectViewField(scene, &SceneProps::camCollisionsCOREChanged, renderer, &ViewSettings::collisionsCore);
  connectViewField(scene, &SceneProps::camAvatarHeightChanged, renderer, &ViewSettings::avatarHeight);
  connectViewField(scene, &SceneProps::camStepHeightRatioChanged, renderer, &ViewSettings::stepHeightRatio);
  connectViewField(scene, &SceneProps::camHeightToleranceChanged, renderer, &ViewSettings::heightTolerance);
  connectViewField(scene, &SceneProps::camGravityChanged, renderer, &ViewSettings::gravity);
  connectViewField(scene, &SceneProps::camOrthoWidthChanged, renderer, &ViewSettings::orthoWidth);
  connectViewField(scene, &SceneProps::camUseFovChanged, renderer, &ViewSettings::useFov);
  connectViewField(scene, &SceneProps::camFovChanged, renderer, &ViewSettings::fov);
  connectViewField(scene, &SceneProps::camFilmGateMMChanged, renderer, &ViewSettings::filmGateMM);
  connectViewField(scene, &SceneProps::camFocalLengthMMChanged, renderer, &ViewSettings::focalLengthMM);
  connectViewField(scene, &SceneProps::camZoomFactorChanged, renderer, &ViewSettings::zoomFactor);
  connectViewField(scene, &SceneProps::camVertTiltCorrectionChanged, renderer, &ViewSettings::vertTiltCorrection);
  connectViewField(scene, &SceneProps::camVertTiltChanged, renderer, &ViewSettings::vertTilt);
  connectViewField(scene, &SceneProps::camHorTiltChanged, renderer, &ViewSettings::horTilt);
  connectViewField(scene, &SceneProps::camVertShiftChanged, renderer, &ViewSettings::vertShift);
  connectViewField(scene, &SceneProps::camHorShiftChanged, renderer, &ViewSettings::horShift);
  connectViewField(scene, &SceneProps::camDofChanged, renderer, &ViewSettings::dof);
  connectViewField(scene, &SceneProps::camApertureSizeOverrideChanged, renderer, &ViewSettings::apertureSizeOverride);
  connectViewField(scene, &SceneProps::camApertureSizeMMChanged, renderer, &ViewSettings::apertureSizeMM);
  connectViewField(scene, &SceneProps::camFocusDistanceChanged, renderer, &ViewSettings::focusDistance);
  connectViewField(scene, &SceneProps::camFNumberChanged, renderer, &ViewSettings::fNumber);
  connectViewField(scene, &SceneProps::camISOChanged, renderer, &ViewSettings::iso);
  connectViewField(scene, &SceneProps::camShutterSpeedChanged, renderer, &ViewSettings::shutterSpeed);
  connectViewField(scene, &SceneProps::camExposureModeChanged, renderer, &ViewSettings::exposureMode);
  connectViewField(scene, &SceneProps::camExposureValueChanged, renderer, &ViewSettings::exposureValue);
  connectViewField(scene, &SceneProps::camWhiteBalanceChanged, renderer, &ViewSettings::whiteBalance);
  connectViewField(scene, &SceneProps::camDofCenterBiasChanged, renderer, &ViewSettings::dofCenterBias);
  connectViewField(scene, &SceneProps::camDofAnisoChanged, renderer, &ViewSettings::dofAniso);
  connectViewField(scene, &SceneProps::camDofPolygonalChanged, renderer, &ViewSettings::dofPolygonal);
  connectViewField(scene, &SceneProps::camDofNumSidesChanged, renderer, &ViewSettings::dofNumSides);
  connectViewField(scene, &SceneProps::camDofRotationChanged, renderer, &ViewSettings::dofRotation);
  connectClipReactions(scene, renderer);
}

// Covers the current tool, the local-space switch and the selection's look; the snap settings are
// connected by connectSnapFields.
void connectSelectionAndSnapFields(AppProps& app, ViewportRendering& renderer) {
  QObject::connect(&app, &AppProps::currentToolChanged, [&renderer](int tool) {
    // Tool 8 is passed on as it is, while 9 and above reach the view as 0, so choosing one of
    // those leaves no earlier view tool active.
    changeViewSettings(renderer, [&](ViewSettings& view) { view.currentTool = tool < kViewToolCount ? tool : 0; });
  });
  connectViewField(app, &AppProps::useLocalSpaceChanged, renderer, &ViewSettings::useLocalSpace);
  connectViewField(app, &AppProps::selectionHighlightColorChanged, renderer, &ViewSettings::selectionHighlightColor);
  connectViewField(app, &AppProps::selectionColorChanged, renderer, &ViewSettings::selectionColor);
  QObject::connect(&app, &AppProps::selectionOpacityChanged, [&renderer](int percent) {
    changeViewSettings(renderer, [&](ViewSettings& view) {
      // One percentage drives both opacities, as a fraction: 40 sets each of them to 0.4.
      view.selectionOpacity = view.selectionHighlightOpacity = static_cast<float>(percent) * 0.01f;
    });
  });
  connectViewField(app, &AppProps::selectionOutliningChanged, renderer, &ViewSettings::selectionOutlining);
  connectViewField(app, &AppProps::selectionHighlightingChanged, renderer, &ViewSettings::selectionHighlighting);
  connectViewField(app, &AppProps::selectionShadowingChanged, renderer, &ViewSettings::selectionShadowing);
  connectViewField(app, &AppProps::selectionInnerContoursChanged, renderer, &ViewSettings::selectionInnerContours);
  connectViewField(app, &AppProps::selectionHighlightMovesChanged, renderer, &ViewSettings::selectionHighlightMoves);
}

// Switches and step values are separate fields, so turning a snap off leaves its step in place for
// the next time.
void connectSnapFields(AppProps& app, ViewportRendering& renderer) {
  connectViewField(app, &AppProps::snapVertexEnabledChanged, renderer, &ViewSettings::snapVertexEnabled);
  connectViewField(app, &AppProps::snapTranslationEnabledChanged, renderer, &ViewSettings::snapTranslationEnabled);
  connectViewField(app, &AppProps::snapRotationEnabledChanged, renderer, &ViewSettings::snapRotationEnabled);
  connectViewField(app, &AppProps::snapScaleEnabledChanged, renderer, &ViewSettings::snapScaleEnabled);
  connectViewField(app, &AppProps::snapTranslationValueChanged, renderer, &ViewSettings::snapTranslationValue);
  connectViewField(app, &AppProps::snapRotationValueChanged, renderer, &ViewSettings::snapRotationValue);
  connectViewField(app, &AppProps::snapScaleValueChanged, renderer, &ViewSettings::snapScaleValue);
}

// These settings go to the renderer by name and do not pass through the view settings. The lambdas
// stand where the value is converted or given a fixed type first.
void connectRendererOptions(AppProps& app, ViewportRendering& renderer) {
  connectOption(app, &AppProps::autoExposureTimeChanged, renderer, "auto_exposure_time");
  connectOption(app, &AppProps::denoiserSwitchSamplesChanged, renderer, "ai_first_sample");
  QObject::connect(&app, &AppProps::xrDepthReprojectionChanged,
                   [&renderer](bool on) { renderer.setRendererOption("xr_depth_reprojection", on); });
  connectOption(app, &AppProps::hdrOnChanged, renderer, "hdr_on");
  connectOption(app, &AppProps::hdrWhiteLevelChanged, renderer, "hdr_white_level");
  connectOption(app, &AppProps::hdrMaxLuminanceChanged, renderer, "hdr_luminance_clamp");
  // The setting is an integer but the option gets a bool: 0 gives false, any other value true.
  QObject::connect(&app, &AppProps::displacementVariableTessellationChanged, [&renderer](int value) {
    renderer.setRendererOption("displacement_variable_tessellation", value != 0);
  });
  // Levels outside 0 to 3 are pulled to the nearest end: 5 is sent as 3, and -1 as 0.
  QObject::connect(&app, &AppProps::displacementTessellationLevelChanged, [&renderer](int value) {
    renderer.setRendererOption("displacement_tessellation", std::clamp(value, 0, 3));
  });
  connectOption(app, &AppProps::displacementEmulate2DChanged, renderer, "displacement_emulate_2d");
  connectOption(app, &AppProps::viewportUpscaleSharpnessChanged, renderer, "vp_upscale_sharpness");
}

}  // namespace

// Needs the renderer and both property objects to exist already. It must run once only: a second
// call would double the connections, and each change would then be applied twice.
void TirselApp::connectPropertySignals() {
  ViewportRendering& view = *renderer;
  AppProps& app = *props;
  connectSelectionAndSnapFields(app, view);
  connect(&app, &AppProps::enlargeFontChanged, [this](bool enlarged) { applyEnlargedFont(enlarged); });
  // Choices from 7 on fall back to 0. The scale is 2 with interactive upscaling and 1 without, but
  // choices 5 and 6 take theirs from the DLSS preset instead. Both settings are read when the
  // denoiser signal fires; this connection does not follow their own changes.
  QObject::connect(&app, &AppProps::denoiserChoiceChanged, [&app, &view](int value) {
    const int choice = value < 7 ? value : 0;
    float scale = app.upscaleInteractive() ? 2.0f : 1.0f;
    if (choice == 5 || choice == 6) scale = kldx::getUpscaleFactor(app.upscaleDlssPreset());
    view.setDenoiserType(choice, scale);
  });
  // Qt calls slots in the order they were connected, so "hdr_on" reaches the renderer before the
  // reaction connected next switches the output.
  connectRendererOptions(app, view);
  // The option's change switches the presented image's range.
  connect(&app, &AppProps::hdrOnChanged, [this](bool on) { onHdrOutputChanged(on); });
  connectSnapFields(app, view);
  connect(&app, &AppProps::snapshotFirstFrameChanged, [this](int frame) {
    // The offline job is shared state under renderStateLock, so the first frame is written only
    // while holding it.
    const std::lock_guard lock(renderStateLock);
    offlineJob.firstFrame = frame;
  });
  connectSceneViewFields(*sceneProperties, view);
  // The first application of every setting, stored or default.
  app.notifyAll();
  // Both re-emissions must follow the last connection, because Qt does not replay a signal to
  // slots connected later.
  sceneProperties->notifyAll();
}

void TirselApp::onHdrOutputChanged(bool on) {
  // Without an HDR display or forced support the request ends here and hdrOutput keeps its value;
  // the "hdr_on" option has its own connection and is sent regardless.
  if (!renderer->hdrDisplayAvailable() && !forceHdrSupport) return;
  // A repeated value, as a re-emission brings, does not switch the output again.
  if (on == hdrOutput) return;
  hdrOutput = on;
  renderer->setHdrOutput(on);
}

void TirselApp::applyEnlargedFont(bool enlarged) {
  // Each real switch appends two more rules to the application's style sheet, so repeated values
  // must stop here or the sheet would grow with every emission.
  if (enlarged == fontEnlarged) return;
  fontEnlarged = enlarged;
  // The rules accumulate; the last ones win.
  qApp->setStyleSheet(qApp->styleSheet() + QStringLiteral("\nQWidget { font: %1px; }").arg(enlarged ? 14 : 11));
  // Both selectors weigh the same and a group box is also a QWidget, so this rule has to be
  // appended after the general one each time; group boxes then stay at 13 px whether the rest is
  // 14 or 11.
  qApp->setStyleSheet(qApp->styleSheet() + QStringLiteral("\nQGroupBox { font: 13px; }"));
}
