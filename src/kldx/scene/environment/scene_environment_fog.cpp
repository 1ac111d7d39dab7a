// The scene's environment fog: the first enabled fog among the volumes of
// the environment settings becomes the renderer's scattering fog, limited
// to the insides of its gizmos' meshes when it lists gizmos.
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "kldx/params/plugin_queries.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/records/renderer_option_writer.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/scene/environment/fog_gizmo_reading.h"
#include "kldx/scene/environment/scene_environment.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/scene/records/scene_load_records.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/scene/records/scene_timeline.h"
#include "kldx/services/scene_services.h"
#include "kldx/lights/light_ex.h"
#include "kldx/lights/light_table.h"
#include "kldx/scene/loading/scene_geometry_loading.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/loading/scene_live_link_records.h"
#include "kldx/shading/scene_shading_graphs_adapter.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"

namespace kldx {

namespace {

// The ray march never takes more steps than this per ray.
constexpr int32_t kFogMaxSteps = 100;

KUtils::Color fogColor(const RendererPlugin* fog, const char* name) {
  return readColorParam(fog, findParamIndex(fog, name), 0, 0.0);
}

// A graph of the fog's textures named `names`, completed under `graphName`
// and kept when it completed without errors and holds nodes; null (and
// the outputs cleared) otherwise.
ShadingGraph* buildFogGraph(ShadingGraphManager& manager, const RendererPlugin* fog,
                            std::initializer_list<std::pair<const char*, ShadingNode**>> outputs,
                            const char* graphName, ShadingConversionContext& context) {
  // The graph has to exist before its parameters can be tried, so it is made even for a fog
  // without textures and destroyed again below.
  ShadingGraph* graph = manager.createGraph();
  bool any = false;
  for (const auto& [name, output] : outputs) {
    *output = graph->addTexturedParam(fog, name, nullptr, context, 0, 0, 1.0f, nullptr);
    // One textured parameter is enough to keep the graph; the outputs of the others stay null.
    any = any || *output;
  }
  if (any) {
    graph->finalize(graphName, false);
    // Finishing a graph does not mean that it is usable: unsupported node types, a cycle or an
    // overflow are found in its state afterwards, and each of them rejects the whole graph.
    const bool failed = !graph->unsupportedTypes.empty() || graph->hasCycle || graph->overflow;
    if (!failed && !graph->nodes.empty()) return graph;
  }
  // Outputs that were found belong to the graph being destroyed, so all of them are nulled to keep
  // the caller from holding pointers into it.
  manager.destroyGraph(graph);
  for (const auto& [name, output] : outputs) *output = nullptr;
  return nullptr;
}

}  // namespace

std::array<int32_t, 7> SceneEnvironment::fogGraphWords() const {
  std::array<int32_t, 7> words{-1, -1, -1, -1, -1, -1, -1};
  // Fills a graph's stream start and then its outputs' slots in fixed positions. The index
  // advances for null outputs too, so a gap never shifts the later words: a density graph at 40
  // with only a transparency output in slot 3 gives 40, -1, 3.
  const auto place = [&](size_t at, const ShadingGraph* graph, std::initializer_list<const ShadingNode*> outputs) {
    // Without a place in the stream the result slots mean nothing to a reader, so the outputs stay
    // -1 along with the graph.
    if (!graph || graph->streamStart < 0) return;
    words[at] = graph->streamStart;
    for (const ShadingNode* output : outputs) {
      ++at;
      if (output) words[at] = output->resultSlot;
    }
  };
  const EnvironmentFogGraphs& g = fogGraphs;
  place(0, g.density, {g.densityTexture, g.transparencyTexture});
  place(3, g.colour, {g.colourTexture, g.emissionTexture, g.emissionMultiplierTexture});
  return words;
}

void SceneEnvironment::releaseEnvironmentFogGraphs() {
  auto* adapter = dynamic_cast<SceneShadingGraphsAdapter*>(parts_.hub.shadingGraphManager);
  if (!adapter) return;
  adapter->manager().destroyGraph(fogGraphs.density);
  adapter->manager().destroyGraph(fogGraphs.colour);
  // The output nodes go with their graphs, so the whole struct is reset, not just the two graph
  // pointers.
  fogGraphs = {};
}

void SceneEnvironment::loadEnvironmentFogGraphs(const RendererPlugin& fog, LoadContext& context) {
  auto* adapter = dynamic_cast<SceneShadingGraphsAdapter*>(parts_.hub.shadingGraphManager);
  if (!adapter) return;
  ShadingGraphManager& manager = adapter->manager();
  // The old graphs must go before the new ones are built: the builds overwrite the pointers, and
  // the old graphs could then no longer be destroyed.
  releaseEnvironmentFogGraphs();
  const PluginConversionContext conversion = parts_.conversion.materialConversion(context);
  ShadingConversionContext graphContext;
  // The graph context only points at the conversion, so that local has to live until both graphs
  // are built.
  graphContext.converter = &conversion;
  EnvironmentFogGraphs& g = fogGraphs;
  g.density = buildFogGraph(manager, &fog,
                            {{"density_tex", &g.densityTexture}, {"transparency_tex", &g.transparencyTexture}},
                            "Global Environment Fog Density and Transparency", graphContext);
  g.colour = buildFogGraph(manager, &fog,
                           {{"color_tex", &g.colourTexture},
                            {"emission_tex", &g.emissionTexture},
                            {"emission_mult_tex", &g.emissionMultiplierTexture}},
                           "Global Environment Fog Color and Emission", graphContext);
}

// Chooses the fog, settles its gizmos and their lights, writes its numbers into the renderer
// options and finally builds its graphs, on which the texture options depend. When no enabled fog
// is found it returns before touching those options, so without `force` an earlier fog stays as it
// was.
void SceneEnvironment::loadEnvironmentFog(const KeloPluginMap& plugins, LoadContext& context, bool force) {
  const RendererOptionWriter options(parts_.roles.rendererOptions);
  // Everything an earlier fog left is switched off before the search, so a forced load that finds
  // no fog ends with none.
  if (force) {
    options.setBool("scatter_fog_enable", false);
    setFogGizmoTriangles({});
    fogGizmoSource_ = {};
  }
  const RendererPlugin* settings = plugins.findFirst("SettingsEnvironment");
  if (!settings) return;

  PluginPtrTable volumes;
  readPluginListParam(volumes, paramNamed(settings, "environment_volume"), nullptr);
  const RendererPlugin* fog = nullptr;
  int32_t enabledFogs = 0;
  for (const RendererPlugin* volume : volumes) {
    if (!volume) continue;
    if (!isPluginType(volume, "EnvironmentFog")) {
      logWarning("Ignoring unsupported volume plug-in : %s (type %s) !", pluginName(volume),
                 KUtils::getPluginTypeName(volume));
      continue;
    }
    // Disabled fogs are neither chosen nor counted, so the warning below concerns only fogs that
    // compete with each other. The first in the list wins.
    if (readIntNamed(volume, "enabled") == 0) continue;
    if (!fog) fog = volume;
    ++enabledFogs;
  }
  if (!fog) return;
  if (enabledFogs > 1) {
    logWarning("Found %d enabled environment fogs, but only one is supported. Using %s !", enabledFogs,
               pluginName(fog));
  }

  // A live link's edit of a gizmo's mesh changes the fog.
  if (parts_.liveLinkRecords && isLiveLinkConversion(parts_.loads, context))
    recordFogGizmoDependencies(*fog, *parts_.liveLinkRecords);
  // A fog whose gizmos hold no mesh fills nothing.
  const FogGizmoTime when{0.0, 0.0, parts_.timeline.animation.frameRate,
                          context.asset ? fogGizmoPathsOf(*context.asset) : FogGizmoPaths{}};
  // There are three outcomes: no value means that the fog lists no gizmo and is unlimited, an
  // empty list means that its gizmos enclose nothing, and triangles limit the fog to their
  // insides. The dependencies were recorded before this, so an edit that gives an empty gizmo a
  // mesh is still noticed.
  auto gizmos = readFogGizmoTriangles(*fog, context.objectTransform, when);
  if (gizmos && gizmos->empty()) {
    logWarning("Environment fog %s: its gizmos hold no triangles, the fog is off !", pluginName(fog));
    options.setBool("scatter_fog_enable", false);
    setFogGizmoTriangles({});
    return;
  }
  // No value becomes an empty list here, which removes the limits of an earlier fog.
  setFogGizmoTriangles(gizmos ? std::move(*gizmos) : std::vector<gpu::shaders::FogGizmoTriangle>{});
  // The gizmos' lights by the nodes the light step gave their plug-ins; a
  // light an earlier load or batch made, by its name among the lights of
  // the same file.
  SceneLightSet* own = ownLights();
  const int32_t source = context.asset ? context.asset->assetId : 0;
  setFogGizmoSettings(readFogGizmoSettings(*fog, [&](const RendererPlugin& light) -> std::optional<uint32_t> {
    // The map's keys are pointers to non-const plug-ins; the cast serves only the lookup and
    // nothing is written through it.
    const auto node = context.pluginNodes.find(const_cast<RendererPlugin*>(&light));
    // An entry with a negative node counts as not found and goes on to the search by name.
    if (node != context.pluginNodes.end() && node->second >= 0) return static_cast<uint32_t>(node->second);
    const KUtils::CharString name(pluginName(&light));
    // Names can repeat between files, so the source index must match as well. Released lights are
    // passed over, and without a light set of the scene's own the loop does not run.
    for (int k = 0; own && k < own->table().count(); ++k) {
      const LightEx* l = own->table().lightAt(k);
      if (l && !l->released && l->sourceIndex == source && l->name == name && l->id() >= 0)
        return static_cast<uint32_t>(l->id());
    }
    return std::nullopt;
  }));
  // Keyed gizmos are read again at each new time, but for a live session's
  // fog (its host sends the changes) and a material import's (its parsed
  // scene goes).
  fogGizmoSource_ = {};
  // The triangles have been moved out by now, but the optional still has a value, so this test
  // still tells whether the fog lists gizmos.
  if (gizmos && context.asset && !context.assetImport && !isLiveSessionLoad(parts_.loads, context) &&
      fogGizmosAreKeyed(*fog, when))
    fogGizmoSource_ = {fog, context.asset->assetId, context.animation.overrides, context.objectTransform};

  // The file gives lengths in scene units and the options take metres, so each length is
  // multiplied by this: a distance of 500 at 0.01 metres per unit becomes 5 metres. The 100000
  // used when the fog has no height limit is already in metres and is not scaled.
  const float d = parts_.settings.metresPerUnit;
  options.setBool("scatter_fog_enable", true);
  options.setColor("scatter_fog_color", fogColor(fog, "color"));
  options.setColor("scatter_fog_emission", fogColor(fog, "emission"));
  options.setFloat("scatter_fog_distance_meters", readFloatNamed(fog, "distance") * d);
  options.setColor("scatter_fog_transparency", fogColor(fog, "transparency"));
  options.setFloat("scatter_fog_height_meters",
                   readIntNamed(fog, "use_height") != 0 ? readFloatNamed(fog, "height") * d : 100000.0f);
  options.setBool("scatter_fog_affect_sec_rays", readIntNamed(fog, "affect_gi") != 0);
  options.setBool("scatter_fog_scatter_gi", readIntNamed(fog, "scatter_gi") != 0);

  // More steps than the ray march takes are folded into longer steps that
  // cover the same distance.
  const int32_t steps = readIntNamed(fog, "max_steps");
  const float step = readFloatNamed(fog, "step_size") * d;
  // A fog asking for 400 steps of 0.5 metres keeps 100 steps of 400 / 100 * 0.5 = 2 metres, and
  // both cover 200 metres. At 100 steps or fewer nothing changes, and a count of 0 does not reach
  // the division.
  const int32_t kept = std::min(steps, kFogMaxSteps);
  const float keptStep = kept < steps ? static_cast<float>(steps) / static_cast<float>(kept) * step : step;
  const Property* currentSteps = options.find("scatter_fog_raymarch_max_steps");
  const Property* currentStep = options.find("scatter_fog_raymarch_step_size_meters");
  // Loading the same fog again computes the same two values, so the exact comparison holds and the
  // clamping warning is not repeated. A missing option counts as a change.
  if (!currentSteps || !currentStep || currentSteps->value().asInt() != kept ||
      currentStep->value().asFloat() != keptStep) {
    if (kept < steps) {
      logWarning("Environment fog max steps clamped down from %d to %d to ensure real time performance ! Step size "
                 "changed from %.3f to %.3f to compensate !",
                 steps, kept, static_cast<double>(step), static_cast<double>(keptStep));
    }
    options.setFloat("scatter_fog_raymarch_step_size_meters", keptStep);
    options.setInt("scatter_fog_raymarch_max_steps", kept);
  }
  options.setFloat("scatter_fog_raymarch_cutoff", readFloatNamed(fog, "cutoff_threshold"));

  // Built before the options below are written, since those report which outputs the builds really
  // produced, not which textures the file names.
  loadEnvironmentFogGraphs(*fog, context);
  EnvironmentFogGraphs& g = fogGraphs;
  // One completed graph of the two is enough to count as textured.
  const bool textured = g.density || g.colour;
  options.setFloat("scatter_fog_color_tex_mult", readFloatNamed(fog, "color_mult"));
  // The output is tested and not the graph, because a colour graph may exist for an emission
  // texture alone.
  options.setBool("scatter_fog_has_color_tex", g.colourTexture != nullptr);
  options.setFloat("scatter_fog_emission_tex_mult", readFloatNamed(fog, "emission_mult"));
  options.setBool("scatter_fog_has_emission_tex", g.emissionTexture != nullptr);
  options.setInt("scatter_fog_tex_mode", textured ? 2 : 0);
  // Ground fog is enabled only while no texture graph shapes the fog, so this is always the
  // opposite of the textured case above.
  options.setBool("scatter_fog_tex_enable_ground_fog", !textured);
}

}  // namespace kldx
