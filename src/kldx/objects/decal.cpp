/*
 * Turns a decal's properties into a shader record and keeps one top-level instance carrying it,
 * while balancing the uses held on a mask material and a mask texture. An update first refreshes
 * the include/exclude list if needed, then fills the record and adds or updates the instance;
 * disabling gives both up. Loading, panel input and cloning change the properties and held
 * resources that the next update reads. Each held index stands for one use, given back when it is
 * replaced or the decal is destroyed.
 */
#include "kldx/objects/decal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kldx/params/property_copy.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/property_callbacks.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/options/option_values.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

constexpr float kDecalPi = std::numbers::pi_v<float>;
// Below this length the width/length ratio is not taken from the sides.
constexpr float kDecalShortestSide = 1e-6f;

float decalFloat(const Property* p) { return p->value().asFloat(); }
bool decalFlag(const Property* p) { return p->value().asBool(); }
float radiansOf(float degrees) { return degrees * kDecalPi / 180.0f; }

}  // namespace

// Decal precedes MovableObject among the bases, so its null pointers are initialized before the
// MovableObject constructor receives them; in the reverse order those initializers would wipe
// pointers already bound.
DecalEx::DecalEx(DecalScene& scene, MovableUID id)
    : MovableObject(ObjectKind::kDecal, scene.objects(), id,
                    createDecalPropertyDescs(scene.objects().propertyDescriptions()), static_cast<Decal*>(this),
                    kSlotNames),
      decalScene_(scene),
      includeExclude_(scene.includeExcludeSets()) {
  resetPropertiesToDefaults(*properties());
}

DecalEx::~DecalEx() {
  releaseMaterial();
  releaseMaskTexture();
}

void DecalEx::releaseMaskTexture() {
  if (maskTexture_ != -1) decalScene_.decalMaterials().releaseTexture(maskTexture_);
  maskTexture_ = -1;
}

void DecalEx::releaseMaterial() {
  if (maskMaterialIndex_ == DecalMaterials::kNoMaterial) return;
  // Added materials are addressed by the complement of their index, so index 5 is passed as -6.
  // The reset below makes a repeated release do nothing.
  decalScene_.decalMaterials().changeMaterialUse(~maskMaterialIndex_, -1);
  maskMaterialIndex_ = DecalMaterials::kNoMaterial;
}

void DecalEx::setMaskMaterial(int32_t index) {
  releaseMaterial();
  maskMaterialIndex_ = index;
  if (index != DecalMaterials::kNoMaterial) decalScene_.decalMaterials().changeMaterialUse(~index, +1);
}

void DecalEx::loadFromPlugin(RendererPlugin* plugin, const PropertyCopyContext& context,
                             const InstanceAttributes& settings) {
  // These keys double as the plug-in's parameter names. The properties whose keys start with an
  // underscore are not loaded from the plug-in.
  for (Property* p : {enabled, exclusion_mode, width, length, height, height_offset, bend, z_order, normal_angle,
                      fade_on, fade_angle, project_on_back, displacement_ignore_original, decal_only_bump}) {
    loadPropertyFromPluginParamIndex(context, p, plugin, findParamIndex(plugin, p->desc().key.ptr()), -1, {});
  }
  loadPropertyFromPluginParam(context, orig_bump_amount, plugin, nullptr, {});
  setMaskMaterial(decalScene_.decalMaterials().addMaterialFromParam(plugin, "mask", 3, context));
  instanceSettings_ = settings;
}

void DecalEx::storeSide(Property* side, Property* other, float value, bool widthSide) {
  const float w = decalFloat(width);
  const float l = decalFloat(length);
  // The ratio must come from the old sides, before either is stored. With width 2 and length 1 it
  // is 2, so a new width of 4 sets the length to 2. A zero side gives no ratio, and the last
  // usable one in sizeRatio_ lets the lock recover.
  float ratio = l > kDecalShortestSide ? w / l : 0.0f;
  if (ratio != 0.0f) {
    sizeRatio_ = ratio;
  } else {
    ratio = sizeRatio_;
  }
  side->setValue(floatValue(value));
  if (decalFlag(_lock_width_length_ratio) && ratio != 0.0f) {
    other->setValue(floatValue(widthSide ? value / ratio : ratio * value));
  }
}

