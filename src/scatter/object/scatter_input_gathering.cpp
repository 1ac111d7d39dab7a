/*
 * Turns a scatter object's properties, scene links and scene-file data into the engine's input.
 * gatherScatterInput is the entry point and runs the gather functions one after another over one
 * shared result. The properties are copied first, since later steps read and adjust the user
 * configuration, and the axis swap comes before the geometry that passes through it. Targets come
 * before maps, because the rectangle they grow decides what is baked and the density map is put on
 * the targets already gathered. Scene-file records are matched to links by counting just the links
 * the file made.
 */
#include "scatter/object/scatter_input_gathering.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "graph/kldx_graph.h"
#include "harnel/generic_object.h"
#include "kldx/lights/light_ex.h"
#include "kldx/objects/decal.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/render_log.h"
#include "scatter/engine/vector_helpers.h"
#include "scatter/object/scatter_object.h"
#include "scatter/props/harnel_property_conversion.h"

namespace kldx {

namespace {

using Harnel::AffineTm;
using Harnel::Dir;
using Harnel::Scatter::normalised;

bool boolOf(const Property* p, bool fallback) { return p ? p->value().asBool() : fallback; }
int32_t intOf(const Property* p, int32_t fallback) { return p ? p->value().asInt() : fallback; }

// The inbound connections of `slot` from scene objects, in the graph's
// order: source id and whether the scene file made it.
template <typename Visit>
void forEachLinked(MovableObject& object, const char* slot, Visit visit) {
  Graph::ConnectionIterator connections(object.scene().graph(), {Graph::kMovable, object.id(), slot}, Graph::kIn,
                                        false);
  while (const Graph::Connection* c = connections.next()) {
    // Sources of another node type are passed over before the visitor runs, so they take no number
    // in the visitors' counts of file links.
    if (c->key.out.nodeType != Graph::kMovable) continue;
    visit(c->key.out.nodeId, c->key.flag != 0);
  }
}

AffineTm linearPart(const AffineTm& t) {
  AffineTm l = t;
  for (auto& row : l.rows) row[3] = 0;
  return l;
}

AffineTm fromColumns(Dir c0, Dir c1, Dir c2) {
  AffineTm t;
  for (int r = 0; r < 3; ++r) t.rows[static_cast<size_t>(r)] = {c0[r], c1[r], c2[r], 0};
  return t;
}

// Normalised unless the vector is too short to say where it points.
Dir normalisedIfLong(Dir v) {
  const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  const float length = std::sqrt(Harnel::dot(v, v));
  // The product is tested before dividing: a zero vector gives 0 > 0, which is false, and comes
  // back as it is instead of as NaN.
  return length * 1e18f > largest && length > 0 ? v * (1.0f / length) : v;
}

// A = R·Q by Gram-Schmidt over A's columns; R a rotation (a mirroring A
// negates R's last column and Q's last diagonal entry).
void decompose(const AffineTm& a, AffineTm& r, AffineTm& q) {
  const Dir a0 = a.column(0), a1 = a.column(1), a2 = a.column(2);
  const Dir r0 = normalisedIfLong(a0);
  // What a1 has along r0 is taken off before normalising, which makes the two perpendicular; r2
  // loses its share along both. The scale and shear removed here end up in Q.
  const Dir r1 = normalisedIfLong(a1 - r0 * Harnel::dot(r0, a1));
  Dir r2 = normalisedIfLong(a2 - r0 * Harnel::dot(r0, a2) - r1 * Harnel::dot(r1, a2));
  const float det = Harnel::dot(Harnel::cross(a0, a1), a2);
  // For A = diag(1, 1, -1), r2 starts as (0, 0, -1) and det is -1, so r2 becomes (0, 0, 1): R is
  // the identity and Q carries the mirroring as diag(1, 1, -1).
  if (det < 0) r2 = r2 * -1.0f;
  r = fromColumns(r0, r1, r2);
  // Computed from R instead of from the dot products above, so Q makes up for the sign flip
  // without a case of its own.
  q = r.inverse() * linearPart(a);
}

// The box of the eight corners of [low, high] mapped by `m`.
void mappedBox(const AffineTm& m, Dir low, Dir high, Dir& outLow, Dir& outHigh) {
  outLow = {1e20f, 1e20f, 1e20f};
  outHigh = {-1e20f, -1e20f, -1e20f};
  // An inverted box, or one with a NaN bound, comes out as the inverted ±1e20 box and so stays
  // recognisable as empty.
  if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z)) return;
  for (int k = 0; k < 8; ++k) {
    // The three bits of k pick low or high for x, y and z: k = 5 is (high.x, low.y, high.z). All
    // eight are needed because a rotation can make any corner the extreme one.
    const Dir p = m.transformPoint({k & 1 ? high.x : low.x, k & 2 ? high.y : low.y, k & 4 ? high.z : low.z});
    outLow = {std::min(outLow.x, p.x), std::min(outLow.y, p.y), std::min(outLow.z, p.z)};
    outHigh = {std::max(outHigh.x, p.x), std::max(outHigh.y, p.y), std::max(outHigh.z, p.z)};
  }
}

