// TraceRay's traversal over Embree. Any-hit decisions, culling and software
// masks run in a context filter, installed only when a trace needs one, so
// opaque traces run at Embree's own speed.
#include "raytracing/trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace gpu {
namespace {

std::array<float, 3> linear(const Transform3x4& m, const std::array<float, 3>& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[4] * v[0] + m[5] * v[1] + m[6] * v[2],
          m[8] * v[0] + m[9] * v[1] + m[10] * v[2]};
}

std::array<float, 3> point(const Transform3x4& m, const std::array<float, 3>& v) {
  auto r = linear(m, v);
  r[0] += m[3];
  r[1] += m[7];
  r[2] += m[11];
  return r;
}

struct Tracing {
  TraceContext context;  // first, so Embree's context pointer leads back here
  const AccelStructure* top;
  TraceRequest ray;
  bool nativeMasks;
  TraceHooks* hooks;
  bool ended = false;
  TraceHit committed;
};

Tracing& tracingOf(const RTCIntersectContext* context) {
  return *reinterpret_cast<Tracing*>(const_cast<RTCIntersectContext*>(context));
}

// Seen from the ray's origin, a triangle is front facing when its vertices
// run clockwise (counter-clockwise with the instance flag), which is when
// its normal (v1 - v0) x (v2 - v0) points against the ray. Embree's
// geometric normal is that normal in the instance's object space, so the
// vertices need not be read again.
UINT triangleHitKind(const AccelInstance& inst, const RTCHit& hit, const std::array<float, 3>& objectDirection) {
  bool front = hit.Ng_x * objectDirection[0] + hit.Ng_y * objectDirection[1] + hit.Ng_z * objectDirection[2] < 0;
  if (inst.flags & D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_FRONT_COUNTERCLOCKWISE) front = !front;
  return front ? HIT_KIND_TRIANGLE_FRONT_FACE : HIT_KIND_TRIANGLE_BACK_FACE;
}

bool opaqueFor(const Tracing& tr, const AccelInstance& inst, const AccelGeometry& g) {
  bool opaque = (g.flags & D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE) != 0;
  if (inst.flags & D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_OPAQUE) opaque = true;
  if (inst.flags & D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_NON_OPAQUE) opaque = false;
  if (tr.ray.flags & RAY_FLAG_FORCE_OPAQUE) opaque = true;
  if (tr.ray.flags & RAY_FLAG_FORCE_NON_OPAQUE) opaque = false;
  return opaque;
}

// A candidate before any-hit code: instance, geometry and object-space ray.
TraceHit candidateOf(const Tracing& tr, UINT instance, UINT geometry, UINT primitive, float t) {
  TraceHit c;
  c.hit = true;
  c.instanceIndex = instance;
  c.geometryIndex = geometry;
  c.primitiveIndex = primitive;
  c.t = t;
  c.instance = &tr.top->built->instances[instance];
  c.geometry = &c.instance->bottom->built->geometries[geometry];
  c.objectOrigin = point(c.instance->worldToObject, tr.ray.origin);
  c.objectDirection = linear(c.instance->worldToObject, tr.ray.direction);
  return c;
}

// Mask and opacity culling shared by triangles and boxes; false rejects.
bool admitted(const Tracing& tr, const AccelInstance& inst, bool opaque) {
  if (!tr.nativeMasks && !(inst.mask & tr.ray.mask)) return false;
  if ((tr.ray.flags & RAY_FLAG_CULL_OPAQUE) && opaque) return false;
  if ((tr.ray.flags & RAY_FLAG_CULL_NON_OPAQUE) && !opaque) return false;
  return true;
}

// The any-hit decision for an admitted candidate; true when it is accepted,
// after which it is the committed hit.
bool decide(Tracing& tr, const TraceHit& candidate, bool opaque) {
  TraceHooks::Verdict verdict = TraceHooks::Verdict::Accept;
  if (!opaque && tr.hooks) verdict = tr.hooks->anyHit(candidate, tr.ray);
  if (verdict == TraceHooks::Verdict::Ignore) return false;
  tr.committed = candidate;
  if (verdict == TraceHooks::Verdict::AcceptAndEnd || (tr.ray.flags & RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH)) {
    tr.ended = true;
  }
  return true;
}

