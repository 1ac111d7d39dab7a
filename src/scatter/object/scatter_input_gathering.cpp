#include "scatter/object/scatter_input_gathering.h"

#include <cmath>

#include "graph/kldx_graph.h"
#include "harnel/generic_object.h"
#include "kldx/objects/movable_object.h"
#include "kldx/objects/object_scene.h"
#include "kldx/objects/transform_tree.h"
#include "scatter/engine/vector_helpers.h"
#include "scatter/props/harnel_property_conversion.h"

namespace kldx {

namespace {

using Harnel::Dir;

Dir toDir(const KUtils::Vector& v) { return {v.x, v.y, v.z}; }

// The top-level instances of the movable nodes connected to `slot`.
template <typename Visit>
void forEachConnectedInstance(MovableObject& object, const char* slot, Visit visit) {
  ObjectScene& scene = object.scene();
  Graph::ConnectionIterator connections(scene.graph(), {Graph::kMovable, object.id(), slot}, Graph::kIn, false);
  while (const Graph::Connection* c = connections.next()) {
    if (c->key.out.nodeType != Graph::kMovable) continue;
    const MovableUID node = c->key.out.nodeId;
    const int32_t instance = scene.transformTree().getInstanceId(node);
    if (instance >= 0) visit(node, instance);
  }
}

Harnel::Scatter::DistributionObjectInput targetFrom(const ScatterInstanceMesh& mesh, int32_t instance) {
  Harnel::Scatter::DistributionObjectInput target;
  target.handle.first = static_cast<uint64_t>(instance);
  target.transform = toAffineTm(mesh.world);
  target.triangles.reserve(mesh.triangles.size());
  for (const auto& corners : mesh.triangles) {
    Harnel::Scatter::Triangle& t = target.triangles.emplace_back();
    for (size_t k = 0; k < 3; ++k) t.geometry.positions[k] = toDir(corners[k]);
    const auto& p = t.geometry.positions;
    // Flat normals facing the side the corners turn counter-clockwise to.
    const Dir normal = Harnel::Scatter::normalised(Harnel::cross(p[1] - p[0], p[2] - p[0]));
    const Dir tangent = Harnel::Scatter::normalised(p[1] - p[0]);
    t.geometry.normals = {normal, normal, normal};
    t.geometry.tangents = {tangent, tangent, tangent};
  }
  return target;
}

}  // namespace

Harnel::AffineTm toAffineTm(const KUtils::Transform& t) {
  Harnel::AffineTm tm;
  for (int c = 0; c < 3; ++c) {
    const KUtils::Vector& column = t.m[c];
    tm.rows[0][c] = column.x;
    tm.rows[1][c] = column.y;
    tm.rows[2][c] = column.z;
  }
  tm.rows[0][3] = t.offset.x;
  tm.rows[1][3] = t.offset.y;
  tm.rows[2][3] = t.offset.z;
  return tm;
}

KUtils::Transform toSceneTransform(const Harnel::AffineTm& tm) {
  KUtils::Transform t{KUtils::Matrix::identity(), {}};
  for (int c = 0; c < 3; ++c) t.m[c] = {tm.rows[0][c], tm.rows[1][c], tm.rows[2][c]};
  t.offset = {tm.rows[0][3], tm.rows[1][3], tm.rows[2][3]};
  return t;
}

GatheredScatterInput gatherScatterInput(MovableObject& object, ScatterScene& scene) {
  GatheredScatterInput gathered;
  Harnel::Scatter::InputData& input = gathered.input;
  Harnel::GenericObject settings = Harnel::GenericObject::of(input.userConfig);
  copyPropertiesToHarnelDataObject(settings, *object.properties());

  forEachConnectedInstance(object, "targets", [&](MovableUID, int32_t instance) {
    ScatterInstanceMesh mesh;
    if (scene.instanceMesh(instance, mesh)) input.targets.push_back(targetFrom(mesh, instance));
  });
  forEachConnectedInstance(object, "models", [&](MovableUID node, int32_t instance) {
    BoundingBox local;
    KUtils::Transform world;
    if (!scene.instanceBounds(instance, local, world) || !local.isValid()) return;
    Harnel::Scatter::ModelData& model = input.models.emplace_back();
    model.nodeId = node;
    model.boundsMin = toDir(local.min);
    model.boundsMax = toDir(local.max);
    model.worldTm = toAffineTm(world);
    gathered.modelInstances.push_back(instance);
  });
  return gathered;
}

}  // namespace kldx