// Fills the model list from the "models" links, walking down the transform tree where children are
// wanted. Parents are recorded as indices into the list counted from zero, so the list must be
// empty at the start and an object of this class serves for one gather() call. The referenced
// object, scene, swap and list must outlive it.
class ModelGathering {
 public:
  ModelGathering(ScatterObject& object, ScatterScene& scene, const ScatterAxisSwap& swap,
                 std::vector<Harnel::Scatter::ModelData>& models)
      : object_(object), scene_(scene), swap_(swap), models_(models) {}

  void gather() {
    stack_.reserve(1000);
    // The file's frequencies and parents are per scene-file connection, in
    // connection order; program connections between them take none.
    int32_t fileConnections = 0;
    forEachLinked(object_, "models", [&](MovableUID node, bool fromFile) {
      fromFile_ = fromFile;
      // Links made by file, program, file get the entries 0, -1 and 1.
      fileEntry_ = fromFile ? fileConnections++ : -1;
      // Starts each link without ancestors, so its root is not tied to a model of the link before.
      stack_.clear();
      walk(node);
    });
    // A file parent names the file's model entry, which is now a model index.
    for (const auto& [model, entry] : fileParents_) {
      // Done after the walk because an entry may name a parent that comes later in the file. A
      // parent number that no file link holds leaves linkedTo untouched.
      const auto found = fileModels_.find(entry);
      if (found != fileModels_.end()) models_[static_cast<size_t>(model)].linkedTo = found->second;
    }
  }

 private:
  // Depth first: a node, then its children while it says so.
  void walk(MovableUID root) {
    // The walk keeps its own stack instead of recursing, so a deep tree does not use up the call
    // stack. A step with `leave` set marks the end of a node's subtree.
    struct Step {
      MovableUID node;
      bool leave;
    };
    std::vector<Step> pending{{root, false}};
    TransformTree& tree = object_.scene().transformTree();
    while (!pending.empty()) {
      const Step step = pending.back();
      pending.pop_back();
      if (step.leave) {
        if (!stack_.empty()) stack_.pop_back();
        continue;
      }
      // visit() returns true just when it has pushed its model on stack_; on false there is
      // nothing to take off, so no leave step is queued.
      if (!visit(step.node)) continue;
      // Pushed before the children, so it is popped after the whole subtree and takes the node's
      // model off stack_ at that moment.
      pending.push_back({step.node, true});
      ObjectIdTable children;
      tree.getChildren(step.node, children);
      // Pushed in reverse so that the children are visited in table order: for A, B the stack
      // holds B below A, and A is popped first.
      for (int32_t k = children.count() - 1; k >= 0; --k) pending.push_back({children[k], false});
    }
  }