void triangleFilter(const RTCFilterFunctionNArguments* args) {
  if (!args->valid[0]) return;
  Tracing& tr = tracingOf(args->context);
  const RTCHit& hit = *reinterpret_cast<const RTCHit*>(args->hit);
  const RTCRay& ray = *reinterpret_cast<const RTCRay*>(args->ray);
  const auto reject = [&] { args->valid[0] = 0; };
  if (tr.ended || (tr.ray.flags & RAY_FLAG_SKIP_TRIANGLES)) return reject();
  TraceHit c = candidateOf(tr, hit.instID[0], hit.geomID, hit.primID, ray.tfar);
  const bool opaque = opaqueFor(tr, *c.instance, *c.geometry);
  if (!admitted(tr, *c.instance, opaque)) return reject();
  c.hitKind = triangleHitKind(*c.instance, hit, c.objectDirection);
  if (!(c.instance->flags & D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE)) {
    const bool front = c.hitKind == HIT_KIND_TRIANGLE_FRONT_FACE;
    if ((tr.ray.flags & RAY_FLAG_CULL_BACK_FACING_TRIANGLES) && !front) return reject();
    if ((tr.ray.flags & RAY_FLAG_CULL_FRONT_FACING_TRIANGLES) && front) return reject();
  }
  const float barycentrics[2] = {hit.u, hit.v};
  std::memcpy(c.attributes.data(), barycentrics, sizeof barycentrics);
  if (!decide(tr, c, opaque)) reject();
}

// Without intersection code a box is hit where the ray enters it.
bool boxEntry(const D3D12_RAYTRACING_AABB& b, const RTCRay& ray, float& t) {
  const float lo[3] = {b.MinX, b.MinY, b.MinZ}, hi[3] = {b.MaxX, b.MaxY, b.MaxZ};
  const float o[3] = {ray.org_x, ray.org_y, ray.org_z}, d[3] = {ray.dir_x, ray.dir_y, ray.dir_z};
  float near = ray.tnear, far = ray.tfar;
  for (int a = 0; a < 3; ++a) {
    const float inv = 1.0f / d[a];
    float t0 = (lo[a] - o[a]) * inv, t1 = (hi[a] - o[a]) * inv;
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
  }
  t = near;
  return near <= far;
}

class BoxReporter final : public TraceHooks::Reporter {
 public:
  BoxReporter(Tracing& tr, const ProceduralCall& call, TraceHit candidate, bool opaque)
      : tr_(tr), call_(call), candidate_(candidate), opaque_(opaque) {}

  bool report(float t, UINT hitKind, const void* attributes, UINT size) override {
    RTCRay& ray = *call_.ray;
    if (tr_.ended || t < ray.tnear || t > ray.tfar) return false;
    TraceHit c = candidate_;
    c.t = t;
    c.hitKind = hitKind;
    if (attributes) std::memcpy(c.attributes.data(), attributes, std::min<size_t>(size, c.attributes.size()));
    if (!decide(tr_, c, opaque_)) return false;
    if (!call_.hit) {
      ray.tfar = -std::numeric_limits<float>::infinity();
      tr_.ended = true;
      return true;
    }
    ray.tfar = t;
    call_.hit->geomID = call_.geomID;
    call_.hit->primID = call_.primID;
    call_.hit->instID[0] = call_.context->instID[0];
    return true;
  }
  float currentT() const override { return call_.ray->tfar; }

 private:
  Tracing& tr_;
  const ProceduralCall& call_;
  const TraceHit candidate_;
  const bool opaque_;
};

