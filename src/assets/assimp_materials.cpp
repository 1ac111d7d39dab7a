// The renderer materials of an interchange import: one per Assimp material
// name, its colours, transmission and index of refraction from the material
// keys, its textures (embedded, Quake III archive or ordinary files) in the
// slots of the BRDF record.
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "assets/assimp_import.h"
#include "kldx/materials/material_manager.h"
#include "kldx/material_records/material_records.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/render_log.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "kutils/files/file_utils.h"
#include "kutils/files/path_text.h"

namespace kldx {

namespace {

// The BRDF record's slots the import fills.
constexpr int kMetalness = 8;
// Texture flag bits of the slots (beyond the colour-space code).
constexpr uint32_t kPackedMap = 0x200;
constexpr uint32_t kDecal = 0x180;
// The material flags word, and the bits a transmitting material adds.
constexpr uint32_t kImportedFlags = 0x82F09;
constexpr uint32_t kTransmittingFlags = 0x4 | 0x80;

void setColour(HLSLTextureSlot& slot, float r, float g, float b) {
  slot.color[0] = r;
  slot.color[1] = g;
  slot.color[2] = b;
}

void setColour(HLSLTextureSlot& slot, const aiColor4D& c) { setColour(slot, c.r, c.g, c.b); }

// A relative path that no ".." part leads out of its folder.
bool staysInFolder(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\' || path.find(':') != std::string_view::npos) {
    return false;
  }
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find_first_of("/\\", start), path.size());
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Path of the first texture of `type`, or an empty string when the material has none; callers have
// to test for empty before comparing two results.
std::string texturePath(const aiMaterial& material, aiTextureType type) {
  aiString path;
  if (aiGetMaterialTexture(&material, type, 0, &path) != aiReturn_SUCCESS) return {};
  return path.C_Str();
}

}  // namespace

// Fills the record's id once; a later call for the same index returns early. Materials that share
// a name share one renderer material, built from the keys of whichever is asked for first. Without
// a material manager the id stays kNoMaterial, so a later call tries again.
void AssImpHelper::ensureMaterial(uint32_t materialIndex) {
  if (materialIndex >= materials_.size()) return;
  MaterialRecord& record = materials_[materialIndex];
  if (record.id != Scene::LoadedAsset::NodeEntry::kNoMaterial) return;
  if (const auto found = materialIds_.find(record.name); found != materialIds_.end()) {
    record.id = found->second;
    return;
  }
  MaterialManager* manager = scene_.materialConverter();
  if (!manager) return;
  HLSLBRDFData* data = nullptr;
  record.id = manager->addImportedMaterial(record.name.c_str(), asset_.sceneIndex, asset_.assetId, &data);
  // Registered before the check on `data`, so the name resolves to this id even when there is no
  // record to fill.
  materialIds_.emplace(record.name, record.id);
  if (!data) return;
  const aiMaterial& material = *assimpScene_->mMaterials[materialIndex];
  HLSLTextureSlot* slots = data->texSlots;

  // The values set before each aiGetMaterial call are the defaults: a key the file lacks leaves
  // them as they are. The shading model is read only to choose the default index of refraction
  // below.
  int shading = 3;
  aiGetMaterialIntegerArray(&material, AI_MATKEY_SHADING_MODEL, &shading, nullptr);
  aiColor4D diffuse(0, 0, 0, 1);
  aiColor4D emissive(0, 0, 0, 1);
  aiColor4D specular(0, 0, 0, 1);
  aiGetMaterialColor(&material, AI_MATKEY_COLOR_DIFFUSE, &diffuse);
  aiGetMaterialColor(&material, AI_MATKEY_COLOR_EMISSIVE, &emissive);
  aiGetMaterialColor(&material, AI_MATKEY_COLOR_SPECULAR, &specular);
  setColour(slots[BRDFSlot::Diffuse], diffuse);
  setColour(slots[BRDFSlot::SelfIllumination], emissive);
  setColour(slots[BRDFSlot::Reflection], specular);
  // glTF reflection starts from white in place of the specular colour read above.
  if (sourceKind_ == kGltf) setColour(slots[BRDFSlot::Reflection], 1, 1, 1);
  setColour(slots[BRDFSlot::ReflectionIOR], 1.5f, 1.5f, 1.5f);
  float opacity = 1.0f;
  float transmission = 0.0f;
  aiGetMaterialFloatArray(&material, AI_MATKEY_OPACITY, &opacity, nullptr);
  aiGetMaterialFloatArray(&material, AI_MATKEY_TRANSMISSION_FACTOR, &transmission, nullptr);
  // Opacity and transmission are two ways to say the same thing, so the stronger one counts rather
  // than their sum: opacity 0.25 with no transmission gives 0.75, opacity 1 with transmission 0.9
  // gives 0.9.
  const float refract = std::max(1.0f - opacity, transmission);
  setColour(slots[BRDFSlot::Refraction], refract, refract, refract);
  // Only a fallback: a refraction index in the file replaces it.
  float ior = shading == aiShadingMode_PBR_BRDF ? 1.0f : 1.52f;
  aiGetMaterialFloatArray(&material, AI_MATKEY_REFRACTI, &ior, nullptr);
  setColour(slots[BRDFSlot::RefractionIOR], ior, ior, ior);

  // Collects one counted reference per filled slot; setupTextureSlot adds to it and the end of
  // this method gives them up.
  std::vector<TextureHandle> handles;
  // The base colour texture is tried only when no diffuse texture could be set, so a file that
  // supplies both keeps the diffuse one.
  if (!setupTextureSlot(slots[BRDFSlot::Diffuse], handles, material, aiTextureType_DIFFUSE, 0, false)) {
    setupTextureSlot(slots[BRDFSlot::Diffuse], handles, material, aiTextureType_BASE_COLOR, 0, false);
  }
  setupTextureSlot(slots[BRDFSlot::SelfIllumination], handles, material, aiTextureType_EMISSIVE, 0, false);
  setupTextureSlot(slots[BRDFSlot::Reflection], handles, material, aiTextureType_SPECULAR, 0, false);
  setupTextureSlot(slots[BRDFSlot::ReflectionGlossiness], handles, material, aiTextureType_UNKNOWN, kPackedMap,
                   false);
  // Assimp hands glTF's packed metallic-roughness map out as the metalness
  // texture too: that one is read as the packed map.
  const std::string metalness = texturePath(material, aiTextureType_METALNESS);
  const bool packed = sourceKind_ == kGltf && !metalness.empty() &&
                      metalness == texturePath(material, aiTextureType_UNKNOWN);
  // A separate metalness map is taken as it is. When both texture types name the same path in a
  // glTF file, the first attempt is skipped, because it would succeed and bind the map without
  // kPackedMap.
  if (packed || !setupTextureSlot(slots[kMetalness], handles, material, aiTextureType_METALNESS, 0, false)) {
    setupTextureSlot(slots[kMetalness], handles, material, aiTextureType_UNKNOWN, kPackedMap, false);
  }
  setupTextureSlot(slots[BRDFSlot::NormalMap], handles, material, aiTextureType_NORMALS, 0, true);

  data->flags = refract * 0.33333334f * 3.0f > 1e-6f ? kImportedFlags | kTransmittingFlags : kImportedFlags;
  data->brdfType = 4;
  data->gtrGamma = 2.0f;
  // The manager gets the list before the references are released; releasing first could drop a
  // texture's last reference while the slots still name its index.
  manager->setImportedMaterialTextures(record.id, handles);
  for (const TextureHandle& handle : handles) handle.release();
}