  // Adds the node's model; whether its children are visited.
  bool visit(MovableUID node) {
    TransformTree& tree = object_.scene().transformTree();
    const ScatterFileData& data = object_.fileData();
    // The index the new model will have; it equals counter_ until the end of this call.
    const int32_t i = counter_;
    MovableObject* sceneObject = tree.getObject(node);
    auto* light = sceneObject && sceneObject->kind() == ObjectKind::kLight ? dynamic_cast<LightEx*>(sceneObject)
                                                                          : nullptr;
    const bool decal = sceneObject && sceneObject->kind() == ObjectKind::kDecal;

    float frequency = 1.0f;
    int32_t parent = -1;
    if (fromFile_) {
      // A file link past the end of a table keeps frequency 1 or no parent. The parent read here
      // is a file entry, whereas the one taken from stack_ below is already a model index.
      if (fileEntry_ < data.modelFrequencies.count()) frequency = data.modelFrequencies[fileEntry_];
      if (fileEntry_ < data.modelParents.count()) parent = data.modelParents[fileEntry_];
    } else if (!stack_.empty()) {
      parent = stack_.back();
    }

    const int32_t instance = tree.getInstanceId(node);
    AffineTm world;
    Dir low{0, 0, 0}, high{0, 0, 0};
    if (light) {
      world = toAffineTm(light->transform);
      const BoundingBox box = light->getBoundingBox();
      // The light's box is in the world, so the inverse transform takes it to the light's own
      // frame; the result can be larger than the light, since it is a box around a turned box.
      // Without a valid box, low is set above high, which mappedBox keeps as empty.
      if (box.isValid()) mappedBox(world.inverse(), toDir(box.min), toDir(box.max), low, high);
      else low = {1, 1, 1}, high = {-1, -1, -1};
    } else if (decal || instance < 0) {
      // A node with no instance that is not a decal keeps a box of no size at its origin.
      world = toAffineTm(tree.getTransform(node));
      if (decal) {
        // The decal's projection box in its own frame.
        DecalRecord record;
        static_cast<DecalEx*>(sceneObject)->fillGPURecord(record);
        low = toDir(record.boundsMin);
        high = toDir(record.boundsMax);
      }
    } else {
      BoundingBox local;
      KUtils::Transform placed;
      // A program link whose instance has no bounds is dropped along with its children. A file
      // link stays, because other entries may name it as their parent and the lookup in gather()
      // needs a model for it.
      if (scene_.instanceBounds(instance, local, placed)) {
        world = toAffineTm(placed);
      } else if (!fromFile_) {
        return false;
      }
      if (local.isValid()) low = toDir(local.min), high = toDir(local.max);
    }

    // The node's own up-axis conversion is kept out of rotation and scale.
    const AxisConversion conversion = tree.getAxisConversion(node);
    AffineTm up;
    // Without a conversion `up` stays the identity, and the products below leave the node's
    // rotation and scale as they are.
    if (conversion.code != 0 || std::fabs(conversion.scale - 1.0) > 1e-12) {
      up = toAffineTm(makeUpAxisMatrix(conversion));
    }
    const AffineTm a = linearPart(world);
    AffineTm r, q;
    // With U for the up-axis conversion, this makes A = R·Q·U, where R is the rotation and Q the
    // scale and shear.
    decompose(a * up.inverse(), r, q);
    // The two flags choose which factors the copies inherit: R·Q·U, R·U, Q·U or U alone. U stays
    // in each case, or a converted model would lie on its side. A node turned and scaled by 2 with
    // scalePreserve off gives R·U: still turned, at its unscaled size.
    const bool keepRotation = boolOf(object_.slots().rotationPreserve, true);
    const bool keepScale = boolOf(object_.slots().scalePreserve, true);
    // The copies stand on the model's own origin: the tree's pivot is a
    // point in the world (a loaded node's box centre), not an offset in the
    // model's space.
    const AffineTm m = keepRotation && keepScale ? a : keepRotation ? r * up : keepScale ? q * up : up;

    Harnel::Scatter::ModelData& model = models_.emplace_back();
    model.nodeId = node;
    // The swap negates one axis, so the corners are mapped and the box rebuilt: z from 0 to 2
    // becomes y from -2 to 0, where mapping low and high alone would leave low.y above high.y.
    mappedBox(swap_.matrix(), low, high, model.boundsMin, model.boundsMax);
    // The pieces edge trimming keeps or drops whole.
    if (instance >= 0 && boolOf(object_.slots().edgeTrimmingEnabled, false)) {
      model.elements = scene_.instanceElements(instance);
      model.elementPositions = elementCentres(instance, model.elements);
      // Trimming by element needs a centre for each element, so it stays off when elementCentres
      // could not match them.
      model.elementTrimming = !model.elementPositions.empty();
    }
    model.pivotTm = swap_.in(m);
    model.orientationTm = swap_.in(r);
    model.frequency = frequency;
    model.worldTm = swap_.in(world);
    if (fromFile_) {
      // Ties the file's entry number to the model index, as the two differ once program links
      // stand between file links.
      fileModels_[fileEntry_] = i;
      // The parent is still a file entry here and may not have been visited yet, so it waits for
      // the end of gather().
      if (parent >= 0) fileParents_.emplace_back(i, parent);
    } else if (parent >= 0) {
      model.linkedTo = parent;
    }
    const bool infinite = light && light->isInfinite();
    // An infinite light is not linkable, yet it keeps its place in the list so that the indices
    // already handed out stay right.
    model.linkable = instance >= 0 || (light && !infinite) || decal;
    // An empty box: the minimum at plus infinity and the maximum at minus infinity, so the first
    // point merged in would set both.
    model.scatterBoundsMin = {INFINITY, INFINITY, INFINITY};
    model.scatterBoundsMax = {-INFINITY, -INFINITY, -INFINITY};
    if (infinite) logWarning("Skipped scattering infinite light !");
    // Goes up once for each model added, which keeps it equal to the size of a list that began
    // empty.
    ++counter_;
    // File links are never expanded into children; program links are when includeChildrenOfModels
    // is set.
    if (fromFile_ || !boolOf(object_.slots().includeChildrenOfModels, false)) return false;
    // The children visited next read this as their parent; walk() removes it when the subtree is
    // done.
    stack_.push_back(i);
    return true;
  }

