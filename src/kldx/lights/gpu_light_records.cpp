/*
 * Turns scene lights into the records the shaders sample. GPULightRecords::add decides whether a
 * light is rendered, gives it the next index of the active list, sets the common flags, updates
 * its scene instance and has writeKindBlock fill the kind-specific words, which may also replace
 * the transform and change flags. Emission comes last, because unitFactor reads the baked-texture
 * flag that the kind block sets. Lights that are not rendered get index -1 and, the scene's sun
 * excepted, an entry in the inactive list.
 */
#include "kldx/lights/gpu_light_records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/lights/gpu_light_kind_block.h"
#include "kldx/lights/ies/ies_shape.h"
#include "kldx/lights/light_body.h"
#include "kldx/lights/light_ex.h"

namespace kldx {
namespace {

using namespace light_flags;

constexpr float kTiny = 1e-12f;
constexpr float kFourPiSquared = 39.47842f;
constexpr double kLightPi = std::numbers::pi;

float f(const Property* p) { return p->value().asFloat(); }
int32_t i(const Property* p) { return p->value().asInt(); }
bool on(const Property* p) { return p->value().asBool(); }

using light_kind_block::put;
void putInt(GPULight& r, int offset, int32_t v) { r.kindBlock[(offset - 132) / 4] = static_cast<uint32_t>(v); }

// Only an exact zero gives 0; a tiny divisor still gives a huge reciprocal, unlike the kTiny tests
// of the spot block.
float reciprocalOrZero(float d) { return std::fabs(d) <= 0 ? 0.0f : 1.0f / d; }

// Lengths of the axes after Gram-Schmidt: x, y without its x part, z
// without its x and y parts.
KUtils::Vector gramSchmidtScales(const KUtils::Matrix& m) {
  const float sx = KUtils::length(m.c0);
  // A zero axis gets a zero direction, so it takes nothing from the axes after it. With x = (2, 0,
  // 0) and y = (3, 4, 0) the scales are 2 and 4: the part of y along x is left out.
  const KUtils::Vector ux = sx > 0 ? m.c0 / sx : KUtils::Vector{};
  KUtils::Vector y = m.c1 - ux * KUtils::dot(ux, m.c1);
  const float sy = KUtils::length(y);
  const KUtils::Vector uy = sy > 0 ? y / sy : KUtils::Vector{};
  KUtils::Vector z = m.c2 - ux * KUtils::dot(ux, m.c2) - uy * KUtils::dot(uy, m.c2);
  return {sx, sy, KUtils::length(z)};
}

float largest(const KUtils::Vector& v) { return std::max({v.x, v.y, v.z}); }

bool isGeometryKind(int32_t kind) { return kind == LightRectangle || kind == LightSphere || kind == LightMesh; }

void writeSpotBlock(const LightEx& l, GPULight& r) {
  const float cone = f(l.coneAngle);
  // A penumbra above zero widens the cone, one below zero eats into it. In radians, a cone of 1
  // with penumbra 0.2 has its outer half-angle at 0.7 and its inner one at 0.5; with -0.2 they are
  // 0.5 and 0.3.
  const float p = std::max(f(l.penumbraAngle), -cone);
  put(r, 132, f(l.shadowRadius));
  const float invP = std::fabs(p) <= kTiny ? 0.0f : 1.0f / std::fabs(p);
  put(r, 136, invP);
  const float outer = std::max(p, 0.0f) + cone / 2;
  if (i(l.falloffType) != 0) {
    const float cosOuter = std::cos(outer);
    const float d = cosOuter - std::cos(std::min(p, 0.0f) + cone / 2);
    put(r, 140, cosOuter);
    put(r, 144, std::fabs(d) <= kTiny ? 0.0f : 1.0f / d);
  } else {
    put(r, 140, outer);
    put(r, 144, invP);
  }
  put(r, 148, std::sqrt(std::max(f(l.dropOff), 0.0f)) * 1.33f);
  r.kindBlock[(152 - 132) / 4] = std::bit_cast<uint32_t>(f(l.decay));
  const float open = std::max(p, 0.0f);
  put(r, 156, open + f(l.barnDoorLeft));
  put(r, 160, open + f(l.barnDoorRight));
  put(r, 164, open + f(l.barnDoorTop));
  put(r, 168, open + f(l.barnDoorBottom));
  const Property* distances[] = {l.startDistance1, l.endDistance1, l.startDistance2,
                                 l.endDistance2,   l.startDistance3, l.endDistance3};
  // Stored squared at bytes 172 to 192, the last six words of the block: a distance of 5 becomes
  // 25.
  for (int k = 0; k < 6; ++k) put(r, 172 + 4 * k, f(distances[k]) * f(distances[k]));
  // From bit 20 up the meaning of some flags depends on the kind: bit 20 is falloff type 1 here,
  // near attenuation for the second family and axial symmetry for IES lights.
  if (i(l.falloffType) == 1) r.flags |= 1u << 20;
  if (on(l.barnDoor)) r.flags |= 1u << 21;
  if (on(l.useDecayRegions)) r.flags |= 1u << 22;
  if (f(l.shadowRadius) < kTiny) r.flags &= ~kAreaShadows;
}

// Omni, spot and direct lights of the second family.
void writeSecondFamilyBlock(const LightEx& l, GPULight& r) {
  const int32_t kind = i(l.type);
  const int32_t shape = i(l.shape_type);
  const float a = f(l.rect_aspect);
  const bool aspectShape = shape == 1 || shape == 2;
  if (kind == LightSpotSecond) {
    const float h = f(l.hotspot_spot), fall = f(l.fallsize_spot);
    const float cf = std::cos(fall / 2), ch = std::cos(h / 2);
    put(r, 132, cf);
    put(r, 136, cf == ch ? 0.0f : 1.0f / (cf - ch));
    put(r, 148, reciprocalOrZero(fall) * h);
    const float t = std::tan(fall / 2);
    if (aspectShape) {
      // The two words are the reciprocals of sqrt(a) * t and t / sqrt(a), whose product stays t *
      // t whatever the aspect. With a = 4 and t = 0.5 they are 1 and 4.
      const float s = std::sqrt(a) * t;
      put(r, 140, reciprocalOrZero(s));
      put(r, 144, s == 0 ? 0.0f : a / s);
    } else {
      put(r, 140, reciprocalOrZero(t));
      put(r, 144, reciprocalOrZero(t));
    }
  } else if (kind == LightDirectSecond) {
    const float h = f(l.hotspot_direct), fall = f(l.fallsize_direct);
    put(r, 132, fall);
    put(r, 136, fall == h ? 0.0f : 1.0f / (fall - h));
    put(r, 148, reciprocalOrZero(fall) * h);
    put(r, 140, reciprocalOrZero(fall));
    put(r, 144, aspectShape ? reciprocalOrZero(fall) * a : reciprocalOrZero(fall));
  }
  const float nearStart = f(l.near_attenuation_start), farStart = f(l.far_attenuation_start);
  const float farEnd = f(l.far_attenuation_end);
  // Near keeps its start and far its end, each with the reciprocal of its range: near 10 to 20
  // stores 10 and 0.1. An empty range stores 0.
  put(r, 152, nearStart);
  put(r, 156, reciprocalOrZero(f(l.near_attenuation_end) - nearStart));
  put(r, 160, farEnd);
  put(r, 164, reciprocalOrZero(farEnd - farStart));
  put(r, 168, f(l.decay_start) * largest(gramSchmidtScales(l.transform.m)));
  const float u = f(l.shadowRadius0), v = f(l.shadowRadius1), w = f(l.shadowRadius2);
  put(r, 172, u);
  put(r, 176, v);
  put(r, 180, w);
  // The surface of a box with sides u, v and w. The two words are the shares of the u-v and the
  // w-u face pairs, and the third pair has the rest: sides 1, 2 and 3 give 22, 4 / 22 and 6 / 22,
  // leaving 12 / 22.
  const float s = 2 * w * v + 2 * w * u + 2 * v * u;
  put(r, 184, s == 0 ? 0.0f : 2 * v * u / s);
  put(r, 188, s == 0 ? 0.0f : 2 * w * u / s);
  if (!l.texture.empty()) r.texture = l.texture.index;
  r.flags |= static_cast<uint32_t>(i(l.decay_type) & 3) << 25;
  r.flags |= static_cast<uint32_t>(i(l.shadowShape) & 1) << 27;
  r.flags |= static_cast<uint32_t>(shape & 3) << 28;
  if (on(l.near_attenuation)) r.flags |= 1u << 20;
  if (on(l.far_attenuation)) r.flags |= 1u << 21;
  if (on(l.overshoot)) r.flags |= 1u << 22;
  const int32_t gamma = i(l.projector_tex_gamma);
  if (gamma == 1) r.flags |= 1u << 18;
  if (gamma == 2) r.flags |= 1u << 19;
  const float zLength = KUtils::length(l.transform.m.c2);
  if (std::fabs(zLength) > 1e-6f && std::fabs(zLength - 1) > 1e-6f) r.flags |= 1u << 23;
  const int32_t shadowShape = i(l.shadowShape);
  if ((shadowShape == 0 && u < kTiny && v < kTiny && w < kTiny) || (shadowShape == 1 && u < kTiny)) {
    r.flags &= ~kAreaShadows;
  }
  if (kind == LightDirectSecond && !(r.flags & kAreaShadows)) r.flags |= kAreaSpeculars;
}

void writeIESBlock(const LightEx& l, GPULight& r, float metersScale) {
  const IESProfileSlot* slot = l.iesProfile();
  const bool loaded = slot && !slot->failed;
  putInt(r, 132, loaded ? slot->texture.slot : -1);
  IESShapeBlock block;
  if (loaded) {
    const IESShapeSize shape = l.iesShapeSize(*slot);
    block = iesShapeBlock(shape.code, shape.width, shape.length, shape.height, shape.diameter, metersScale);
    if (slot->axiallySymmetric) r.flags |= 1u << 20;
  }
  if (!block.area) {
    r.flags &= ~kAreaShadows;
    return;
  }
  put(r, 148, block.extents);
  r.flags |= static_cast<uint32_t>(block.shapeClass & 7) << 25;
  r.flags |= static_cast<uint32_t>(block.axis & 3) << 28;
}

}  // namespace

// Colour and multiplier are clamped apart, so two negatives cannot make a positive level. Colour
// (1, 0.5, -1) with multiplier 2 gives (2, 1, 0).
KUtils::Color globalLightLevel(const LightListSettings& s) {
  const float m = std::max(s.globalLightMult, 0.0f);
  return {std::max(s.globalLightColor.r, 0.0f) * m, std::max(s.globalLightColor.g, 0.0f) * m,
          std::max(s.globalLightColor.b, 0.0f) * m};
}

// A rectangle is looked up even without a texture, under kMaterialNoneId and by its disc or
// rectangle slot; a mesh only when it is textured. The result may be null.
const BakedLightTexture* GPULightRecords::bakedTexture(const LightEx& l) const {
  if (!bakes_) return nullptr;
  const int32_t kind = i(l.type);
  const bool textured = on(l.use_texture);
  const int32_t key = textured ? l.lightTextureId : kMaterialNoneId;
  if (kind == LightRectangle) {
    return bakes_->findBaked(key, on(l.is_disc) ? LightTextureSlot::Disc : LightTextureSlot::Rectangle);
  }
  if (kind == LightMesh && textured) return bakes_->findBaked(key, LightTextureSlot::Mesh);
  return nullptr;
}

float GPULightRecords::unitFactor(const LightEx& l, const GPULight& r, float m) const {
  const int32_t kind = i(l.type);
  const int32_t q = i(l.quantity);
  // Relies on writeKindBlock having run. An untextured disc still multiplies its emission by the
  // colour, so its mean is the colour's times the baked average; for a textured rectangle the
  // average alone counts.
  if (r.flags & kBakedTexture) {
    const BakedLightTexture* baked = bakedTexture(l);
    const float average = baked ? baked->average : 0.0f;
    m = kind == LightRectangle && on(l.is_disc) && !on(l.use_texture) ? m * average : average;
  }
  float factor = q == 3 || q == 4 ? 683.0f : 1.0f;
  // Quantity 0 takes the intensity as it is, without even the photometric scale.
  if (q == 0) return factor;
  // Dividing by the mean makes the output independent of the colour's brightness: a mean of 0.5
  // doubles the factor. A zero mean is skipped.
  if (m != 0) factor /= m;
  factor *= settings_.photometricScale;
  // Quantities 1 and 3 go on to divide by a factor for the light's shape and size.
  if (q != 1 && q != 3) return factor;
  float g = 1;
  switch (kind) {
    case LightOmni:
    case LightOmniSecond:
      g = kFourPiSquared;
      break;
    case LightSpot:
    case LightSpotSecond: {
      const double cone = f(l.coneAngle), pen = f(l.penumbraAngle);
      // Averages the cosines of the half-angles on both sides of the penumbra, each full angle
      // held between 0 and pi. A cone of pi without penumbra gives 2 pi squared, half of the
      // omni's divisor.
      const double a = std::cos(std::min(std::max(cone - pen, 0.0), kLightPi) / 2);
      const double b = std::cos(std::min(std::max(cone + pen, 0.0), kLightPi) / 2);
      g = static_cast<float>(2 * kLightPi * kLightPi * (1 - (a + b) / 2));
      break;
    }
    case LightRectangle: {
      const LightShape shape = l.shapeFrame();
      g = 4 * shape.halfWidth * shape.halfHeight * (on(l.doubleSided) ? 2.0f : 1.0f) * static_cast<float>(kLightPi);
      break;
    }
    case LightSphere: {
      const float radius = l.shapeFrame().radius;
      g = radius * radius * 4 * static_cast<float>(kLightPi * kLightPi);
      break;
    }
    case LightMesh: {
      // The mesh's object-space area, scaled by the transform's largest
      // axis scale.
      BLASWrapper* mesh =
          topLevel_ && l.instanceIndex != -1 ? topLevel_->getInstanceGeometry(l.instanceIndex) : nullptr;
      const float area = mesh ? mesh->getSurfaceArea() * (on(l.doubleSided) ? 2.0f : 1.0f) : 0.0f;
      if (area > 1e-6f) {
        const float s = largest(gramSchmidtScales(l.transform.m));
        g = std::max(1e-6f, s * s) * area * static_cast<float>(kLightPi);
      }
      break;
    }
    default:
      break;
  }
  if (g != 0) factor /= g;
  // Directional, dome and sun lights take no distance unit; for the others a metersScale of 0.01
  // multiplies the factor by 10000.
  if (kind != LightDirect && kind != LightDirectSecond && kind != LightDome && kind != LightSun) {
    factor /= settings_.metersScale * settings_.metersScale;
  }
  return factor;
}

// Keeps a light's instance in step with its record: first the ray mask, then the flags that carry
// the light index. Lights without an instance, or without a top level, are left alone.
void GPULightRecords::updateInstance(const LightEx& l, int32_t gpuIndex, bool maskOn) const {
  if (!topLevel_ || l.instanceIndex == -1) return;
  const int32_t kind = i(l.type);
  const bool portal = (kind == LightRectangle || kind == LightMesh) && on(l.simpleLightPortal);
  const bool invisible = on(l.invisible);
  const bool diffuse = on(l.affectDiffuse) && f(l.diffuse_contribution) >= 1e-6f;
  // The low six bits are cleared first because the later call only adds bits; without this a light
  // made invisible would keep its old mask.
  topLevel_->changeInstanceMask(l.instanceIndex, 0x3F, TopLevelInstances::kClearBits);
  topLevel_->markInstanceDirty(l.instanceIndex, InstanceDirty::Mask);
  if (maskOn) {
    uint8_t mask;
    if (!invisible && !portal) {
      // The bit of value 8 follows the diffuse switch throughout: 31 and 23 differ only in it.
      // Portals, and hidden lights that still affect reflections or speculars, get 2, or 10 with
      // diffuse.
      mask = diffuse ? 31 : 23;
    } else if (invisible && !portal && !on(l.affectReflections) && !on(l.affectSpecular)) {
      mask = diffuse ? 8 : 0;
    } else {
      mask = static_cast<uint8_t>(2 | (diffuse ? 8 : 0));
    }
    if (mask) topLevel_->changeInstanceMask(l.instanceIndex, mask, TopLevelInstances::kSetBits);
  }
  if (gpuIndex == -1) {
    topLevel_->setInstanceFlags(l.instanceIndex, 0x9000000u);
    return;
  }
  // A disc's rectangle passes rays outside its circle.
  topLevel_->setInstanceShapeCutOut(l.instanceIndex, kind == LightRectangle && on(l.is_disc));
  const bool flatDoubleSided = kind != LightSphere && on(l.doubleSided);
  uint32_t extra = 0;
  if (kind == LightSphere || (invisible && !flatDoubleSided) || portal) extra |= 0x10000000u;
  topLevel_->setInstanceFlags(l.instanceIndex, lightInstanceFlags(gpuIndex, extra));
}

// Needs the common flags and l.gpuLightIndex already set. `transform` comes in as the light's own;
// rectangles, spheres and the sun replace it, and add stores the result in the record. Kinds
// without a case leave the block zero.
void GPULightRecords::writeKindBlock(LightEx& l, GPULight& r, KUtils::Transform& transform,
                                     GPULightTables& tables) const {
  switch (i(l.type)) {
    case LightSpot:
      writeSpotBlock(l, r);
      break;
    case LightOmniSecond:
    case LightSpotSecond:
    case LightDirectSecond:
      writeSecondFamilyBlock(l, r);
      break;
    case LightIES:
      writeIESBlock(l, r, settings_.metersScale);
      break;
    case LightRectangle: {
      const LightShape shape = updateRectangleLightShape(r, l, topLevel_);
      transform = {{shape.x, shape.y, shape.z}, shape.position};
      if (on(l.is_disc)) r.flags |= kDisc;
      if (const BakedLightTexture* baked = bakedTexture(l); baked && baked->texture != -1) {
        r.texture = baked->texture;
        r.importanceMap = baked->importanceMap;
        r.mapResolution = baked->importanceMap == -1 ? 0 : baked->mapResolution;
        r.flags |= kBakedTexture;
      }
      break;
    }
    case LightSphere: {
      const LightShape shape = updateSphereLightShape(r, l, topLevel_);
      transform = {KUtils::Matrix::identity(), shape.position};
      break;
    }
    case LightSun: {
      // With its sky model the sun emits twice its colour and the block
      // carries the frame around the model's sun and its corrected radiance.
      transform = l.getSunTransform();
      // The ratio is the sine of the disc's angular radius and c its cosine; the max covers a huge
      // multiplier. A multiplier of 1 gives a ratio of 0.00466 and 1 / (1 - c) of about 92000.
      // Below a multiplier of about 0.3 c passes 0.999999, and the sun is stored with -1 and
      // hidden.
      const double radius = f(l.size_multiplier) * 6.95e5;
      const double c = std::sqrt(std::max(0.0, 1 - (radius / 1.4914e8) * (radius / 1.4914e8)));
      put(r, 132, static_cast<float>(c));
      if (c > 0.999999) {
        put(r, 136, -1.0f);
        r.flags |= kInvisible;
      } else {
        put(r, 136, static_cast<float>(1 / (1 - c)));
      }
      put(r, 140, static_cast<float>(std::cos((90 - f(l.blend_angle)) * kLightPi / 180)));
      put(r, 144, static_cast<float>(f(l.horizon_offset) * kLightPi / 180));
      KUtils::Matrix m = transform.m;
      // The sun's data is made on demand: a sun lights the scene whatever
      // the environment shows.
      l.createSunSkyData();
      // Without sky data the sun emits nothing. add returns right after the block for a sun, so
      // neither the units nor the global level touch these values.
      r.emission[0] = r.emission[1] = r.emission[2] = 0;
      if (SunSkyData* sky = l.sunSky.get()) {
        sky->update(l, EnvColorCorrection(settings_.environmentCorrection), settings_.photometricScale,
                    settings_.rgbColorSpace);
        const KUtils::Color& colour = sky->model->sunColor();
        r.emission[0] = 2 * colour.r;
        r.emission[1] = 2 * colour.g;
        r.emission[2] = 2 * colour.b;
        m = sky->modelSunFrame;
        const KUtils::Color& radiance = sky->correctedSunRadiance;
        put(r, 184, KUtils::Vector{radiance.r, radiance.g, radiance.b});
      }
      const KUtils::Vector rows[3] = {{m.c0.x, m.c1.x, m.c2.x}, {m.c0.y, m.c1.y, m.c2.y}, {m.c0.z, m.c1.z, m.c2.z}};
      for (int k = 0; k < 3; ++k) put(r, 148 + 12 * k, rows[k]);
      break;
    }
    case LightMesh: {
      // Its triangles follow those of the mesh lights before it, geometry by
      // geometry in the structure's order, each geometry at its place among
      // the mesh-light descriptors.
      const uint32_t first = tables.meshTriangles;
      const BLASWrapper* mesh =
          topLevel_ && l.instanceIndex != -1 ? topLevel_->getInstanceGeometry(l.instanceIndex) : nullptr;
      if (mesh) topLevel_->updateMeshLightOffsets();
      const int32_t descriptors = mesh ? topLevel_->meshLightOffset(mesh) : -1;
      if (descriptors >= 0) {
        const std::vector<BLASGeometry*>& geometries = mesh->buildOrder();
        for (size_t k = 0; k < geometries.size(); ++k) {
          // A failed geometry still gets its entry, so descriptor k stays with geometry k. After
          // 100 earlier triangles, geometries of 10 and 5 start at 100 and 110, and the block
          // stores first 100 and count 15.
          tables.meshGeometries.push_back({tables.meshTriangles, static_cast<uint32_t>(descriptors) + static_cast<uint32_t>(k),
                                           static_cast<uint32_t>(geometries.size()), l.gpuLightIndex});
          // A geometry whose build failed has no entry yet: it lights nothing.
          if (geometries[k]) tables.meshTriangles += static_cast<uint32_t>(std::max(geometries[k]->triangleCount, 0));
        }
      }
      putInt(r, 136, static_cast<int32_t>(first));
      putInt(r, 140, static_cast<int32_t>(tables.meshTriangles - first));
      BoundingBox local;
      KUtils::Transform world;
      if (topLevel_ && l.instanceIndex != -1 && topLevel_->instanceBounds(l.instanceIndex, local, world)) {
        const auto at = [&](const KUtils::Vector& p) { return l.transform.m * p + l.transform.offset; };
        put(r, 148, at(local.min));
        put(r, 160, at(local.max));
        topLevel_->setInstanceTransform(l.instanceIndex, l.transform);
      }
      if (const BakedLightTexture* baked = bakedTexture(l); baked && baked->texture != -1) {
        r.texture = baked->texture;
        r.flags |= kBakedTexture;
      }
      break;
    }
    default:
      break;
  }
}

// `force` lists a light even when it is disabled or dark, as the sky needs for its sun. Unless the
// light is released, l.gpuLightIndex is set either way, and updateGPULights tests it afterwards to
// see whether the sun was rendered.
void GPULightRecords::add(LightEx& l, GPULightTables& tables, bool force, bool isSceneSun) const {
  if (l.released) return;
  const int32_t kind = i(l.type);
  const bool geometry = isGeometryKind(kind);
  const bool portal = (kind == LightRectangle || kind == LightMesh) && on(l.simpleLightPortal);
  const bool texturedRectangle = kind == LightRectangle && (on(l.is_disc) || on(l.use_texture));
  const bool invisible = on(l.invisible);
  const float diffuse = on(l.affectDiffuse) && f(l.diffuse_contribution) >= 1e-6f ? f(l.diffuse_contribution) : 0;
  const float specular =
      on(l.affectSpecular) && f(l.specular_contribution) >= 1e-6f ? f(l.specular_contribution) : 0;

  const KUtils::Color colour = l.color->value().asColor();
  const float brightest = std::max({colour.r, colour.g, colour.b});
  const bool usesLevel = on(l.use_global_light_level);
  // Portals emit a fixed value and textured rectangles take no colour, so a black colour does not
  // rule them out.
  const bool darkByColour = !portal && !texturedRectangle &&
                            (brightest <= kTiny || (usesLevel && std::max({level_.r, level_.g, level_.b}) <= kTiny));
  // Mode 0 takes its strength from the profile alone, so a zero intensity does not put it out.
  const bool iesMode0 = kind == LightIES && i(l.ies_intensity_mode) == 0;
  const bool otherwiseRendered = settings_.lightsEnabled && on(l.enabled) &&
                                 (f(l.intensity) > kTiny || portal || iesMode0) &&
                                 (kind != LightIES || l.ies.slot() != -1);
  const bool rendered = force || (otherwiseRendered && !darkByColour);
  if (!rendered) {
    l.gpuLightIndex = -1;
    // Dark only for its colour or the global level, it stays visible.
    const bool keepMask = otherwiseRendered && !invisible;
    if (geometry && topLevel_ && l.instanceIndex != -1) {
      updateInstance(l, -1, keepMask);
      if (kind == LightRectangle || kind == LightSphere) {
        GPULight scratch;
        if (kind == LightRectangle) updateRectangleLightShape(scratch, l, topLevel_);
        else updateSphereLightShape(scratch, l, topLevel_);
      }
    }
    // The sun is left out because updateGPULights adds it to the active list next.
    if (!isSceneSun) {
      GPULight& inactive = tables.inactive.emplace_back();
      inactive.flags = static_cast<uint32_t>(kind & 0xF);
      inactive.setTransform(l.transform);
      inactive.objectId = static_cast<uint32_t>(l.id());
    }
    return;
  }

  // The size before the append is the index of the new record. `r` refers into the vector, so
  // nothing may be added to tables.active until the record is finished; the mesh case grows only
  // meshGeometries.
  l.gpuLightIndex = static_cast<int32_t>(tables.active.size());
  GPULight& r = tables.active.emplace_back();
  r.flags = static_cast<uint32_t>(kind & 0xF);
  if (geometry) r.flags |= kGeometry;
  if (diffuse > 0) r.flags |= kDiffuse;
  if (specular > 0) r.flags |= kSpecular;
  if (on(l.shadows) || portal) r.flags |= kShadows;
  if (invisible && !portal) r.flags |= kInvisible;
  if (on(l.affectReflections)) r.flags |= kReflections;
  if (on(l.noDecay)) r.flags |= kNoDecay;
  if (geometry && kind != LightSphere && on(l.doubleSided) && !portal) r.flags |= kDoubleSided;
  if (portal) r.flags |= kPortal;
  if (on(l.ignoreLightNormals)) r.flags |= kIgnoreNormals;
  if (geometry || kind == LightSun || on(l.soft_shadows)) r.flags |= kAreaShadows;
  if (on(l.soft_shadows) && on(l.soft_illumination)) r.flags |= kSoftIllumination;
  if (geometry || kind == LightSun || on(l.area_speculars)) r.flags |= kAreaSpeculars;
  if (kind == LightDirect || kind == LightDirectSecond || kind == LightSun) r.flags |= kDirectional;
  r.diffuse = diffuse;
  r.specular = specular;
  r.shadowBias = std::bit_cast<uint32_t>(f(l.shadowBias));
  r.texture = -1;

  if (geometry) updateInstance(l, l.gpuLightIndex, true);

  KUtils::Transform transform = l.transform;
  writeKindBlock(l, r, transform, tables);
  r.setTransform(transform);
  r.objectId = static_cast<uint32_t>(l.id());
  if (kind == LightSun) return;

  if (portal) {
    r.emission[0] = r.emission[1] = r.emission[2] = 1e9f;
    return;
  }
  KUtils::Color e;
  if (kind == LightIES) {
    const IESProfileSlot* slot = l.iesProfile();
    const bool loaded = slot && !slot->failed;
    const float intensity = f(l.intensity);
    float scale = 1;
    switch (i(l.ies_intensity_mode)) {
      case 1:
      case 2: {
        const float power = loaded ? (i(l.ies_intensity_mode) == 1 ? slot->prescribedPower : slot->integratedPower) : 0;
        scale = intensity / (power > 0 ? power : kFourPiSquared);
        break;
      }
      case 3:
        // Without a usable maximum the scale stays 1 and the intensity has no effect.
        if (loaded && slot->maxIntensity > 0) scale = intensity / slot->maxIntensity;
        break;
      default:
        break;
    }
    e = colour * (scale * settings_.photometricScale / (settings_.metersScale * settings_.metersScale));
  } else {
    const float mean = (colour.r + colour.g + colour.b) / 3;
    const float factor = f(l.intensity) * unitFactor(l, r, mean);
    // A textured rectangle gets its colour from the texture, so only the factor goes in.
    e = kind == LightRectangle && on(l.use_texture) ? KUtils::Color{factor, factor, factor} : colour * factor;
  }
  if (usesLevel) e = {e.r * level_.r, e.g * level_.g, e.b * level_.b};
  r.emission[0] = e.r;
  r.emission[1] = e.g;
  r.emission[2] = e.b;
}

}  // namespace kldx
