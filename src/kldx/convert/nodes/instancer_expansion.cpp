/*
 * Walks the instance lists of instancer plug-ins and places one copy per listed source.
 * loadInstancers and expand are the ways in from the load steps; loadInstancer and
 * loadGeomInstancer read their two list layouts, and both hand each copy to instancePlugin. That
 * method may find another instancer inside the copy and call back into the loaders, so the whole
 * expansion is recursive. Two pieces of shared state bound the recursion: chain_ stops an
 * instancer that is already being expanded, and placed_ limits the total number of copies. Nested
 * lists are read through one stateful parameter object, so each opened list must be closed before
 * the next is opened.
 */
#include "instancer_expansion.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>

#include "graph/kldx_graph.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/params/anim_param_registry.h"
#include "kldx/convert/load_progress.h"
#include "kldx/params/plugin_queries.h"
#include "user_attributes.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/render_log.h"
#include "kutils/system/precise_timer.h"

namespace kldx {

namespace {

// Bits of an instance's additional-parameter flags word, in the order of
// their elements.
constexpr uint32_t kInstancerObjectIdBit = 0x2;
constexpr uint32_t kInstancerTextBit = 0x8;
constexpr uint32_t kInstancerMaterialBit = 0x20;
constexpr uint32_t kInstancerVisibilityBit = 0x2000;
// The order here is that of the elements, not of the bit values: 0x400 comes before 0x20, and
// 0x800 before 0x80. Sorting the table would make loadInstancer read elements from the wrong
// positions.
constexpr uint32_t kInstancerElementOrder[] = {0x2, 0x4, 0x8, 0x400, 0x20, 0x40, 0x800, 0x80, 0x200, 0x2000};

// Words of one instance's extra channels: tint colour, uv offset, unused.
constexpr int32_t kExtraChannelWords = 10;

bool isNodePlugin(const RendererPlugin* plugin) { return isPluginType(plugin, "Node"); }

RendererPlugin* pluginElement(KUtils::KeloPluginParameter& list, int index, double time) {
  return rendererPluginOf(list.getObject(index, time, nullptr));
}

KUtils::Transform singleTransform(const KUtils::DoubleTransform& t) {
  return {t.m, {static_cast<float>(t.offset[0]), static_cast<float>(t.offset[1]), static_cast<float>(t.offset[2])}};
}

// transform + velocity × (0 − t), the offset in double precision.
KUtils::Transform instanceTransformAt(const KUtils::DoubleTransform& transform,
                                      const KUtils::DoubleTransform& velocity, double t) {
  // The matrix is moved in single precision, but offsets subtract in double and narrow last, so a
  // large offset and a large movement can cancel without losing the small remainder. With offset
  // 10, velocity 2 and t = 3 the result is 4.
  const float f = static_cast<float>(-t);
  KUtils::Transform result;
  for (int c = 0; c < 3; ++c) result.m[c] = transform.m[c] + velocity.m[c] * f;
  const auto moved = [&](int k) { return static_cast<float>(transform.offset[k] - velocity.offset[k] * t); };
  result.offset = {moved(0), moved(1), moved(2)};
  return result;
}

// The colour and uv offset of the extra-channel entry that starts at
// `first`, when the channels hold all of it.
void applyExtraChannels(InstanceAttributes& record, const KUtils::SharedArray<int>& words, int32_t first) {
  // Only the first five words of an entry are read, so the test asks for those five. An entry
  // starting at word 10 needs at least 15 words; otherwise the record keeps its flags and values
  // unchanged.
  if (first < 0 || first + 4 >= words.count()) return;
  // The int array carries float bit patterns, so the bits are reinterpreted; a numeric conversion
  // would give different values.
  for (int k = 0; k < 3; ++k) record.colour[k] = std::bit_cast<float>(words[first + k]);
  record.uvOffset[0] = std::bit_cast<float>(words[first + 3]);
  record.uvOffset[1] = std::bit_cast<float>(words[first + 4]);
  record.flags |= InstanceAttributes::HasColour | InstanceAttributes::HasUVOffset;
}

// The one plug-in of an unindexed list, or the one whose index stands at
// `i`; null when there is none.
RendererPlugin* indexedPlugin(const std::vector<RendererPlugin*>& plugins, const KUtils::SharedArray<int>& indices,
                              int32_t i) {
  if (plugins.empty()) return nullptr;
  // A lone plug-in without indices serves all instances. Several plug-ins without indices serve
  // none, because the next test then fails for any position.
  if (plugins.size() == 1 && indices.count() == 0) return plugins[0];
  if (i >= indices.count()) return nullptr;
  const int32_t j = indices[i];
  // A negative or too large index means that this instance has no plug-in, which callers treat as
  // a normal case.
  return j >= 0 && static_cast<size_t>(j) < plugins.size() ? plugins[static_cast<size_t>(j)] : nullptr;
}

}  // namespace

// Reads and registers a plug-in's list on first use and answers from handles_ afterwards, so
// instances sharing a trimmer share one handle.
int64_t VisibilityListCache::getHandle(const RendererPlugin* plugin) {
  if (!plugin) return -1;
  if (const auto it = handles_.find(plugin); it != handles_.end()) return it->second;
  if (!topLevel_) return -1;
  const KUtils::SharedArray<int> values = readIntList(paramNamed(plugin, "visibility_list"), 0.0);
  auto list = std::make_shared<std::vector<int32_t>>();
  list->reserve(static_cast<size_t>(values.count()));
  for (int32_t k = 0; k < values.count(); ++k) list->push_back(values[k]);
  const uint64_t handle = topLevel_->addFaceVisibilityList(std::move(list));
  // The top level's own "no list" value is translated to the -1 that callers expect, before the
  // cast and before anything is cached.
  if (handle == kNoFaceVisibilityList) return -1;
  const int64_t result = static_cast<int64_t>(handle);
  handles_.emplace(plugin, result);
  return result;
}

// Both outputs are reset first, so a missing or empty parameter leaves them empty rather than
// holding the previous call's contents. The results are meant for indexedPlugin, which pairs an
// instance's position with a plug-in.
void readIndexedPluginListParam(KUtils::KeloPluginParameter* param, double time, std::vector<RendererPlugin*>& plugins,
                                KUtils::SharedArray<int>& indices) {
  plugins.clear();
  indices = {};
  if (!param) return;
  const int n = param->getCount(time);
  if (n == 0) return;
  // A count of -1 is handled like a single plug-in, and so is a list whose first element is not
  // itself a list; neither form yields indices.
  if (n == -1 || param->getType(0, time) != KUtils::kParamList) {
    if (RendererPlugin* plugin = pluginElement(*param, 0, time)) plugins.push_back(plugin);
    return;
  }
  if (n < 2) return;
  // While a nested list is open, getCount and getObject on the same parameter address that inner
  // list. It has to be closed again before list 1 can be opened from the outer level.
  if (param->openNestedList(0)) {
    const int count = param->getCount(time);
    for (int k = 0; k < count; ++k) {
      if (RendererPlugin* plugin = pluginElement(*param, k, time)) plugins.push_back(plugin);
    }
    param->closeNestedList();
  }
  if (param->openNestedList(1)) {
    indices = readIntList(param, time);
    param->closeNestedList();
  }
}

// The mode is added to the bits already set, so a scope opened inside another keeps the outer
// one's marks. The whole earlier word is saved, which lets scopes nest as long as they end in
// reverse order.
InstancerScope::InstancerScope(NodeConversion& nodes, uint32_t mode, const RendererPlugin* holder)
    : nodes_(&nodes), previous_(nodes.instancerFlags()), items_(nodes.items(), holder) {
  nodes.setInstancerFlags(previous_ | mode);
}

// previous_ copies the word during initialisation, before the body changes it. The referenced word
// must outlive the scope, since the destructor writes to it.
InstancerScope::InstancerScope(uint32_t& flags, InstancerItems* items, uint32_t mode, const RendererPlugin* holder)
    : flags_(&flags), previous_(flags), items_(items, holder) {
  flags = previous_ | mode;
}

InstancerScope::~InstancerScope() {
  // Each constructor sets just one of nodes_ and flags_, so a null nodes_ means flags_ is valid.
  // The word is restored before items_ is destroyed, as members go after this body.
  if (nodes_) {
    nodes_->setInstancerFlags(previous_);
  } else {
    *flags_ = previous_;
  }
}

// Both arguments are kept by reference, so the services and the context must outlive this object.
InstancerExpansion::InstancerExpansion(const InstancerExpansionServices& services, LoadContext& context)
    : services_(services), context_(context) {}

// Looks for the instancer anywhere in the current chain, not just at its end, so a loop through
// others is caught too: if A places B and B places A, the second A is refused.
InstancerExpansion::ChainGuard::ChainGuard(InstancerExpansion& expansion, const RendererPlugin* instancer)
    : expansion_(expansion),
      entered_(std::find(expansion.chain_.begin(), expansion.chain_.end(), instancer) == expansion.chain_.end()) {
  if (entered_) {
    expansion_.chain_.push_back(instancer);
  } else {
    logWarning("Instancer '%s' places itself, skipping it!", pluginName(instancer));
  }
}

InstancerExpansion::ChainGuard::~ChainGuard() {
  // A refused guard pushed nothing and must not pop, or it would remove an entry that an outer
  // guard still owns. Popping on exit also lets the same instancer be expanded again later, side
  // by side with its earlier use.
  if (entered_) expansion_.chain_.pop_back();
}

void InstancerExpansion::expand(RendererPlugin* node, RendererPlugin* geometry, const KUtils::Transform& transform,
                                LoadContext& context) {
  (void)context;  // the expansion's own context
  if (isPluginType(geometry, "GeomRayserverInstancer")) {
    // The scope is opened even without a scene loader, so the items still hear of the node's
    // expansion.
    const InstancerScope scope(services_.nodes, NodeConversion::kScenePlacing, node);
    if (services_.scenes) {
      services_.scenes->loadGeomRayserverInstancer(geometry, transform, -1, KUtils::CharString(pluginName(node)),
                                                   context_);
    }
    return;
  }
  const InstancerScope scope(services_.nodes, NodeConversion::kInstancerExpanding, node);
  if (isPluginType(geometry, "Instancer2")) {
    loadInstancer(geometry, &transform, 0, 1);
  } else if (isPluginType(geometry, "GeomInstancer")) {
    // No default material is needed here: with a holder given, the fallback material is read from
    // that node.
    loadGeomInstancer(node, geometry, &transform, nullptr);
  }
}

void InstancerExpansion::loadInstancers(const KeloPluginMap& plugins) {
  const KUtils::PreciseTimer timer;
  KeloPluginMap::PluginTable instancers;
  plugins.getAll(instancers, "Instancer");
  logDev("Instancer plugins found: %d", instancers.count());
  for (int32_t k = 0; k < instancers.count(); ++k) {
    // One scope per instancer, so that each is announced as the holder of its own copies and the
    // flags word is restored in between.
    const InstancerScope scope(services_.nodes, NodeConversion::kInstancerExpanding, instancers[k]);
    loadInstancer(instancers[k], nullptr, k, instancers.count());
  }
  logDev("Instancers loaded in %.2f seconds.", static_cast<double>(timer.elapsed(1)) / 1000.0);
}

// Returns the parent id for an instancer's copies, or -1 outside hierarchy mode. The items are
// told in both cases. The tree node stands at identity because the callers compose full placements
// for the copies themselves.
MovableUID InstancerExpansion::addInstancerNode(const RendererPlugin* instancer) {
  InstancerItems* items = services_.nodes.items();
  if (!services_.hierarchyMode) {
    if (items) items->itemMade(instancer, -1, -1);
    return -1;
  }
  TransformTree& tree = services_.tree;
  const KUtils::CharString name(pluginName(instancer));
  const MovableUID id = tree.addNode({KUtils::Matrix::identity(), {}}, {}, name, name, context_.rootNode,
                                     context_.upDirectionFlag, -1, Graph::kFlagExternal);
  // The flag is set only on a node that was really added, and only in a tree that is not keyed by
  // id.
  if (id >= 0 && !tree.idKeyed()) tree.addFlags(id, TransformTree::kInstancer);
  if (items) items->itemMade(instancer, -1, id);
  return id;
}

// Calls the progress callback unconditionally, so the caller must have checked that one is set.
void InstancerExpansion::reportInstancerProgress(int32_t done, int32_t instances, int32_t index, int32_t count) {
  // Calling an empty std::function throws, hence the test.
  const std::string statistics = services_.statisticsText ? services_.statisticsText() : std::string();
  char text[1024];
  std::snprintf(text, sizeof text, "Loaded instance %d of %d from instancer %d of %d | %s", done, instances, index + 1,
                count, statistics.c_str());
  // Many large instancers count past 32 bits.
  const auto [current, total] =
      reportedProgress(int64_t{index} * instances + done, int64_t{count} * instances);
  context_.progress(context_.progressUserData, text, current, total);
}

// Element 0 of the list is a time and elements 1 to n - 1 are instances, each a nested list: id,
// transform, velocity, optional parts, then the plug-ins to place. The optional parts have no
// fixed positions, so next tracks where the following one starts.
void InstancerExpansion::loadInstancer(RendererPlugin* instancer, const KUtils::Transform* base, int32_t index,
                                       int32_t count) {
  if (!instancer) return;
  // A file can make an instancer place itself: its copies stop there.
  const ChainGuard guard(*this, instancer);
  if (!guard.entered()) return;
  KUtils::KeloPluginParameter* instances = paramNamed(instancer, "instances");
  if (!instances || readIntNamed(instancer, "visible") == 0) return;
  const bool timeInstancing = readIntNamed(instancer, "use_time_instancing") != 0;
  const bool additional = readIntNamed(instancer, "use_additional_params") != 0;
  const bool useVisibility = readIntNamed(instancer, "use_visibility") != 0;

  const int32_t n = instances->getCount(0.0);
  // This also stops on a negative count, before element 0 is read.
  if (n < 1) return;
  const double t = instances->getFloat(0, 0.0);
  // Up to 10,000,000 instances, progress comes with each 10,000th; 20,000,000 instances report at
  // each 20,000th. The last instance has its own test below.
  const int32_t interval = std::max((n - 1) / 1000, 10000);
  context_.pathExists = false;
  const MovableUID parent = addInstancerNode(instancer);
  const KUtils::SharedArray<int> extra = additional ? readExtraChannels(instancer) : KUtils::SharedArray<int>{};
  VisibilityListCache visibilityLists(services_.topLevel);

  // Once the budget is spent, instancePlugin would refuse the rest anyway; leaving the loop saves
  // reading them.
  for (int32_t i = 1; i < n && !budgetSpent(); ++i) {
    // The list position i also selects the extra-channel entry, while the zero-based j is used for
    // names and progress.
    const int32_t j = i - 1;
    if (instances->openNestedList(i)) {
      // An alias, not a copy: with the nested list open, the parameter's reads now address this
      // instance's elements.
      KUtils::KeloPluginParameter& element = *instances;
      const int32_t elements = element.getCount(0.0);
      InstanceAttributes record;
      record.flags = InstanceAttributes::HasInstancerId;
      // Negative ids become 0.
      record.instancerId = std::max(element.getInt(0, 0.0), 0);
      KUtils::Transform placement =
          instanceTransformAt(element.getTransform(1, 0.0), element.getTransform(2, 0.0), t);
      // The base is the outer transform, so the instance is placed within the space of whatever
      // placed the instancer.
      if (base) placement = compose(*base, placement);

      // Time instancing puts two more elements after the velocity; they are stepped over here.
      int32_t next = timeInstancing ? 5 : 3;
      RendererPlugin* material = nullptr;
      RendererPlugin* trimmer = nullptr;
      if (additional) {
        // With next at 3 and flags 0x2A, the object id is element 4, the text element 5 and the
        // material element 6; next then becomes 3 + 1 + 3 = 7.
        const auto flags = static_cast<uint32_t>(element.getInt(next, 0.0));
        int32_t at = next + 1;
        for (const uint32_t bit : kInstancerElementOrder) {
          if (!(flags & bit)) continue;
          if (bit == kInstancerObjectIdBit) {
            record.objectId = element.getInt(at, 0.0);
            record.flags |= InstanceAttributes::HasObjectId;
          } else if (bit == kInstancerTextBit) {
            const char* text = element.getString(at, 0.0);
            parseUserAttributeText(record, text ? text : "", true);
          } else if (bit == kInstancerMaterialBit) {
            material = pluginElement(element, at, 0.0);
          } else if (bit == kInstancerVisibilityBit) {
            trimmer = pluginElement(element, at, 0.0);
          }
          // Advances for set bits that are not read here as well, since their elements still
          // occupy a position.
          ++at;
        }
        next += 1 + std::popcount(flags);
        applyExtraChannels(record, extra, kExtraChannelWords * i);
      }
      bool shown = true;
      // The visibility element is consumed even when it hides the instance, and it must be read
      // after the additional parameters, whose number varies.
      if (useVisibility) shown = element.getInt(next++, 0.0) != 0;
      if (shown) {
        const int64_t visibility = visibilityLists.getHandle(trimmer);
        // Everything left in the element list is a plug-in to place. In hierarchy mode the second
        // plug-in of the third instance is named "2_1".
        for (int32_t e = next; e < elements; ++e) {
          RendererPlugin* placed = pluginElement(element, e, 0.0);
          if (!placed) continue;
          char name[32] = "";
          if (services_.hierarchyMode) std::snprintf(name, sizeof name, "%d_%d", j, e - next);
          // The element list stays open: nested instancers read their own
          // parameters.
          instancePlugin(placed, KUtils::CharString(name), placement, parent, &record, material, visibility);
        }
      }
      // Without this, the next openNestedList would look for its index inside this instance's
      // list.
      instances->closeNestedList();
    }
    // Stands outside the block above, so an instance whose list did not open still counts as
    // progress.
    if (context_.progress && count > 0 && (j == n - 2 || (j > 0 && (j + 1) % interval == 0))) {
      reportInstancerProgress(j + 1, n - 1, index, count);
    }
  }
}

// Gathers parallel lists of sources, materials, trimmers, ids and transforms, then walks the
// transforms: their number decides how many copies there are, and the other lists are looked up by
// the same position. Lists that are too short are tolerated, each with its own default.
void InstancerExpansion::loadGeomInstancer(RendererPlugin* holder, RendererPlugin* instancer,
                                           const KUtils::Transform* parentTransform, RendererPlugin* defaultMaterial,
                                           const KeyedPlacement* outer) {
  if (!instancer) return;
  const ChainGuard guard(*this, instancer);
  if (!guard.entered()) return;
  if (const RendererPlugin* generator = readPluginParam(instancer, "instances_generator", 0, nullptr, nullptr)) {
    logWarning("Unsupported plug-in type ('%s') connected to GeomInstancer::instances_generator !",
               KUtils::getPluginTypeName(generator));
    return;
  }
  KUtils::KeloPluginParameter* sources = paramNamed(instancer, "sources");
  if (!sources) {
    logWarning("GeomInstancer '%s' is missing '%s' or it cannot be loaded, skipping it!", pluginName(instancer),
               "sources");
    return;
  }
  std::vector<RendererPlugin*> sourcePlugins;
  std::vector<int32_t> sourceIndices;
  // With fewer than two elements there is no index list, and all instances use the one source.
  if (sources->getCount(0.0) < 2) {
    sourcePlugins.push_back(pluginElement(*sources, 0, 0.0));
  } else {
    if (sources->openNestedList(0)) {
      const int count = sources->getCount(0.0);
      // Null sources are kept in place, so the indices read next still point at the right entries;
      // the loop below skips them.
      for (int k = 0; k < count; ++k) sourcePlugins.push_back(pluginElement(*sources, k, 0.0));
      sources->closeNestedList();
    }
    if (sources->openNestedList(1)) {
      const int count = sources->getCount(0.0);
      for (int k = 0; k < count; ++k) sourceIndices.push_back(sources->getInt(k, 0.0));
      sources->closeNestedList();
    }
  }

  std::vector<RendererPlugin*> shaders, trimmers;
  KUtils::SharedArray<int> shaderIndices, trimmerIndices;
  readIndexedPluginListParam(paramNamed(instancer, "shaders"), 0.0, shaders, shaderIndices);
  readIndexedPluginListParam(paramNamed(instancer, "trimmers"), 0.0, trimmers, trimmerIndices);
  VisibilityListCache visibilityLists(services_.topLevel);

  KUtils::SharedArray<int> ids;
  if (KUtils::KeloPluginParameter* idParam = paramNamed(instancer, "instance_ids")) {
    ids = readIntList(idParam, 0.0);
  }
  const MovableUID parent = addInstancerNode(instancer);

  std::vector<KUtils::Transform> transforms;
  // Keyed transforms (an animated scene's moving instances) are read here
  // at time 0 and again by each copy's sequence at every key.
  const char* keyedList = nullptr;
  KUtils::KeloPluginParameter* vectors = paramNamed(instancer, "transforms_vector");
  // This form wins over "transforms" when both are filled. Each transform takes four vectors,
  // three for the matrix and one for the offset, and an incomplete tail is dropped: 10 vectors
  // give 2 transforms.
  if (vectors && vectors->getCount(0.0) >= 1) {
    const KUtils::SharedArray<KUtils::Vector> list = readVectorList(vectors, 0.0);
    for (int32_t k = 0; k + 3 < list.count(); k += 4) {
      transforms.push_back({{list[k], list[k + 1], list[k + 2]}, list[k + 3]});
    }
  } else if (KUtils::KeloPluginParameter* list = paramNamed(instancer, "transforms")) {
    const KUtils::SharedArray<KUtils::DoubleTransform> doubles = list->getTransformList(0.0);
    for (int32_t k = 0; k < doubles.count(); ++k) transforms.push_back(singleTransform(doubles[k]));
    if (isParamAnimated(list)) keyedList = "transforms";
  } else {
    // With neither list present, the source is placed once, untransformed.
    transforms.push_back({KUtils::Matrix::identity(), {}});
  }
  const KUtils::Transform baseTransform =
      readTransformParam(instancer, findParamIndex(instancer, "base_transform"), nullptr, 0, 0.0);
  const bool useBase = !isIdentity(baseTransform);
  RendererPlugin* fallbackMaterial =
      holder ? readPluginParam(holder, "material", 0, nullptr, nullptr) : defaultMaterial;
  const KUtils::SharedArray<int> extra = readExtraChannels(instancer);

  for (size_t i = 0; i < transforms.size() && !budgetSpent(); ++i) {
    const auto at = static_cast<int32_t>(i);
    // No indices means source 0 for all, but an index list that ends early gives -1, so the
    // instances past its end are skipped.
    const int32_t s = sourceIndices.empty() ? 0 : (i < sourceIndices.size() ? sourceIndices[i] : -1);
    if (s < 0 || static_cast<size_t>(s) >= sourcePlugins.size()) continue;
    RendererPlugin* source = sourcePlugins[static_cast<size_t>(s)];
    if (!source) continue;
    RendererPlugin* material = indexedPlugin(shaders, shaderIndices, at);
    // The fallback is for bare sources only; a Node gets a material from here just when the
    // shaders list names one.
    if (!material && !isNodePlugin(source)) material = fallbackMaterial;

    KUtils::Transform placement = parentTransform ? compose(*parentTransform, transforms[i]) : transforms[i];
    // The order is parent, instance, base, so the base transform acts first on the source's
    // points.
    if (useBase) placement = compose(placement, baseTransform);
    char name[21] = "";
    if (services_.hierarchyMode) std::snprintf(name, sizeof name, "%d_%d", s, at);
    const int64_t visibility = visibilityLists.getHandle(indexedPlugin(trimmers, trimmerIndices, at));

    InstanceAttributes record;
    // The first entry is passed over, as in loadInstancer: instance 0 starts at word 10 and
    // instance 1 at word 20.
    applyExtraChannels(record, extra, kExtraChannelWords + kExtraChannelWords * at);
    if (at < ids.count()) {
      record.instancerId = ids[at];
      record.flags |= InstanceAttributes::HasInstancerId;
    }
    // Without either list the copy is placed with no record at all, rather than with an empty one.
    const bool withRecord = extra.count() > 0 || ids.count() > 0;
    // A copy follows this level's keyed transforms and those of the levels
    // placing this one; a still level's own transform is held between them.
    KeyedPlacement keyed;
    // Here this level and one above it both move. The nearest keyed level goes first in the outer
    // list: if A places B and B places C, a copy in C is keyed by C with outer holding B, then A.
    // The outermost level's before transform is handed down unchanged.
    if (keyedList && outer) {
      keyed = {instancer, keyedList, at, outer->before, useBase ? baseTransform : kIdentityTransform, {}};
      keyed.outer.reserve(outer->outer.size() + 1);
      keyed.outer.push_back({outer->holder, outer->name, outer->element, outer->after});
      keyed.outer.insert(keyed.outer.end(), outer->outer.begin(), outer->outer.end());
    } else if (keyedList) {
      // Only this level moves, so the parent transform is held still in front of the keyed one.
      keyed = {instancer, keyedList, at, parentTransform ? *parentTransform : kIdentityTransform,
               useBase ? baseTransform : kIdentityTransform, {}};
    } else if (outer) {
      // Only levels above move. This instance's still transform is folded in behind the nearest
      // keyed one, followed by the base transform, in the same order as the placement above.
      keyed = {outer->holder, outer->name, outer->element, outer->before,
               compose(outer->after, useBase ? compose(transforms[i], baseTransform) : transforms[i]), outer->outer};
    }
    instancePlugin(source, KUtils::CharString(name), placement, parent, withRecord ? &record : nullptr, material,
                   visibility, keyedList || outer ? &keyed : nullptr);
  }
}

bool InstancerExpansion::takeCopy() {
  // Testing for equality logs the warning once, at copy 1,048,577, although later calls keep
  // counting. The count is not reset between instancers, so all expansions through this object
  // share one budget.
  if (++placed_ == kMaxPlacedCopies + 1) {
    logWarning("Instancers place more than %zu copies; the rest are left out", kMaxPlacedCopies);
  }
  return !budgetSpent();
}

void InstancerExpansion::instancePlugin(RendererPlugin* source, const KUtils::CharString& name,
                                        const KUtils::Transform& transform, MovableUID parent,
                                        const InstanceAttributes* attributes, RendererPlugin* material,
                                        int64_t visibilityList, const KeyedPlacement* keyed) {
  // The null test comes first, so an empty source uses up none of the budget. Lights and nested
  // instancers do count as copies.
  if (!source || !takeCopy()) return;
  // Every placed plug-in is told, the lights and the nodes holding nested
  // instancers too, which make no copy of their own here.
  if (InstancerItems* items = services_.nodes.items()) items->itemMade(source, -1, -1);
  // Lights are settled before any geometry is looked for, and are dropped here if there is no
  // loader for them.
  if (source->getInterface(KUtils::kLightInterfaceId)) {
    if (services_.lights) services_.lights->loadLight(*source, {name, transform, parent}, context_);
    return;
  }
  const bool node = isNodePlugin(source);
  // A bare source is its own geometry, which lets the type tests below treat a nested instancer
  // the same with or without a Node around it.
  RendererPlugin* geometry = node ? readPluginParam(source, "geometry", 0, nullptr, nullptr) : source;
  // A node holding a nested instancer places it at the node's own
  // transform first, as the node conversion places a node's geometry.
  const auto own = [&] {
    // Sources that are not nodes, and nodes without the parameter, contribute identity.
    const int32_t at = node ? findParamIndex(source, "transform") : -1;
    return at < 0 ? kIdentityTransform : readTransformParam(source, at, nullptr, 0, 0.0);
  };
  if (isPluginType(geometry, "Instancer2")) {
    const KUtils::Transform placed = compose(transform, own());
    loadInstancer(geometry, &placed, 0, 1);
  } else if (isPluginType(geometry, "GeomRayserverInstancer")) {
    if (services_.scenes)
      services_.scenes->loadGeomRayserverInstancer(geometry, compose(transform, own()), parent, name, context_);
  } else if (isPluginType(geometry, "GeomInstancer")) {
    const KUtils::Transform placed = compose(transform, own());
    // The nested instancer's copies follow this copy's keyed placement, the
    // node's own transform after it.
    KeyedPlacement through;
    if (keyed)
      through = {keyed->holder, keyed->name, keyed->element, keyed->before, compose(keyed->after, own()), keyed->outer};
    // A Node is passed on as holder and so supplies the fallback material itself; a bare nested
    // instancer takes this copy's material as its default.
    loadGeomInstancer(node ? source : nullptr, geometry, &placed, material, keyed ? &through : nullptr);
  } else {
    // The placement goes on without own(), which is composed only in the nested instancer branches
    // above.
    services_.nodes.loadNode(source, name, parent, transform, material, attributes, visibilityList, keyed);
  }
}

}  // namespace kldx