  // The centre of the corners of each element's triangles in the model's
  // space, through S; empty when the triangles do not match the elements.
  std::vector<Harnel::Pos> elementCentres(int32_t instance, const std::vector<int32_t>& elements) const {
    ScatterInstanceMesh mesh;
    // Element numbers are given per triangle, so the two lists must have the same length to be
    // read side by side.
    if (elements.empty() || !scene_.instanceMesh(instance, mesh) || mesh.triangles.size() != elements.size()) return {};
    // Element numbers may have gaps: for 0, 0, 2 the count is 3, and element 1 has no corners and
    // gets the origin as its centre.
    const int32_t count = *std::max_element(elements.begin(), elements.end()) + 1;
    if (count <= 0 || *std::min_element(elements.begin(), elements.end()) < 0) return {};
    std::vector<Dir> sums(static_cast<size_t>(count));
    std::vector<int32_t> corners(static_cast<size_t>(count), 0);
    for (size_t t = 0; t < elements.size(); ++t) {
      const auto e = static_cast<size_t>(elements[t]);
      // A corner shared by several triangles counts once for each of them, so the centre leans
      // towards the finely divided parts.
      for (const KUtils::Vector& c : mesh.triangles[t].corners) sums[e] = sums[e] + toDir(c);
      corners[e] += 3;
    }
    std::vector<Harnel::Pos> centres(static_cast<size_t>(count));
    for (size_t e = 0; e < centres.size(); ++e) {
      centres[e] = swap_.in(corners[e] > 0 ? sums[e] * (1.0f / static_cast<float>(corners[e])) : Dir{});
    }
    return centres;
  }

  ScatterObject& object_;
  ScatterScene& scene_;
  const ScatterAxisSwap& swap_;
  std::vector<Harnel::Scatter::ModelData>& models_;
  // The model indices of the nodes above the one being visited, the nearest last.
  std::vector<int32_t> stack_;
  int32_t counter_ = 0;
  int32_t fileEntry_ = -1;
  // The model index of each scene-file entry, and the file parents to
  // resolve once every model is known.
  std::unordered_map<int32_t, int32_t> fileModels_;
  std::vector<std::pair<int32_t, int32_t>> fileParents_;
  bool fromFile_ = false;
};

// A target's reference offset: its pivot's place from its origin in the
// world, negated, so position-independent altitudes start at the pivot and
// keep their values wherever the target is moved.
Harnel::Pos targetOrigin(const ScatterAxisSwap& swap, const KUtils::Transform& world, const KUtils::Vector& pivot) {
  // Just the linear part is applied, which leaves the target's position out: a pivot at (0, 0, 1)
  // under a scale of 2 gives (0, 0, -2) before the swap, wherever the target stands.
  return swap.in(toDir(world.m * pivot) * -1.0f);
}

void gatherTargets(ScatterObject& object, ScatterScene& scene, const ScatterGatherContext& context,
                   GatheredScatterInput& gathered) {
  const ScatterFileData& data = object.fileData();
  TransformTree& tree = object.scene().transformTree();
  int32_t fileConnections = 0;
  forEachLinked(object, "targets", [&](MovableUID node, bool fromFile) {
    float weight = 1.0f;
    // The weight is taken before the instance test below, so a link that is skipped there still
    // uses up its record and the later links keep theirs. Links past the table weigh 1.
    if (fromFile && fileConnections < data.targetFactors.count()) weight = data.targetFactors[fileConnections++];
    const int32_t instance = tree.getInstanceId(node);
    ScatterInstanceMesh mesh;
    if (instance < 0 || !scene.instanceMesh(instance, mesh)) return;
    Harnel::Scatter::DistributionObjectInput& target = gathered.input.targets.emplace_back();
    target.handle.first = static_cast<uint64_t>(instance);
    const AffineTm world = toAffineTm(mesh.world);
    target.transform = context.swap.in(world);
    target.weight = weight;
    target.referenceOffset = targetOrigin(context.swap, mesh.world, tree.getPivot(node));
    // The triangles stay in the target's own space, since target.transform carries the placement;
    // passing the world matrix here as well would place them twice. Their mapping coordinates grow
    // the rectangle gatherMaps bakes.
    collectInstanceTriangles(context, mesh, std::nullopt, target.triangles, &gathered.bakeRect);
  });
}