void DecalEx::setWidthFromUI(float value) { storeSide(width, length, value, true); }
void DecalEx::setLengthFromUI(float value) { storeSide(length, width, value, false); }

void DecalEx::onPropertyChanged(Property& property) {
  if (&property == _mask_bitmap || &property == _mask_enable) {
    decalScene_.waitForGpus();
    if (decalFlag(_mask_enable)) {
      // The new texture is taken before the old one is released, so if both are the same slot its
      // use count does not drop to zero in between.
      const int32_t loaded = decalScene_.decalMaterials().addTextureFromFile(_mask_bitmap->value().asString().ptr());
      releaseMaskTexture();
      maskTexture_ = loaded;
    } else {
      releaseMaskTexture();
    }
  }
  MovableObject::onPropertyChanged(property);
}

void DecalEx::fillGPURecord(DecalRecord& r) const {
  r.flags = (decalFlag(fade_on) ? DecalRecord::kFade : 0) |
            (decalFlag(project_on_back) ? DecalRecord::kProjectOnBack : 0) |
            (decalFlag(displacement_ignore_original) ? DecalRecord::kIgnoreOriginalDisplacement : 0) |
            (decalFlag(decal_only_bump) ? DecalRecord::kOnlyDecalBump : 0) |
            (decalFlag(_mask_invert) ? DecalRecord::kMaskInvert : 0) |
            (decalFlag(_mask_use_alpha) ? DecalRecord::kMaskUseAlpha : 0);
  float w = decalFloat(width);
  const float h = decalFloat(height);
  // The offset is a percentage of the height: 25 with height 2 gives 0.5, and the box then spans
  // -0.5 to 1.5 along Z.
  const float d = decalFloat(height_offset) * h * 0.01f;
  const float theta = radiansOf(decalFloat(bend));
  r.length = decalFloat(length);
  r.height = h;
  r.offset = d;
  r.bend = theta;
  // Cosines fall as angles grow, so the test below looks reversed: a start of 60 degrees gives 0.5
  // and a fade angle of 45 about 0.71, which turns fading off.
  const float s = std::cos(radiansOf(decalFloat(normal_angle)));
  const float f = std::cos(radiansOf(decalFloat(fade_angle)));
  r.cosNormalAngle = s;
  r.cosFadeAngle = decalFlag(fade_on) ? f : s;
  r.zOrder = z_order->value().asInt();
  r.origBumpAmount = decalFloat(orig_bump_amount);
  r.maskMaterial = maskMaterialIndex_;
  r.maskTexture = decalFlag(_mask_enable) ? maskTexture_ : -1;

  if (theta > 0.0f) {
    // The set width is the arc length at Z = 0, with radius r0; the box top lies h - d further
    // out. Width 2 bent by 2 radians gives r0 = 1, and with height 1 and no offset the top arc is
    // 2 * 2 = 4 wide.
    const float r0 = std::max(0.0f, w / theta);
    if (r0 > 0.0f) w = std::max(0.0f, h + r0 - d) * theta;
  }
  r.width = w;
  // A fade angle not larger than the start angle switches fading off.
  if (f >= s) r.flags &= ~DecalRecord::kFade;
  if ((r.flags & DecalRecord::kFade) == 0) r.cosFadeAngle = s;
  const BoundingBox bounds = bendBounds({-w / 2, -r.length / 2, -d}, {w / 2, r.length / 2, h - d}, theta);
  r.boundsMin = bounds.min;
  r.boundsMax = bounds.max;
}

