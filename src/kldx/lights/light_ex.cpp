/*
 * Holds the state of one light and keeps it consistent as properties change, the light is cloned
 * or its slot is reused. Property edits arrive in `onPropertyChanged`, which passes them to
 * `onLightPropertyChanged`; that reloads the projector, marks sun data dirty and raises the
 * scene's change flags. Texture references and light texture use counts are kept by hand, so code
 * that copies or drops them must balance the count.
 */
#include "kldx/lights/light_ex.h"

#include "kldx/lights/ies/ies_shape.h"
#include "sun_light.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "props/kldx_property_desc.h"

namespace kldx {
namespace {

int32_t typeOf(const Light& light) { return light.type->value().asInt(); }

// This is a range test on the enum values, so a light type numbered between these two ends counts
// as second family.
bool isSecondFamily(int32_t type) { return type >= LightOmniSecond && type <= LightDirectSecond; }

// Half of the luminous box's axes that the shape code names as halved.
KUtils::Vector halvedByShape(KUtils::Vector extents, int32_t code) {
  // The caller uses the result as half sizes on both sides of the origin. Code 4 turns extents {2,
  // 3, 4} into {2, 3, 2}, giving a box of 4 by 6 by 4.
  switch (code) {
    case 1:
      return extents * 0.5f;
    case 4:
    case 11:
      extents.z *= 0.5f;
      return extents;
    case 5:
    case 12:
      extents.y *= 0.5f;
      return extents;
    case 6:
    case 13:
      extents.x *= 0.5f;
      return extents;
    default:
      return extents;
  }
}

}  // namespace

LightEx::LightEx(LightScene& scene, int slot, bool resetToDefaults)
    : LightPropertyOwner(scene.objects(), -1, *this), slotIndex(slot), lights_(scene) {
  // The reset runs in the body because `lights_` is bound only after the base classes are built.
  if (resetToDefaults) resetProperties(false);
}

LightEx::~LightEx() {
  destroySunSkyData();
  releaseTexture();
}

void LightEx::resetProperties(bool keepUserEdits) {
  PropertyList& list = *properties();
  for (int i = 0; i < list.count(); ++i) {
    Property& p = *list.at(i);
    if ((p.desc().flags & PropertyDesc::KeepOnReset) != 0) continue;
    if (keepUserEdits && (p.flags() & Property::Modified) != 0) continue;
    p.setValue(p.defaultValue());
    // Cleared after the value is set, so the property ends unmodified whatever `setValue` does to
    // the flag.
    p.setFlags(p.flags() & ~Property::Modified);
  }
}

void LightEx::releaseTexture() {
  texture.release();
  texture.index = -1;
}

MovableObject* LightEx::clone(MovableUID newId, int32_t instanceId, bool) {
  LightEx& copy = *lights_.lightAt(lights_.allocateLightIndex(true));
  copy.setNodeId(newId);
  lights_.attachObjectToNode(copy);
  copy.name = newId < 0 ? KUtils::CharString() : scene().transformTree().getName(newId);
  copy.instanceIndex = instanceId;
  copy.transform = transform;
  copy.ies = ies;
  copy.texture.assign(texture);
  copy.imageSequence = imageSequence;
  copy.spareInt0 = spareInt0;
  copy.spareFloat = spareFloat;
  copy.spareInt1 = spareInt1;
  copy.lightTextureId = lightTextureId;
  copy.up = up;
  copy.skySun = false;
  copy.properties()->copyValuesFrom(*properties());
  // The clone names the same material entry as its source, so the entry gains one use; `loadLight`
  // gives such a use back when it reloads a light.
  if (lightTextureId != kMaterialNoneId) {
    if (MaterialUses* uses = lights_.lightTextureUses()) uses->changeUseCount(lightTextureId, 1);
    lights_.setLightTexturesChanged();
  }
  lights_.setLightsChanged();
  return &copy;
}

void LightEx::onPropertyChanged(Property& property) {
  onLightPropertyChanged(*this, property);
  MovableObject::onPropertyChanged(property);
}

void LightEx::reset() {
  resetProperties(false);
  // `loadLight` turns down updates of a light with this flag set, so a slot in use needs it clear.
  released = false;
  name = KUtils::CharString();
  instanceIndex = -1;
  gpuLightIndex = -1;
  transform = {KUtils::Matrix::identity(), {}};
  ies = IESProfileHandle();
  releaseTexture();
  lightTextureId = kMaterialNoneId;
  destroySunSkyData();
  imageSequence = {};
  spareInt0 = 0;
  spareFloat = 1;
  spareInt1 = 0;
  up = {0, 0, 1};
  environmentSun = false;
}

void LightEx::updateProjectorTexture() {
  if (!isSecondFamily(typeOf(*this))) return;
  TextureManager* manager = lights_.textureManager();
  const KUtils::CharString& path = projector_tex_filepath->value().asString();
  const SequencePath file = lights_.resolveSequence(path.length() > 0 ? path.ptr() : "", imageSequence);
  // Set ahead of the early return, so the animated state follows the path even when no file gets
  // loaded.
  lights_.setProjectorAnimated(*this, file.isSequence);
  // On this return the light keeps the texture it had. Callers that want the old one gone, as
  // `loadLight` and `onLightPropertyChanged` do, release it and set its index to -1 first.
  if (!manager || file.path.empty()) return;
  const TextureColorInfo colour{true, projector_tex_gamma->value().asInt() != 0 ? 2 : 0, 1.0f};
  const TextureHandle loaded = manager->addTextureFromFile(file.path.c_str(), nullptr, colour, nullptr);
  // The manager's handle holds its own reference, which the light takes over.
  texture.release();
  texture = loaded;
}

KUtils::Transform LightEx::getSunTransform() const { return sunTransform(*this, transform, up, sunSky != nullptr); }

BoundingBox LightEx::getBoundingBox() const {
  BoundingBox box;
  const int32_t type = typeOf(*this);
  if (type == LightRectangle || type == LightSphere) {
    const LightShape shape = shapeFrame();
    if (type == LightRectangle) {
      for (const KUtils::Vector& corner : shape.corners) box.extend(corner);
    } else {
      // A radius of 2 at (1, 2, 3) gives the box from (-1, 0, 1) to (3, 4, 5).
      const KUtils::Vector r{shape.radius, shape.radius, shape.radius};
      box.extend(shape.position - r);
      box.extend(shape.position + r);
    }
    return box;
  }
  if (type == LightIES) {
    // Without a loaded profile there is no shape to measure, and control falls through to the
    // single point at the end.
    if (const IESProfileSlot* slot = iesProfile()) {
      const IESShapeSize shape = iesShapeSize(*slot);
      const IESShapeBlock block =
          iesShapeBlock(shape.code, shape.width, shape.length, shape.height, shape.diameter, lights_.metersScale());
      const KUtils::Vector e = halvedByShape(block.extents, shape.code);
      box.extendByBox({-1 * e, e}, transform);
      return box;
    }
  }
  if (type == LightMesh && instanceIndex != -1) {
    BoundingBox local;
    KUtils::Transform world;
    if (scene().topLevel().instanceBounds(instanceIndex, local, world)) {
      // The instance supplies only the mesh's local box; the light's own transform places it.
      box.extendByBox(local, transform);
      return box;
    }
  }
  box.extend(transform.offset);
  return box;
}

LightShape LightEx::shapeFrame() const {
  return computeShapeFrame(typeOf(*this), transform, radius->value().asFloat(), u_size->value().asFloat(),
                           v_size->value().asFloat(), is_disc->value().asBool());
}

bool LightEx::isInfinite() const { return isInfiniteLight(*this); }

void LightEx::createSunSkyData() {
  if (!sunSky) sunSky = std::make_unique<SunSkyData>();
}

void LightEx::destroySunSkyData() {
  // Does nothing without data, so the destructor, `reset` and a reload can call it for any light
  // type. The texture reference is given back before its owner is freed.
  if (!sunSky) return;
  sunSky->texture.release();
  sunSky.reset();
}

bool LightEx::environmentIsSkyTexture() const { return lights_.environmentIsSkyTexture(); }

bool LightEx::hasIESProfile() const { return ies.slot() != -1; }

IESShapeSize LightEx::iesShapeSize(const IESProfileSlot& slot) const {
  if (!ies_override_file_shape->value().asBool()) {
    return {slot.shapeCode, slot.width, slot.length, slot.height, slot.diameter};
  }
  return {ies_light_shape->value().asInt(), ies_light_width->value().asFloat(), ies_light_length->value().asFloat(),
          ies_light_height->value().asFloat(), ies_light_diameter->value().asFloat()};
}

const IESProfileSlot* LightEx::iesProfile() const {
  if (!ies.table() || !ies.table()->isLoaded(ies)) return nullptr;
  return ies.table()->find(ies.slot());
}

void LightEx::replaceIESProfile(const char* path) {
  // The wait must precede dropping the handle below, while the old profile is still held. A light
  // without a profile skips it.
  if (hasIESProfile()) lights_.waitForGpus();
  ies = IESProfileHandle();
  IESProfileTable* table = lights_.iesProfiles();
  // An empty path simply leaves the light without a profile; `path` itself must not be null.
  if (!table || *path == '\0') return;
  const std::string resolved = lights_.resolvePath(path);
  if (!resolved.empty()) ies = table->acquire(resolved);
}

void onLightPropertyChanged(LightEx& light, Property& property) {
  const int32_t type = typeOf(light);
  LightScene& scene = light.lightScene();
  if (isSecondFamily(type) && &property == light.projector_tex_filepath) {
    // With neither a texture to drop nor a path to load, the costly GPU wait is skipped.
    if (!light.texture.empty() || light.projector_tex_filepath->value().asString().length() > 0) {
      scene.waitForGpus();
      light.texture.release();
      light.texture.index = -1;
      light.updateProjectorTexture();
    }
  }
  // Only data that already exists is marked; a sun without any has nothing to recompute.
  if (type == LightSun && (property.desc().stateCategories & kSunAndSkyCategory) != 0 && light.sunSky) {
    light.sunSky->dirty = true;
  }
  if (type == LightRectangle && (&property == light.enabled || &property == light.is_disc ||
                                 &property == light.use_texture || &property == light.tex_resolution)) {
    scene.setLightTexturesChanged();
  }
  scene.setLightsChanged();
}

}  // namespace kldx