void gatherSplines(const ScatterFileData& data, const ScatterAxisSwap& swap, Harnel::Scatter::InputData& input) {
  const std::span<const KUtils::Vector> points(data.splineVertices.data(),
                                               static_cast<size_t>(std::max(data.splineVertices.count(), 0)));
  // Kept in 64 bits, as the counts come from the file and their sum could overflow 32.
  int64_t offset = 0;
  for (int32_t j = 0; j < data.splineVertexCounts.count(); ++j) {
    const int32_t count = data.splineVertexCounts[j];
    if (count > 1 && offset + count <= static_cast<int64_t>(points.size())) {
      Harnel::Scatter::SplineObjectInput& spline = input.splines.emplace_back();
      // The number of the spline in the file, not its place in the list, so skipped splines do not
      // shift the later identities.
      spline.identity.first = static_cast<uint64_t>(j);
      spline.segments = buildSegments(swap, points, count, static_cast<int32_t>(offset));
      if (j < data.splineTransforms.count()) spline.transform = swap.in(toAffineTm(data.splineTransforms[j]));
    }
    // Advances for skipped splines too. Counts 3, 1, 4 give spline 0 from point 0 and spline 2
    // from point 4; a negative count moves nothing.
    offset += std::max(count, 0);
  }
}

// A file record's settings on an engine modifier: near and far in order,
// the axis into the engine's frame; without a record an include without
// falloff across z.
void applyAreaSettings(Harnel::Scatter::AreaModifier& m, const ScatterAreaModifier* settings,
                       const ScatterAxisSwap& swap) {
  if (!settings) return;
  m.operation = settings->operation != 0 ? 1 : 0;
  // Ordering the pair here means that a record with near 5 and far 2 gives a falloff from 2 to 5.
  m.falloffNear = std::min(settings->nearFalloff, settings->farFalloff);
  m.falloffFar = std::max(settings->nearFalloff, settings->farFalloff);
  m.scale = settings->scale;
  m.density = settings->density;
  int32_t axis = std::clamp(settings->axis, 0, 2);
  // The swap exchanges y and z, and 3 - axis does the same to their numbers: 1 becomes 2, 2
  // becomes 1, and x stays 0.
  if (swap.active() && axis > 0) axis = 3 - axis;
  m.axis = static_cast<uint8_t>(axis);
}

// The file's area polygons (`first` true) or the outlines of its area
// shapes: closed ones (or those the settings ask to triangulate) become
// mesh modifiers, the others spline modifiers.
void gatherAreaPolygons(const KUtils::SharedArray<KUtils::Vector>& vertices, const KUtils::SharedArray<int>& counts,
                        const std::vector<ScatterAreaModifier>& settingsTable, bool first, const ScatterAxisSwap& swap,
                        Harnel::Scatter::InputData& input) {
  const std::span<const KUtils::Vector> points(vertices.data(), static_cast<size_t>(std::max(vertices.count(), 0)));
  int64_t offset = 0;
  for (int32_t l = 0; l < counts.count(); ++l) {
    const int32_t count = counts[l];
    if (count > 1 && offset + count <= static_cast<int64_t>(points.size())) {
      const auto o = static_cast<size_t>(offset);
      const ScatterAreaModifier* settings =
          static_cast<size_t>(l) < settingsTable.size() ? &settingsTable[static_cast<size_t>(l)] : nullptr;
      const auto near = [&](const KUtils::Vector& a, const KUtils::Vector& b) {
        const KUtils::Vector d{a.x - b.x, a.y - b.y, a.z - b.z};
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < 1e-6f;
      };
      // endsMeet compares the last point with the first, while `returns` looks for any later point
      // on the first one. An outline that touches its start halfway and then runs on has `returns`
      // without endsMeet.
      const bool endsMeet = near(points[o], points[o + static_cast<size_t>(count) - 1]);
      bool returns = false;
      for (int32_t m = 1; m < count && !returns; ++m) returns = near(points[o + static_cast<size_t>(m)], points[o]);
      const int32_t shape = settings ? settings->shape : 2;
      // Shape 1 is an area whether closed or not, shape 2 when the outline comes back to its
      // start, and other values give a spline. Without a record the value is 2.
      const bool area = shape == 1 || (shape == 2 && returns);
      if (area) {
        // This axis is in the scene's frame, because triangulatePolygon projects scene points and
        // swaps the result; the one applyAreaSettings stores is the engine's. Without a record the
        // scene's up axis is used: y when the swap is active, z otherwise.
        const int32_t axis = settings ? settings->axis : (swap.active() ? 1 : 2);
        Harnel::Scatter::MeshModifier& m = input.meshModifiers.emplace_back();
        applyAreaSettings(m, settings, swap);
        m.triangles = triangulatePolygon(points, count, static_cast<int32_t>(offset), first ? !returns : endsMeet,
                                         swap, axis);
      } else {
        Harnel::Scatter::SplineModifier& m = input.splineModifiers.emplace_back();
        applyAreaSettings(m, settings, swap);
        for (const auto& [a, b] : buildSegments(swap, points, count, static_cast<int32_t>(offset))) {
          m.segments.push_back({a, b});
        }
      }
    }
    offset += std::max(count, 0);
  }
}