BoundingBox DecalEx::bendBounds(const KUtils::Vector& boxMin, const KUtils::Vector& boxMax, float bend) {
  BoundingBox bounds;
  const bool bent = bend > 1e-6f;
  const float radius = bent ? (boxMax.x - boxMin.x) / bend : 0.0f;
  for (int i = 0; i < 8; ++i) {
    KUtils::Vector corner{(i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                          (i & 4) ? boxMax.z : boxMin.z};
    if (bent) {
      // The axis lies one radius below the box top. X becomes an angle around it and the depth
      // below the top shortens rho, so a point at X = 0 keeps its place.
      const float phi = kDecalPi - corner.x / radius;
      const float rho = radius - (boxMax.z - corner.z);
      corner = {rho * std::sin(phi), corner.y, boxMax.z - radius - rho * std::cos(phi)};
    }
    bounds.extend(corner);
  }
  // The middle of the bend reaches the top of the box, which no corner does.
  bounds.max.z = boxMax.z;
  // Beyond half a turn the arc passes its widest points, which lie between the corners, so the X
  // bounds become the full radius.
  if (bend > kDecalPi) {
    bounds.max.x = radius;
    bounds.min.x = -radius;
  }
  return bounds;
}

void DecalEx::rebuildList() {
  includeExclude_.useConnectionsTo(scene().graph(), {Graph::kMovable, id(), "excl"}, scene().transformTree(), false);
}

int32_t DecalEx::placeInstance(const KUtils::Transform& transform, BLASBuildTable& toBuild, bool recordMode) {
  DecalRecord record;
  fillGPURecord(record);
  // fillGPURecord leaves this code at 0; it comes from the list, which updateInstances builds
  // before placing the instance.
  record.includeExcludeCode = includeExclude_.gpuCode(decalFlag(exclusion_mode));
  const uint32_t materialCode = packMaterialId(scene().transformTree().getMaterial(id()));
  BLASWrapper* box = decalScene_.unitDecalBLAS(toBuild);
  if (recordMode && instances()) {
    const int32_t instance = instances()->instanceId;
    decalScene_.updateDecalInstance(instance, box, transform, materialCode, record);
    return instance;
  }
  // The instance settings are passed on adding only; updating an existing instance does not hand
  // them over again.
  const int32_t instance = decalScene_.addDecalInstance(box, transform, materialCode, instanceSettings_, record);
  if (recordMode) addInstance(instance, -1);
  return instance;
}

bool DecalEx::wantsImmediateUpdate(uint32_t) const { return true; }

void DecalEx::updateInstances(BLASBuildTable& toBuild, uint32_t changeBits) {
  if (!decalFlag(enabled)) {
    releaseInstances();
    includeExclude_.release();
    // Clearing this makes enabling the decal rebuild the released list even when no connection
    // changed.
    includeExcludeBuilt_ = false;
    return;
  }
  if ((changeBits & ChangeBits::kConnections) != 0 || !includeExcludeBuilt_) {
    rebuildList();
    includeExcludeBuilt_ = true;
  }
  placeInstance(scene().transformTree().getTransform(id()), toBuild, true);
}

MovableObject* DecalEx::clone(MovableUID newId, int32_t, bool copyFixedConnections) {
  auto* copy = new DecalEx(decalScene_, newId);
  scene().graph().copyInboundConnections({Graph::kMovable, newId, "excl"}, {Graph::kMovable, id(), "excl"},
                                         copyFixedConnections);
  copy->properties()->copyValuesFrom(*properties());
  copy->setMaskMaterial(maskMaterialIndex_);
  // The use for the copy is taken before the copy drops any texture it already holds, so a shared
  // slot stays in use throughout.
  if (maskTexture_ != -1) decalScene_.decalMaterials().retainTexture(maskTexture_);
  copy->releaseMaskTexture();
  copy->maskTexture_ = maskTexture_;
  copy->instanceSettings_ = instanceSettings_;
  if (newId >= 0) scene().onMovableObjectChanged(newId, ChangeBits::kAll);
  return copy;
}

}  // namespace kldx