// Null when the scene's texture manager is absent or is not a SceneTexturesAdapter. Callers then
// go without textures and the material keeps its colours.
TextureManager* AssImpHelper::textures() const {
  auto* adapter = dynamic_cast<SceneTexturesAdapter*>(scene_.hubData.textureManager);
  return adapter ? &adapter->manager() : nullptr;
}

// Binds the material's first texture of `type` to the slot. On true the slot holds the texture
// index and `handles` has gained one reference the caller must release. On false neither the
// texture index nor the list has changed, which lets ensureMaterial try another type on the same
// slot.
bool AssImpHelper::setupTextureSlot(HLSLTextureSlot& slot, std::vector<TextureHandle>& handles,
                                    const aiMaterial& material, int32_t type, uint32_t callerFlags, bool linear) {
  const auto textureType = static_cast<aiTextureType>(type);
  aiString path;
  aiTextureMapping mapping = aiTextureMapping_UV;
  unsigned int uvIndex = 0;
  ai_real blend = 0;
  aiTextureOp op = static_cast<aiTextureOp>(1);
  aiTextureMapMode mapModes[3] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
  if (aiGetMaterialTextureCount(&material, textureType) == 0) {
    // Assimp 5.2 gives a Quake III texture the archive does not hold no
    // texture at all: the map's own name for it is looked for under the
    // main pk3 folder.
    const bool quakeDiffuse = sourceKind_ == kQuakeArchive && textureType == aiTextureType_DIFFUSE && !pk3Root_.empty();
    const std::string name = quakeDiffuse ? quakeTextureName(material) : std::string();
    if (name.empty()) return false;
    path.Set(name);
  } else if (aiGetMaterialTexture(&material, textureType, 0, &path, &mapping, &uvIndex, &blend, &op, mapModes) !=
             aiReturn_SUCCESS) {
    return false;
  }
  // Packed maps, linear (normal) maps and everything from a Quake III archive use code 0, the rest
  // code 2. The slot and the loader get the same code, so they have to be changed together.
  const int32_t colourSpace = callerFlags == kPackedMap || sourceKind_ == kQuakeArchive || linear ? 0 : 2;
  slot.flags = (slot.flags & ~HLSLTextureSlot::ColorSpaceMask) | static_cast<uint32_t>(colourSpace);
  const TextureColorInfo colour{false, colourSpace, 1.0f};
  TextureOptions options;
  options.forLinearNormalMapInTangentSpace = linear;

  TextureManager* textures = this->textures();
  const char* text = path.C_Str();
  TextureHandle handle;
  // Assimp writes an embedded texture as an asterisk and its index: "*3" is texture 3. The whole
  // rest must be a number, so "*" and "*3x" are refused; "*-1" parses, but getEmbeddedTexture
  // turns it down.
  if (text[0] == '*') {
    int32_t index = -1;
    const char* end = text + std::strlen(text);
    const auto parsed = std::from_chars(text + 1, end, index);
    if (parsed.ec != std::errc() || parsed.ptr != end) return false;
    handle = getEmbeddedTexture(index, colour, options);
  } else if (!textures) {
    return false;
  } else if (sourceKind_ == kQuakeArchive && !pk3Root_.empty()) {
    // The name comes from the map: it may not lead out of the main folder.
    if (!staysInFolder(text)) {
      logError("Asset Import: Quake III texture '%s' lies outside KLDX_MAIN_PK3_PATH", text);
      return false;
    }
    const KUtils::CharString base = KUtils::joinPath(pk3Root_.c_str(), text);
    // The name gets each extension in turn, and the first file that exists ends the search: with
    // both wall.png and wall.tga present, the .png is used. If that file fails to load, the others
    // are not tried.
    for (const char* extension : {".jpg", ".png", ".tga"}) {
      const std::string candidate = std::string(base.ptr() ? base.ptr() : "") + extension;
      if (!KUtils::pathExists(candidate.c_str())) continue;
      handle = textures->addTextureFromFile(candidate.c_str(), asset_.pathResolver, colour, &options);
      break;
    }
    if (handle.empty()) {
      logError("ERROR: Cannot find pk3 external texture : '%s'.", text);
      return false;
    }
  } else {
    handle = textures->addTextureFromFile(text, asset_.pathResolver, colour, &options);
  }
  if (handle.empty()) return false;

  // The list's copy needs a reference of its own, taken here; the local one is released at the
  // end.
  handles.push_back(handle);
  handle.retain();
  slot.texture = handle.index;
  slot.amount = 1.0f;
  aiUVTransform transform;
  // Scale and offset stay as the record has them when the file gives no transform.
  if (aiGetMaterialUVTransform(&material, _AI_MATKEY_UVTRANSFORM_BASE, type, 0, &transform) == aiReturn_SUCCESS) {
    slot.scaleU = transform.mScaling.x;
    slot.scaleV = transform.mScaling.y;
    slot.offsetU = transform.mTranslation.x;
    slot.offsetV = transform.mTranslation.y;
  }
  if (mapModes[0] == aiTextureMapMode_Decal) slot.flags |= kDecal;
  int textureFlags = 0;
  if (aiGetMaterialIntegerArray(&material, _AI_MATKEY_TEXFLAGS_BASE, type, 0, &textureFlags, nullptr) ==
      aiReturn_SUCCESS) {
    if (textureFlags & aiTextureFlags_Invert) slot.flags |= HLSLTextureSlot::Invert;
    if (textureFlags & aiTextureFlags_UseAlpha) slot.flags |= HLSLTextureSlot::UseAlpha;
  }
  slot.flags |= callerFlags;
  handle.release();
  return true;
}