// The objects on the "area_inc" and "area_exc" slots, by their triangles in
// the engine's frame: a file link takes its own settings record, a program
// link the object's include/exclude properties.
void gatherAreaObjects(ScatterObject& object, ScatterScene& scene, const ScatterGatherContext& context,
                       Harnel::Scatter::InputData& input) {
  const ScatterFileData& data = object.fileData();
  TransformTree& tree = object.scene().transformTree();
  const ScatterPropertySlots& slots = object.slots();
  const auto floatOf = [](const Property* p, float fallback) { return p ? p->value().asFloat() : fallback; };
  for (const bool exclude : {false, true}) {
    const std::vector<ScatterAreaModifier>& table = exclude ? data.excludeSettings : data.includeSettings;
    // Starts again for each slot, since includes and excludes have a table of their own.
    size_t fileConnections = 0;
    forEachLinked(object, exclude ? "area_exc" : "area_inc", [&](MovableUID node, bool fromFile) {
      const ScatterAreaModifier* settings = nullptr;
      if (fromFile && fileConnections < table.size()) settings = &table[fileConnections];
      // Counted before the instance test, so a skipped link does not shift the records of those
      // after it.
      if (fromFile) ++fileConnections;
      const int32_t instance = tree.getInstanceId(node);
      ScatterInstanceMesh mesh;
      if (instance < 0 || !scene.instanceMesh(instance, mesh)) return;
      Harnel::Scatter::MeshModifier m;
      if (fromFile) {
        applyAreaSettings(m, settings, context.swap);
        // A file link without its record keeps the slot's meaning.
        if (!settings) m.operation = exclude ? 1 : 0;
      } else {
        m.operation = exclude ? 1 : 0;
        m.falloffNear = floatOf(slots.areaNear, 0);
        m.falloffFar = floatOf(slots.areaFar, 0);
        m.scale = floatOf(slots.areaScale, 1);
        m.density = floatOf(slots.areaDensity, 1);
        m.axis = static_cast<uint8_t>(std::clamp(intOf(slots.areaProjection, 2), 0, 2));
      }
      // A modifier is given no transform here, so the world matrix is worked into the triangles,
      // unlike those of the targets. The null request keeps area shapes from widening the baked
      // rectangle.
      collectInstanceTriangles(context, mesh, toAffineTm(mesh.world), m.triangles, nullptr);
      if (!m.triangles.empty()) input.meshModifiers.push_back(std::move(m));
    });
  }
}

// Bakes the maps the targets' mapping rectangle covers and hands them to
// the engine: the density map to every target, the transform maps in the
// dependent configuration.
void gatherMaps(ScatterObject& object, const ScatterGatherContext& context, GatheredScatterInput& gathered,
                Harnel::Scatter::DependentConfig& dependent) {
  const ScatterBakeRect& rect = gathered.bakeRect;
  // With no target triangles the rectangle is still inverted and there is nothing to bake.
  if (rect.grown()) {
    for (int32_t k = 0; k < kScatterMapSlots; ++k) {
      ScatterBakeRequest request;
      request.minU = rect.minU;
      request.maxU = rect.maxU;
      request.minV = rect.minV;
      request.maxV = rect.maxV;
      request.kind = k == 0 ? 1 : 0;
      object.bakeTextureData(static_cast<ScatterMapSlot>(k), request);
    }
  }
  const auto evaluator = [&](ScatterMapSlot slot) -> Harnel::Optional<Harnel::ColorOrMap::Evaluator> {
    const ScatterTextureData& data = object.texture(slot);
    if (!data.source.present()) return std::nullopt;
    // A handler the shading library does not take for a map would read as
    // constant white: then the slot gives no map at all.
    const Harnel::ColorOrMap map(Harnel::makeSharedPtr<ScatterTextureHandler>(data, context.planarMapping));
    if (!map.isMap()) return std::nullopt;
    return map.evaluator();
  };
  if (auto density = evaluator(ScatterMapSlot::Density)) {
    // One evaluator serves all targets, so they must all be in the list before this runs.
    for (Harnel::Scatter::DistributionObjectInput& target : gathered.input.targets) target.densityMap = *density;
  }
  dependent.translationTexture = evaluator(ScatterMapSlot::Translation);
  dependent.rotationTexture = evaluator(ScatterMapSlot::Rotation);
  dependent.scaleTexture = evaluator(ScatterMapSlot::Scale);
}