void boxes(const ProceduralCall& call, void* user) {
  Tracing& tr = *static_cast<Tracing*>(user);
  if (tr.ended || (tr.ray.flags & RAY_FLAG_SKIP_PROCEDURAL_PRIMITIVES)) return;
  TraceHit c = candidateOf(tr, call.context->instID[0], call.geomID, call.primID, call.ray->tfar);
  const bool opaque = opaqueFor(tr, *c.instance, *c.geometry);
  if (!admitted(tr, *c.instance, opaque)) return;
  BoxReporter reporter(tr, call, c, opaque);
  if (tr.hooks && tr.hooks->intersect(c, tr.ray, reporter)) return;
  float t = 0;
  if (boxEntry(c.geometry->boxes[c.primitiveIndex], *call.ray, t)) reporter.report(t, 0, nullptr, 0);
}

// Whether Embree takes the ray: finite origin and direction within the range
// its traversal holds, and end points that are numbers.
bool traceable(const TraceRequest& ray) {
  constexpr float kLargest = 1.844e18f;  // Embree's own bound on ray coordinates
  const auto within = [](const std::array<float, 3>& v) {
    return std::all_of(v.begin(), v.end(), [](float c) { return std::abs(c) <= kLargest; });
  };
  return within(ray.origin) && within(ray.direction) && !std::isnan(ray.tMin) && !std::isnan(ray.tMax);
}

}  // namespace

TraceHit traceRay(const AccelStructure& top, const TraceRequest& request, bool nativeMasks, TraceHooks* hooks) {
  // A ray of undefined numbers hits nothing rather than reaching Embree,
  // which would abort on it.
  if (!traceable(request)) return {};
  Tracing tr{};
  rtcInitIntersectContext(&tr.context.embree);
  tr.context.procedural = boxes;
  tr.context.user = &tr;
  tr.top = &top;
  tr.ray = request;
  tr.nativeMasks = nativeMasks;
  tr.hooks = hooks;
  constexpr UINT kFiltered = RAY_FLAG_FORCE_NON_OPAQUE | RAY_FLAG_CULL_BACK_FACING_TRIANGLES |
                             RAY_FLAG_CULL_FRONT_FACING_TRIANGLES | RAY_FLAG_CULL_OPAQUE | RAY_FLAG_SKIP_TRIANGLES |
                             RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH;
  const bool filtered = !top.built->allOpaqueTriangles || (request.flags & kFiltered) ||
                        (!nativeMasks && (request.mask & 0xFF) != 0xFF);
  if (filtered) tr.context.embree.filter = triangleFilter;

  RTCRayHit rh{};
  rh.ray.org_x = request.origin[0];
  rh.ray.org_y = request.origin[1];
  rh.ray.org_z = request.origin[2];
  rh.ray.dir_x = request.direction[0];
  rh.ray.dir_y = request.direction[1];
  rh.ray.dir_z = request.direction[2];
  rh.ray.tnear = request.tMin;
  rh.ray.tfar = request.tMax;
  rh.ray.mask = nativeMasks ? request.mask : 0xFFFFFFFFu;
  rh.ray.flags = 0;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  if (request.flags & RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH) {
    // The first accepted hit ends the search; the filter kept it.
    rtcOccluded1(top.built->scene, &tr.context.embree, &rh.ray);
    return rh.ray.tfar < 0 && std::isinf(rh.ray.tfar) ? tr.committed : TraceHit{};
  }
  rtcIntersect1(top.built->scene, &tr.context.embree, &rh);
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return {};
  // Each accepted candidate is nearer than the one before, so the last one
  // the filter or a box accepted is Embree's hit, unless an unfiltered
  // triangle came nearer still.
  TraceHit c = candidateOf(tr, rh.hit.instID[0], rh.hit.geomID, rh.hit.primID, rh.ray.tfar);
  if (filtered || c.geometry->type != D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES) return tr.committed;
  c.hitKind = triangleHitKind(*c.instance, rh.hit, c.objectDirection);
  const float barycentrics[2] = {rh.hit.u, rh.hit.v};
  std::memcpy(c.attributes.data(), barycentrics, sizeof barycentrics);
  return c;
}

}  // namespace gpu
