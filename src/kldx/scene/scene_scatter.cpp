/*
 * Reads meshes and bounds out of the scene's top-level structure and adds further instances of
 * geometry already in it. Every query fetches that structure from the scene again and gives false
 * or -1 when there is none. Triangles come out in the instance's own space, with the world
 * transform handed over beside them.
 */
#include "kldx/scene/scene_scatter.h"

#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/blas_triangle_iterator.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas_wrapper.h"
#include "kldx/scene/scene.h"

namespace kldx {

namespace {

KUtils::Transform partTransform(const BLASGeometry& g) {
  const GeometryTransform& f = g.transform;
  // The first nine floats fill the matrix in threes, the last three (9 to 11) are the offset.
  return {{{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}}, {f[9], f[10], f[11]}};
}

// The triangles of one structure, each part placed by its own transform.
void appendTriangles(const BLASWrapper& blas, std::vector<std::array<KUtils::Vector, 3>>& out) {
  BLASTriangleIterator it(blas);
  while (it.next()) {
    if (it.geometry->primitiveCount > 0) continue;
    const KUtils::Transform local = partTransform(*it.geometry);
    // Adding 2 to `first` keeps an incomplete tail out: seven indices give two triangles, and the
    // seventh is ignored.
    for (size_t first = 0; first + 2 < it.indices.size(); first += 3) {
      std::array<KUtils::Vector, 3> corners;
      bool inside = true;
      for (size_t c = 0; c < 3 && inside; ++c) {
        float p[3];
        // One corner without a position ends the loop and drops the whole triangle.
        inside = it.position(it.indices[first + c], p);
        corners[c] = local.m * KUtils::Vector{p[0], p[1], p[2]} + local.offset;
      }
      if (inside) out.push_back(corners);
    }
  }
}

}  // namespace

ObjectScene& SceneScatter::objects() { return scene_; }

bool SceneScatter::instanceMesh(int32_t instance, ScatterInstanceMesh& out) {
  const TLASWrapper* top = scene_.loadStructures;
  BLASWrapper* blas = top ? top->getInstanceGeometry(instance) : nullptr;
  // On this early return `out.triangles` keeps its earlier content, since it is cleared only
  // afterwards.
  if (!blas || !top->getInstanceWorldTransform(instance, out.world)) return false;
  out.triangles.clear();
  std::vector<BLASWrapper*> parts{blas};
  top->getChildBLASes(blas, parts);
  for (const BLASWrapper* part : parts) appendTriangles(*part, out.triangles);
  return !out.triangles.empty();
}

bool SceneScatter::instanceBounds(int32_t instance, BoundingBox& local, KUtils::Transform& world) {
  const TLASWrapper* top = scene_.loadStructures;
  return top && top->instanceBounds(instance, local, world);
}

int32_t SceneScatter::addInstanceOf(int32_t source, const KUtils::Transform& world) {
  TLASWrapper* top = scene_.loadStructures;
  const TLASInstance* found = top ? top->getInstance(source) : nullptr;
  if (!found || !found->entry) return -1;
  // The new instance refers to the source's bottom-level structure and takes its flags; no
  // geometry is copied.
  return top->addInstance(found->entry->blas.get(), &world, found->flags, nullptr, nullptr);
}

}  // namespace kldx
