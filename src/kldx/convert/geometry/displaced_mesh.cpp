/*
 * Works out how a piece of geometry is to be displaced or subdivided, looking first at the plug-in
 * handed in and then at the mesh it wraps. loadDisplacedMesh resets both outputs and lets
 * readDisplacement fill them when a displacement texture is usable; otherwise it takes a level
 * from a smoothing wrapper, which the innermost static mesh can override. The subdivision mode
 * carries the outcome: -1 stands for displacement, 0 for none, a positive number for a level.
 */
#include "displaced_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kldx/params/plugin_queries.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

bool isUsable(const RendererPlugin* plugin, const char* name) {
  return isParamUsable(plugin, findParamIndex(plugin, name), false, 0, 0);
}

// Reads the displacement texture and its settings of a `GeomDisplacedMesh`
// or `GeomStaticSmoothedMesh`.
void readDisplacement(const RendererPlugin* plugin, const DisplacementScene& scene, bool& subdivisionRequested,
                      DisplacementSettings& settings) {
  // The request flag and the mode of -1 are set before the type checks, so each early return below
  // has to undo the mode itself: one sets 0, the other restores the defaults. The flag stays true
  // in both cases.
  subdivisionRequested = true;
  settings.subdivisionMode = -1;
  settings.materialId = kNoMaterialId;
  const int displace2D = readIntNamed(plugin, "displace_2d");
  const int vector = readIntNamed(plugin, "vector_displacement");
  if (vector != 0 && vector != 3) {
    settings.subdivisionMode = 0;
    logWarning("Unsupported displacement type (%d) for mesh '%s'", vector, pluginName(plugin));
    return;
  }
  if (displace2D) {
    settings.subdivisionExtra = 0;
    if (!scene.allow2DEmulation) {
      logWarning(
          "Skipping displacement of type \"2D\" for mesh '%s'. Emulation through 3D displacement is "
          "disabled in settings.",
          pluginName(plugin));
      settings = DisplacementSettings{};
      return;
    }
    logInfo(
        "Displacement type \"2D\" for mesh '%s' is emulated with actual geometry tessellation and uses more "
        "memory.",
        pluginName(plugin));
  } else {
    settings.subdivisionExtra = vector == 3 ? 2 : 0;
  }
  const bool floatTexture = isUsable(plugin, "displacement_tex_float");
  // A usable float texture is preferred to the colour one, and its 1 replaces the 0 or 2 chosen
  // above.
  if (floatTexture) settings.subdivisionExtra = 1;
  const char* parameter = floatTexture ? "displacement_tex_float" : "displacement_tex_color";
  const int texture = findParamIndex(plugin, parameter);
  if (scene.textures) settings.materialId = scene.textures->displacementTexture(plugin, parameter);
  const RendererPlugin* connected = readPluginParamByIndex(plugin, texture, 0, nullptr, nullptr);
  const char* connectedType = connected ? KUtils::getPluginTypeName(connected) : nullptr;
  settings.materialExtra = connectedType && std::strncmp(connectedType, "TexMulti", 8) == 0 ? 1 : 0;
  if (settings.materialId != kNoMaterialId && !scene.liveLink && scene.textures && scene.animatedTextures &&
      scene.textures->isTimeDependent(settings.materialId)) {
    scene.animatedTextures->insert(settings.materialId);
  }
  settings.shift = readFloatNamed(plugin, "displacement_shift");
  settings.amount = readFloatNamed(plugin, "displacement_amount");
  // With an amount of 2 and a global amount of 0.5, the settings receive 1.
  if (readIntNamed(plugin, "use_globals")) settings.amount *= scene.globalAmount;
  if (readIntNamed(plugin, "use_bounds")) {
    const KUtils::Color low = readColorParam(plugin, findParamIndex(plugin, "min_bound"), 0, 0.0);
    const KUtils::Color high = readColorParam(plugin, findParamIndex(plugin, "max_bound"), 0, 0.0);
    settings.rangeMin[0] = low.r;
    settings.rangeMin[1] = low.g;
    settings.rangeMin[2] = low.b;
    settings.rangeMax[0] = high.r;
    settings.rangeMax[1] = high.g;
    settings.rangeMax[2] = high.b;
  }
}

}  // namespace