// The number before the dot indexes the map's texture list: "12.3" looks up entry 12. A name
// without a leading number, without the dot, or with an index outside the list gives an empty
// string, and the slot stays without a texture.
std::string AssImpHelper::quakeTextureName(const aiMaterial& material) const {
  aiString name;
  if (material.Get(AI_MATKEY_NAME, name) != aiReturn_SUCCESS) return {};
  const char* text = name.C_Str();
  const char* end = text + name.length;
  int32_t texture = -1;
  const auto parsed = std::from_chars(text, end, texture);
  if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != '.') return {};
  if (texture < 0 || static_cast<size_t>(texture) >= quakeTextures_.size()) return {};
  return quakeTextures_[static_cast<size_t>(texture)];
}

// Loads each embedded texture at most once per import. The cache keeps its own reference and every
// successful call adds one for the caller to release; a bad index or a failed load gives an empty
// handle.
TextureHandle AssImpHelper::getEmbeddedTexture(int32_t index, const TextureColorInfo& colour,
                                               const TextureOptions& options) {
  if (embedded_.empty()) embedded_.resize(assimpScene_->mNumTextures);
  if (index < 0 || static_cast<size_t>(index) >= embedded_.size()) return {};
  EmbeddedTexture& entry = embedded_[static_cast<size_t>(index)];
  if (!entry.loaded) {
    // Set before the attempt, so a texture that fails is neither loaded nor logged again for the
    // next material using it.
    entry.loaded = true;
    const aiTexture& texture = *assimpScene_->mTextures[index];
    TextureManager* textures = this->textures();
    // In Assimp a height of 0 marks a compressed image file held in memory, and the width is then
    // its size in bytes.
    if (texture.mHeight != 0) {
      logError("ERROR: In-memory uncompressed textures not supported !");
    } else if (textures) {
      entry.handle = textures->addTextureFromFileData(texture.pcData, texture.mWidth, texture.achFormatHint, colour,
                                                      &options);
    }
  }
  if (entry.handle.empty()) return {};
  entry.handle.retain();
  return entry.handle;
}

}  // namespace kldx