// The look-at focus, or look-at off when there is none to look at.
void gatherLookAt(ScatterObject& object, ScatterScene& scene, const ScatterAxisSwap& swap,
                  Harnel::Scatter::UserConfigData& config) {
  Harnel::Scatter::LookAtRotationData& lookAt = config.transforms.rotation.lookAt;
  if (!lookAt.enabled) return;
  const ScatterPropertySlots& slots = object.slots();
  int32_t axis = std::clamp(intOf(slots.lookAtModelsOrientationAxis, 0), 0, 2);
  if (swap.active() && axis > 0) axis = 3 - axis;
  Dir orientation;
  orientation[axis] = boolOf(slots.lookAtModelsOrientationAxisInvert, false) ? -1.0f : 1.0f;
  lookAt.orientation = orientation;

  Dir focus;
  bool direction = false;
  const int32_t external = intOf(slots.lookAtUseExternal, 0);
  const auto offsetOf = [](const Property* p) {
    return p ? toDir(p->value().asTransform().offset) : Dir{};
  };
  if (external == 1 || external == 2) {
    focus = offsetOf(slots.lookAtExternalP1);
    if (external == 2) {
      // Two transforms give the direction from the second to the first: (3, 0, 0) and (1, 0, 0)
      // make (2, 0, 0), left at that length.
      focus = focus - offsetOf(slots.lookAtExternalP2);
      direction = true;
    }
  } else {
    bool found = false;
    bool valid = false;
    forEachLinked(object, "look_at", [&](MovableUID node, bool) {
      // Just the first link counts. If it is the invalid node -1, the later ones are not tried and
      // look-at is switched off below.
      if (found) return;
      found = true;
      if (node == -1) {
        logWarning("Invalid object connected to 'look at' object in Morvo Scatter.");
        return;
      }
      valid = true;
      TransformTree& tree = object.scene().transformTree();
      MovableObject* target = tree.getObject(node);
      auto* light = target && target->kind() == ObjectKind::kLight ? dynamic_cast<LightEx*>(target) : nullptr;
      const Property* type = light ? light->properties()->find("type") : nullptr;
      const int32_t instance = tree.getInstanceId(node);
      BoundingBox local;
      KUtils::Transform world;
      if (type && type->value().asInt() == LightSun) {
        // The sun shines along its transform's -z.
        const KUtils::Vector& z = light->transform.m[2];
        focus = normalisedIfLong(Dir{-z.x, -z.y, -z.z});
        direction = true;
      } else if (instance < 0 || !scene.instanceBounds(instance, local, world) || !local.isValid()) {
        // With no usable box the focus is the node's own position.
        focus = toDir(tree.getTransform(node).offset);
      } else {
        const AffineTm placed = toAffineTm(world);
        Dir low, high;
        mappedBox(placed, toDir(local.min), toDir(local.max), low, high);
        // The middle of the object's box in the world, so copies look at its body and not at its
        // origin, which may lie at its foot.
        focus = (low + high) * 0.5f;
      }
    });
    if (!valid) {
      lookAt.enabled = false;
      return;
    }
  }
  lookAt.directionType =
      direction ? Harnel::Scatter::LookAtDirectionType::FreeVector : Harnel::Scatter::LookAtDirectionType::BoundVector;
  // The swap is linear and has no offset, so the same mapping holds for a point and for a
  // direction.
  lookAt.focusDirection = swap.in(focus);
  lookAt.falloffCurve =
      buildCurve(object.fileData().lookAtFalloffCurve.points, object.fileData().lookAtFalloffCurve.interpolation);
}

}  // namespace

Harnel::Curve buildCurve(const KUtils::SharedArray<KUtils::Vector>& points, int32_t interpolation) {
  // Without points the curve is 1 from 0 to 1, which makes the falloff have no effect as a factor.
  if (points.count() < 1) return Harnel::Curve({{0, 1}, {1, 1}}, 0);
  std::vector<Harnel::Vector2> xy;
  xy.reserve(static_cast<size_t>(points.count()));
  for (int32_t i = 0; i < points.count(); ++i) xy.push_back({points[i].x, points[i].y});
  return Harnel::Curve(std::move(xy), std::clamp(interpolation, 0, 4));
}