// The clamp lifts the smallest positive counts to 1, so that 0 is left for counts of zero or less.
// For 256, log2 gives about 8, times 0.34 is about 2.72, and the cast cuts it to level 2.
int32_t subdivsToLevel(int32_t count) {
  if (count <= 0) return 0;
  const int32_t level =
      count <= 8 ? count - 2 : static_cast<int32_t>(std::log2(static_cast<double>(count) + 0.01) * 0.34);
  return std::clamp(level, 1, 5);
}

bool isMeshWrapperPlugin(const RendererPlugin* plugin) {
  if (!plugin) return false;
  if (isPluginType(plugin, "GeomInstancer")) return true;
  // Decided by type before the parameter lookup, so these three end an unwrapping loop even if
  // they have a "mesh" parameter.
  if (isPluginType(plugin, "GeomStaticMesh") || isPluginType(plugin, "GeomMeshFile") ||
      isPluginType(plugin, "GeomMayaHair")) {
    return false;
  }
  return findParamIndex(plugin, "mesh") >= 0;
}

RendererPlugin* wrappedMeshPlugin(const RendererPlugin* wrapper) {
  return readPluginParam(wrapper, isPluginType(wrapper, "GeomInstancer") ? "sources" : "mesh", 0, nullptr, nullptr);
}

void loadDisplacedMesh(const RendererPlugin* plugin, const DisplacementScene& scene, bool& subdivisionRequested,
                       DisplacementSettings& settings) {
  subdivisionRequested = false;
  settings = DisplacementSettings{};
  if (!plugin) return;
  const bool smoothed = isPluginType(plugin, "GeomStaticSmoothedMesh");
  if (smoothed || isPluginType(plugin, "GeomDisplacedMesh")) {
    if (isUsable(plugin, "displacement_tex_float") || isUsable(plugin, "displacement_tex_color")) {
      readDisplacement(plugin, scene, subdivisionRequested, settings);
      return;
    }
    // A displaced mesh with no usable texture keeps the defaults and ends here; a smoothed one
    // goes on to its subdivision settings.
    if (!smoothed) return;
    // Under global settings a level is stored, but subdivisionRequested stays false unless the
    // inner mesh sets a level of its own below.
    if (readIntNamed(plugin, "use_globals")) {
      settings.subdivisionMode = scene.defaultLevel;
    } else {
      settings.subdivisionMode =
          paramNamed(plugin, "max_subdivs") ? subdivsToLevel(readIntNamed(plugin, "max_subdivs")) : 2;
      subdivisionRequested = true;
    }
  }
  const RendererPlugin* mesh = plugin;
  // Wrappers cannot nest deeper than the scene has plug-ins; the bound only
  // stops a wrapper that wraps itself.
  for (int depth = 0; isMeshWrapperPlugin(mesh); ++depth) {
    // Up to 64 wrappers are followed. A longer or circular chain turns into null here and ends
    // with mode 0, as does a wrapper with nothing inside.
    mesh = depth < 64 ? wrappedMeshPlugin(mesh) : nullptr;
    if (!mesh) {
      settings.subdivisionMode = 0;
      return;
    }
  }
  if (!isPluginType(mesh, "GeomStaticMesh")) return;
  if (paramNamed(mesh, "osd_subdiv_enable") && !readIntNamed(mesh, "osd_subdiv_enable")) return;
  if (paramNamed(mesh, "osd_subdiv_level")) {
    // Replaces a level taken from the wrapper: with max_subdivs at 256 (level 2) and
    // osd_subdiv_level at 7, the result is 5, the upper limit.
    settings.subdivisionMode = std::clamp(readIntNamed(mesh, "osd_subdiv_level"), 0, 5);
    subdivisionRequested = true;
  }
}

}  // namespace kldx
