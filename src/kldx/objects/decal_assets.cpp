// Decals placed from the asset library: the values of the asset's decal
// plug-in, the mask taken from the mask material, and the fitting of the
// decal's sides to the aspect of a texture.

#include <cmath>

#include "kldx/objects/decal.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/params/param_readers.h"
#include "kldx/options/option_values.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

// Material mask flags.
constexpr uint32_t kMaskInvertFlag = 1u << 3;
// The two bits are tested independently in `takeMaskFromMaterial`, where this one takes
// precedence: a word of 72 (8 + 64) carries both, and gives a mask that uses alpha and is not
// inverted.
constexpr uint32_t kMaskUseAlphaFlag = 1u << 6;

}  // namespace

// Overwrites the decal's settings with those of the asset's plug-in, looking each parameter up by
// name. Only width, length and height are multiplied by `k`. With a scene scale of 1, an asset
// width of 50 becomes 0.5; with a scale of 0.01 it stays 50.
void DecalEx::applyAssetValues(const RendererPlugin* asset) {
  // Asset lengths are centimetres.
  const float k = 0.01f / decalScene_.sceneScale();
  const auto readInt = [asset](const char* name) { return readIntParam(asset, findParamIndex(asset, name), 0, 0.0); };
  const auto readFloat = [asset](const char* name) {
    return readFloatParam(asset, findParamIndex(asset, name), 0, 0.0);
  };
  enabled->setValue(boolValue(readInt("enabled") != 0));
  width->setValue(floatValue(readFloat("width") * k));
  length->setValue(floatValue(readFloat("length") * k));
  height->setValue(floatValue(readFloat("height") * k));
  // Not scaled by `k`, because the offset is a percentage of the decal's height and not a length.
  height_offset->setValue(floatValue(readFloat("height_offset")));
  bend->setValue(floatValue(readFloat("bend")));
  z_order->setValue(intValue(readInt("z_order")));
  normal_angle->setValue(floatValue(readFloat("normal_angle")));
  fade_on->setValue(boolValue(readInt("fade_on") != 0));
  fade_angle->setValue(floatValue(readFloat("fade_angle")));
  project_on_back->setValue(boolValue(readInt("project_on_back") != 0));
  displacement_ignore_original->setValue(boolValue(readInt("displacement_ignore_original") != 0));
  decal_only_bump->setValue(boolValue(readInt("decal_only_bump") != 0));
  orig_bump_amount->setValue(floatValue(readFloat("orig_bump_amount")));
}

void DecalEx::takeMaskFromMaterial() {
  DecalMaterials& materials = decalScene_.decalMaterials();
  DecalMaterials::MaterialTextures textures;
  // The stored index goes in as its bitwise complement, so 0 is passed as -1 and 3 as -4. The test
  // for `kNoMaterial` has to come first, on the plain index.
  if (maskMaterialIndex_ == DecalMaterials::kNoMaterial || !materials.materialTextures(~maskMaterialIndex_, textures)) {
    return;
  }
  const std::string name = materials.texturePath(textures.maskSlot);
  // Nothing has been written up to here, so a material without a mask path leaves the decal's
  // present mask settings as they were.
  if (name.empty()) return;
  _mask_enable->setValue(boolValue(true));
  _mask_bitmap->setValue(stringValue(name.c_str()));
  const bool useAlpha = (textures.maskFlags & kMaskUseAlphaFlag) != 0;
  _mask_use_alpha->setValue(boolValue(useAlpha));
  _mask_invert->setValue(boolValue((textures.maskFlags & kMaskInvertFlag) != 0 && !useAlpha));
}

void DecalEx::fitToMaterial() {
  DecalMaterials& materials = decalScene_.decalMaterials();
  DecalMaterials::MaterialTextures textures;
  if (!materials.materialTextures(scene().transformTree().getMaterial(id()), textures)) return;
  // The first slot that is filled and whose size is known decides, so the order of `slots` is a
  // priority order. With no such slot the decal keeps its sides.
  for (const int32_t slot : textures.slots) {
    int32_t w = 0, h = 0;
    if (slot != -1 && materials.textureSize(slot, w, h)) {
      fitToAspect(w, h);
      return;
    }
  }
}

void DecalEx::fitToMask() {
  // Without a mask whose texture is loaded there is no mask to fit to, and
  // the decal's material decides as "Fit to material" does.
  int32_t w = 0, h = 0;
  if (_mask_enable->value().asBool() && _mask_bitmap->value().asString().length() > 0 && maskTexture_ != -1 &&
      decalScene_.decalMaterials().textureSize(maskTexture_, w, h)) {
    fitToAspect(w, h);
    return;
  }
  fitToMaterial();
}

// Changes the aspect but keeps the area. A 50 by 50 decal fitted to a 2000 by 1000 texture has q =
// 2 and area = 2500, giving a width of about 70.7 and a length of about 35.4.
void DecalEx::fitToAspect(int32_t pixelWidth, int32_t pixelHeight) {
  if (pixelWidth <= 0 || pixelHeight <= 0) return;
  // Both sides are read before either is written; reading the width again after the first
  // `setValue` would change the area.
  const float area = width->value().asFloat() * length->value().asFloat();
  const float q = static_cast<float>(pixelWidth) / static_cast<float>(pixelHeight);
  width->setValue(floatValue(std::sqrt(q * area)));
  length->setValue(floatValue(std::sqrt(area / q)));
}

}  // namespace kldx