Harnel::AffineTm toAffineTm(const KUtils::Transform& t) {
  Harnel::AffineTm tm;
  for (int c = 0; c < 3; ++c) {
    const KUtils::Vector& column = t.m[c];
    // The scene stores columns and the engine rows, so this transposes; copying the vectors
    // straight across would turn a rotation into its inverse.
    tm.rows[0][static_cast<size_t>(c)] = column.x;
    tm.rows[1][static_cast<size_t>(c)] = column.y;
    tm.rows[2][static_cast<size_t>(c)] = column.z;
  }
  tm.rows[0][3] = t.offset.x;
  tm.rows[1][3] = t.offset.y;
  tm.rows[2][3] = t.offset.z;
  return tm;
}

Harnel::AffineTm toAffineTm(const KUtils::TraceTransform& t) {
  return toAffineTm(KUtils::Transform{
      t.m, {static_cast<float>(t.offset[0]), static_cast<float>(t.offset[1]), static_cast<float>(t.offset[2])}});
}

// The inverse of toAffineTm, column by column; it changes the layout and not the frame, so the
// axis swap is left to the caller.
KUtils::Transform toSceneTransform(const Harnel::AffineTm& tm) {
  KUtils::Transform t{KUtils::Matrix::identity(), {}};
  for (int c = 0; c < 3; ++c) {
    const auto k = static_cast<size_t>(c);
    t.m[c] = {tm.rows[0][k], tm.rows[1][k], tm.rows[2][k]};
  }
  t.offset = {tm.rows[0][3], tm.rows[1][3], tm.rows[2][3]};
  return t;
}

GatheredScatterInput gatherScatterInput(ScatterObject& object, ScatterScene& scene) {
  GatheredScatterInput gathered;
  Harnel::Scatter::InputData& input = gathered.input;
  Harnel::GenericObject settings = Harnel::GenericObject::of(input.userConfig);
  copyPropertiesToHarnelDataObject(settings, *object.properties());
  const ScatterFileData& data = object.fileData();
  const ScatterPropertySlots& slots = object.slots();

  Harnel::Scatter::UserConfigData& config = input.userConfig;
  // A negative limit becomes 0 and a large one stops at kScatterInstanceCeiling. This must follow
  // the property copy, which would otherwise overwrite it.
  config.common.instanceCountLimit = std::clamp(config.common.instanceCountLimit, 0, kScatterInstanceCeiling);
  config.surfaceScattering.altitudeLimitation.falloffCurve =
      buildCurve(data.altitudeFalloffCurve.points, data.altitudeFalloffCurve.interpolation);
  // Matches the channels collectInstanceTriangles fills: 0 holds the planar coordinates, 1 the
  // mesh's own.
  config.surfaceScattering.uvScattering.mapChannel = config.surfaceScattering.uvScattering.planarMapping ? 0 : 1;

  gathered.swap = ScatterAxisSwap(data.flipAxis, scene.yUp());
  ScatterGatherContext context;
  context.swap = gathered.swap;
  context.tangentMode = intOf(slots.targetsTangentMode, kTangentsLegacy);
  context.planarMapping = config.surfaceScattering.uvScattering.planarMapping;

  gatherTargets(object, scene, context, gathered);
  gatherSplines(data, gathered.swap, input);

  Harnel::Scatter::DependentConfig dependent;
  dependent.edgeTrimming = dependent.edgeTrimmingAllowed = boolOf(slots.edgeTrimmingEnabled, false);
  gatherMaps(object, context, gathered, dependent);
  // Copied after gatherMaps, which sets the texture evaluators in `dependent`.
  input.dependentConfig = dependent;

  ModelGathering(object, scene, gathered.swap, input.models).gather();
  gatherAreaPolygons(data.areaVertices, data.areaVertexCounts, data.areaSettings, true, gathered.swap, input);
  gatherAreaPolygons(data.splineAreaVertices, data.splineAreaVertexCounts, data.splineAreaSettings, false,
                     gathered.swap, input);
  gatherAreaObjects(object, scene, context, input);
  gatherLookAt(object, scene, gathered.swap, config);

  const int32_t overrides = data.overrideTransforms.count();
  // Each transform needs two id numbers; when the counts disagree the pairing is unknown and no
  // override is taken.
  if (overrides > 0 && data.overrideIdPacks.count() == 2 * overrides) {
    for (int32_t l = 0; l < overrides; ++l) {
      // The first number forms the upper half: 1 and 5 give 4294967301. Going through uint32_t
      // keeps a negative lower number from filling the upper half with ones.
      const uint64_t id = (uint64_t{static_cast<uint32_t>(data.overrideIdPacks[2 * l])} << 32) |
                          static_cast<uint32_t>(data.overrideIdPacks[2 * l + 1]);
      // Stored without the axis swap, so the matrices stay in the frame the file gives them in.
      gathered.overrides.emplace_back(id, toAffineTm(data.overrideTransforms[l]));
    }
  }
  return gathered;
}

}  // namespace kldx
