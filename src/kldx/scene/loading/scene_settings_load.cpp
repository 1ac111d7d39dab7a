// The scene's settings plug-ins: units and up axis, the exporting host and
// versions, and the output's frame rate and animation range.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kldx/params/anim_param_registry.h"
#include "kldx/convert/scene_settings.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/materials/material_manager.h"
#include "kldx/params/param_readers.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/objects/cameras/camera.h"

namespace kldx {

namespace {

const char* readString(const RendererPlugin* plugin, const char* name) {
  return readStringParam(plugin, findParamIndex(plugin, name), 0, 0.0);
}

// Null when the plug-in has no parameter list or no parameter of this name, which lets
// loadSettingsOutput tell an absent value from a stored zero.
KUtils::KeloPluginParameter* parameter(const RendererPlugin* plugin, const char* name) {
  KUtils::KeloParameterList* list = plugin->getParameterList();
  const int index = findParamIndex(plugin, name);
  return list && index >= 0 ? list->getParam(index) : nullptr;
}

// At most `limit` characters of `text`.
KUtils::CharString cut(const char* text, int limit) {
  // The length is compared as size_t before the cast, so a very long text is cut to the limit
  // instead of wrapping in int. Null text gives an empty string.
  return text ? KUtils::CharString(text, static_cast<int>(std::min<size_t>(std::strlen(text), limit))) : "";
}

// A build number text; out-of-range values saturate.
int32_t parseBuild(const char* text) {
  // strtol stops at the first character that is not a digit and gives 0 when there are none, so
  // "123b" reads as 123. The text must not be null.
  const long value = std::strtol(text, nullptr, 10);
  return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// A scene value truncated into an integer, saturating (NaN gives 0).
template <typename T>
T saturate(double value) {
  // NaN fails both range comparisons below and would reach the cast, whose result is undefined for
  // it.
  if (std::isnan(value)) return 0;
  // For int32_t the upper bound is 2147483647 / 2 + 1 = 1073741824, doubled to 2147483648. Halving
  // first keeps the integer addition from overflowing.
  constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
  // The type's maximum plus one, exact in a double.
  constexpr double high = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
  if (value <= low) return std::numeric_limits<T>::min();
  // Values just below the bound still fit: 2147483647.5 truncates to 2147483647.
  if (value >= high) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// The frames a `frames` list names: single frames and [a, b] ranges. Grows
// [first, last] to take them in when `widen`.
int64_t countFrames(KUtils::KeloPluginParameter* frames, double& first, double& last, bool widen) {
  // Without a list the count is 0 and first and last stay as the caller set them.
  if (!frames) return 0;
  int64_t count = 0;
  const int elements = std::max(frames->getCount(0.0), 0);
  for (int i = 0; i < elements; ++i) {
    double a = 0.0;
    double b = 0.0;
    // A nested list that cannot be opened takes the other branch and counts as one frame.
    if (frames->getType(i, 0.0) == KUtils::kParamList && frames->openNestedListAt(i)) {
      a = frames->getFloat(0, 0.0);
      b = frames->getFloat(1, 0.0);
      frames->closeNestedList();
      // Both ends count, so [10, 20] adds 11 frames. A fractional span is truncated first: [1,
      // 2.5] adds 2.
      count += saturate<int64_t>(b - a) + 1;
    } else {
      a = b = frames->getFloat(i, 0.0);
      ++count;
    }
    if (widen) {
      first = std::min(first, a);
      last = std::max(last, b);
    }
  }
  return count;
}

}  // namespace

// Passes on the stored scale under this scene's index; without a material converter there is
// nothing to update.
void SceneConversion::shareSceneScale() const {
  if (MaterialManager* materials = scene_.materialConverter())
    materials->setSceneScale(scene_.sceneIndex, scene_.settings.metresPerUnit);
}

// The scale is stored before it is shared because shareSceneScale sends the stored value, not an
// argument.
void SceneConversion::setSceneScale(float metersPerUnit) {
  scene_.settings.metresPerUnit = metersPerUnit;
  shareSceneScale();
  logInfo("Scene scale set. One scene unit equals %.6f meters.", metersPerUnit);
}

// The outputs start from the scene's current values, so they are filled even when the plug-in is
// absent. With apply false the scene itself is not changed and the caller only gets the values.
void SceneConversion::loadSettingsUnitsInfo(const KeloPluginMap& plugins, KUtils::Vector& upDirection,
                                            double& framesPerUnitOut, float& metersPerUnit, bool apply) {
  logDev("Loading SettingsUnitsInfo");
  metersPerUnit = scene_.settings.metresPerUnit;
  framesPerUnitOut = scene_.timeline.framesPerUnit;
  upDirection = scene_.renderCam->upAxisZ ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
  if (const RendererPlugin* units = plugins.findFirst("SettingsUnitsInfo")) {
    metersPerUnit = readFloatNamed(units, "meters_scale");
    if (apply) {
      scene_.settings.photometricScale = readFloatNamed(units, "photometric_scale");
      scene_.settings.rgbColorSpace = readIntParam(units, findParamIndex(units, "rgb_color_space"), 0, 0.0);
      scene_.settings.ocioConfigFile = cut(readString(units, "ocio_config_file"), INT_MAX);
    }
    framesPerUnitOut = kldx::framesPerUnit(readFloatNamed(units, "frames_scale"), readFloatNamed(units, "seconds_scale"));
    upDirection = readVectorParam(units, findParamIndex(units, "scene_upDir"), 0, 0.0);
  }
  if (!apply) return;
  switch (classifyUpDirection(upDirection)) {
    case UpAxis::Z:
      scene_.renderCam->upAxisZ = 1;
      break;
    case UpAxis::Y:
      scene_.renderCam->upAxisZ = 0;
      break;
    // The scene falls back to Z, while the upDirection output keeps the vector as it was read.
    case UpAxis::Unrecognized:
      scene_.renderCam->upAxisZ = 1;
      logWarning("SettingsUnitsInfo: Unrecognized scene up direction, using Z axis !");
      break;
  }
  scene_.renderCam->changed = true;
  setSceneScale(metersPerUnit);
  scene_.timeline.framesPerUnit = framesPerUnitOut;
}

// Returns the host kind, 0 when the plug-in is absent. With apply the stored kind is reset before
// the lookup, so a scene without the plug-in does not keep an earlier kind; the other fields do
// keep their values then.
int32_t SceneConversion::loadInfoRenderEngine(const KeloPluginMap& plugins, bool apply) {
  if (apply) scene_.settings.hostKind = 0;
  const RendererPlugin* engine = plugins.findFirst("InfoRenderEngine");
  if (!engine) return 0;
  const char* host = readString(engine, "host");
  const int32_t kind = classifyHostKind(host);
  if (!apply) return kind;
  scene_.settings.hostKind = kind;
  // A version is replaced only when its text parses, so unreadable text leaves the previous one in
  // place.
  if (const auto version = parseVersionTriple(readString(engine, "exporter_version")))
    scene_.settings.exporterVersion = *version;
  if (const auto version = parseVersionTriple(readString(engine, "version")))
    scene_.settings.rendererVersion = *version;
  const char* build = readString(engine, "build");
  // An empty text would parse as 0, so it is skipped and the earlier build number stays.
  if (build && *build) scene_.settings.rendererBuild = parseBuild(build);
  scene_.settings.hostName = cut(host, 127);
  scene_.settings.hostVersion = cut(readString(engine, "host_version"), 63);
  const char* engineType = readString(engine, "engine_type");
  // GPU is the default: a missing engine type counts as GPU, and only the exact lower-case "cpu"
  // selects the other engine.
  scene_.settings.gpuEngine = !engineType || std::strcmp(engineType, "cpu") != 0;
  return kind;
}

// Derives the animation range and frame count, then merges them into the scene's timeline and the
// caller's sampling settings. A primary scene replaces the timeline's range, while a further one
// can only widen it.
void SceneConversion::loadSettingsOutput(AnimSamplingSettings& sampling, bool setRange, const KeloPluginMap& plugins,
                                         double framesPerUnitIn, bool primary) {
  logDev("Loading SettingsOutput");
  sampling.animated = false;
  const RendererPlugin* output = plugins.findFirst("SettingsOutput");
  if (!output) {
    // Only the primary scene clears the timeline here; a further scene without output settings
    // leaves it alone.
    if (primary) {
      scene_.timeline.animationStart = scene_.timeline.animationEnd = 0.0;
      scene_.timeline.animated = false;
      scene_.timeline.currentTime = scene_.timeline.animationStart;
    }
    return;
  }
  const double fps = readFloatNamed(output, "frames_per_second");
  const bool hasStart = parameter(output, "anim_start") != nullptr;
  const bool hasEnd = parameter(output, "anim_end") != nullptr;
  double start = hasStart ? readFloatNamed(output, "anim_start") : 0.0;
  // A missing end collapses the range to the start. With only anim_end = 50 the range is 0 to 50.
  double end = hasEnd ? readFloatNamed(output, "anim_end") : start;
  const bool rangeFromFrames = !hasStart && !hasEnd;
  // The bounds start inverted, so the first listed frame replaces both of them.
  double first = std::numeric_limits<float>::max();
  double last = -std::numeric_limits<float>::max();
  KUtils::KeloPluginParameter* listed = parameter(output, "frames");
  int64_t frames = countFrames(listed, first, last, rangeFromFrames);
  // Without a frame list the anim_start..anim_end range names the frames.
  if (listed == nullptr && !rangeFromFrames && end >= start) frames = saturate<int64_t>(end - start) + 1;
  // An empty list leaves the inverted bounds in place, so they are used only when at least one
  // frame was counted.
  if (rangeFromFrames && frames > 0) {
    start = first;
    end = last;
  }
  sampling.animated = frames > 1;
  // The first animated scene fixes the timeline's frames per unit; later ones find the flag set
  // and do not replace it.
  if (!scene_.timeline.framesPerUnitKnown && frames > 1) {
    scene_.timeline.framesPerUnit = framesPerUnitIn;
    scene_.timeline.framesPerUnitKnown = true;
  }
  // Read after the block above, which may just have set the timeline's value.
  const double f = scene_.timeline.fixedTimeBase ? scene_.timeline.framesPerUnit : framesPerUnitIn;
  // f is the scene's time units per second (its frames per unit).
  sampling.timeUnitsPerSecond = f;
  const double s = start * fps;
  const double e = end * fps;
  // The range is the first and last frames' times in seconds, the times
  // the scene's animation is evaluated at (the timeline's and a sequence's
  // frame N is N / fps).
  const double startSeconds = fps > 0.0 ? start / fps : 0.0;
  // At 24 frames per second an end of 120 becomes 5 seconds. A rate of zero or less gives 0 and
  // avoids the division.
  const double endSeconds = fps > 0.0 ? end / fps : 0.0;
  if (primary) {
    scene_.timeline.animationStart = startSeconds;
    scene_.timeline.animationEnd = endSeconds;
  } else if (!(scene_.records.sceneAsset && scene_.records.sceneAsset->liveLinkHost)) {
    // A scene asset from a live-link host skips this, so it does not stretch the range.
    scene_.timeline.animationStart = std::min(scene_.timeline.animationStart, startSeconds);
    scene_.timeline.animationEnd = std::max(scene_.timeline.animationEnd, endSeconds);
  }
  if (setRange) {
    sampling.overrides.enabled = true;
    sampling.overrides.speed = 1.0f;
    sampling.overrides.start = saturate<int32_t>(s);
    sampling.overrides.length = saturate<int32_t>(e - s + 1.0);
  }
  sampling.overrides.frameRate = static_cast<float>(f);
  if (primary) {
    scene_.timeline.animated = sampling.animated;
    // Needs the new animationStart, so it has to follow the range update above.
    scene_.timeline.currentTime = scene_.timeline.animationStart;
    // Scene frames become seconds at the loaded scene's own rate.
    if (fps > 0.0) scene_.timeline.animation.frameRate = fps;
  } else {
    // Once animated, the timeline stays so: a still scene added later cannot clear the flag.
    scene_.timeline.animated = scene_.timeline.animated || sampling.animated;
  }
}

}  // namespace kldx
