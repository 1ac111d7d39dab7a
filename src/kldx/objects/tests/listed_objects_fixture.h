/*
 * Replaces the GPU and scene services behind listed objects with plain containers and counters
 * that tests can read and set directly. Mesh nodes and their connections go into a FakeScene, the
 * objects under test read them from there, and requests for include/exclude sets end in a table of
 * 64 slots. The decal scene adds materials, textures and placed decals, and serves as its own
 * material interface, so a test and the decal code look at the same maps.
 */
#pragma once
// The scene of the clipper, decal and multimatte tests: the object test
// scene plus in-memory GPU include/exclude sets and the scene's flags.

#include <array>
#include <unordered_set>

#include "kldx/objects/listed_object_scene.h"
#include "objects_fixture.h"

namespace kldx::testing {

// Hands out the lowest free slot, which makes codes predictable: the first set is 0, and the next
// is 1 while 0 is taken. The members are public so that tests can occupy slots themselves to force
// another slot or exhaustion.
class FakeIncludeExcludeSets : public IncludeExcludeSets {
 public:
  int32_t createIncludeExcludeSet(const std::unordered_set<int32_t>& instances) override {
    // Counted before the search, so an attempt that fails for lack of a free slot is included.
    ++creations;
    for (int32_t slot = 0; slot < 64; ++slot) {
      if (!inUse[static_cast<size_t>(slot)]) {
        inUse[static_cast<size_t>(slot)] = true;
        members[static_cast<size_t>(slot)] = instances;
        return slot;
      }
    }
    return -1;
  }
  void releaseIncludeExcludeSet(int32_t slot, const std::unordered_set<int32_t>&) override {
    // A list that never got a set has slot -1, and releasing that changes nothing.
    if (slot < 0 || slot >= 64) return;
    inUse[static_cast<size_t>(slot)] = false;
    members[static_cast<size_t>(slot)].clear();
  }
  int setsInUse() const {
    int n = 0;
    for (bool used : inUse) n += used ? 1 : 0;
    return n;
  }

  std::array<bool, 64> inUse{};
  std::array<std::unordered_set<int32_t>, 64> members{};
  int creations = 0;
};

class FakeListedScene : public ClipperScene {
 public:
  ObjectScene& objects() override { return scene; }
  IncludeExcludeSets& includeExcludeSets() override { return sets; }
  void setClippersChanged() override { clippersChanged = true; }

  // Objects built on this scene keep referring to the graph, tree and sets in here, so they have
  // to be destroyed before it.
  FakeScene scene;
  FakeIncludeExcludeSets sets;
  bool clippersChanged = false;
};

// A top-level node drawing a new instance of `geometry`; its instance id.
inline MovableUID addMeshNode(FakeScene& scene, FakeGeometry& geometry, const KUtils::Transform& transform,
                              MovableUID parent = kRootId, int32_t* instance = nullptr) {
  const int32_t i = scene.addInstance(&geometry);
  // The return value is the node's id; the instance id is handed back only through this optional
  // pointer.
  if (instance) *instance = i;
  return scene.tree.addNode(transform, {}, KUtils::CharString("mesh"), KUtils::CharString(), parent, false, i, 0);
}

// Connects `node` into the object's slot, as the panels do.
inline void listNode(FakeScene& scene, MovableUID object, const char* slot, MovableUID node) {
  // The node is the source and the object's slot the destination, so a list finds its members
  // among the slot's incoming connections.
  scene.nodeGraph.connect({Graph::kMovable, node, nullptr}, {Graph::kMovable, object, slot}, Graph::kFlagProgram);
}

}  // namespace kldx::testing

#include <map>
#include <string>

#include "kldx/objects/decal.h"

namespace kldx::testing {

// Materials by id with their texture slots, textures by slot with a size
// and use count, and the decal instances the scene placed.
class FakeDecalScene : public DecalScene, public DecalMaterials {
 public:
  struct Texture {
    std::string path;
    int32_t width = 0;
    int32_t height = 0;
    int uses = 0;
  };
  struct DecalInstance {
    FakeGeometry* box = nullptr;
    KUtils::Transform transform;
    uint32_t materialCode = 0;
    DecalRecord record;
    int updates = 0;
  };

  // DecalScene
  ObjectScene& objects() override { return scene; }
  IncludeExcludeSets& includeExcludeSets() override { return sets; }
  BLASWrapper* unitDecalBLAS(BLASBuildTable& toBuild) override {
    // The shared box is queued for building on the first request only; later requests return the
    // same geometry and leave the build table alone.
    if (!boxMade) {
      boxMade = true;
      toBuild.append(asGeometry(unitBox));
    }
    return asGeometry(unitBox);
  }
  int32_t addDecalInstance(BLASWrapper* box, const KUtils::Transform& transform, uint32_t materialCode,
                           const InstanceAttributes&, const DecalRecord& record) override {
    // Going through the scene gives decals ids from the same sequence as other instances, and the
    // decal details are then stored under that id.
    const int32_t id = scene.addInstance(const_cast<FakeGeometry*>(&fromGeometry(box)));
    decals[id] = {const_cast<FakeGeometry*>(&fromGeometry(box)), transform, materialCode, record, 0};
    return id;
  }
  void updateDecalInstance(int32_t instance, BLASWrapper*, const KUtils::Transform& transform,
                           uint32_t materialCode, const DecalRecord& record) override {
    // An unknown instance id makes at() throw, so updating a decal that was never added fails the
    // test. The box stays as it was when added.
    DecalInstance& d = decals.at(instance);
    d.transform = transform;
    d.materialCode = materialCode;
    d.record = record;
    ++d.updates;
  }
  void waitForGpus() override { ++waits; }
  float sceneScale() const override { return metersPerUnit; }
  DecalMaterials& decalMaterials() override { return *this; }

  // DecalMaterials
  int32_t addMaterialFromParam(RendererPlugin*, const char* parameter, uint32_t conversionFlags,
                               const PropertyCopyContext&) override {
    // Logged as the parameter name, a space and the flags in decimal, so a test can compare both
    // as one string.
    requestedParameters.push_back(std::string(parameter) + " " + std::to_string(conversionFlags));
    return convertedMaterial;
  }
  void changeMaterialUse(int32_t id, int delta) override { scene.uses[id] += delta; }
  bool materialTextures(int32_t id, MaterialTextures& out) override {
    const auto it = materials.find(id);
    if (it == materials.end()) return false;
    out = it->second;
    return true;
  }
  int32_t addTextureFromFile(const char* path) override {
    // A path that is already loaded shares its slot and only gains a use. Entries stay in the map
    // at zero uses, so adding the path again brings back the old slot number.
    for (auto& [slot, t] : textures) {
      if (t.path == path) {
        ++t.uses;
        return slot;
      }
    }
    // A new texture starts with one use, held by the caller, and with size 0 x 0 until the test
    // fills in a size.
    textures[nextSlot] = {path, 0, 0, 1};
    return nextSlot++;
  }
  void retainTexture(int32_t slot) override { ++textures.at(slot).uses; }
  void releaseTexture(int32_t slot) override { --textures.at(slot).uses; }
  bool textureSize(int32_t slot, int32_t& width, int32_t& height) override {
    const auto it = textures.find(slot);
    if (it == textures.end()) return false;
    width = it->second.width;
    height = it->second.height;
    return true;
  }
  std::string texturePath(int32_t slot) override {
    const auto it = textures.find(slot);
    return it == textures.end() ? std::string() : it->second.path;
  }

  // Yields 0 both for a path that was never added and for one whose uses were all released.
  int usesOf(const std::string& path) const {
    int uses = 0;
    for (const auto& [slot, t] : textures) uses += t.path == path ? t.uses : 0;
    return uses;
  }

  FakeScene scene;
  FakeIncludeExcludeSets sets;
  FakeGeometry unitBox{"UnitDecalAABB"};
  bool boxMade = false;
  std::map<int32_t, DecalInstance> decals;
  int waits = 0;
  float metersPerUnit = 0.01f;
  std::map<int32_t, MaterialTextures> materials;
  std::map<int32_t, Texture> textures;
  int32_t nextSlot = 0;
  // Returned by each conversion request; a test sets it to an id to simulate a successful
  // conversion.
  int32_t convertedMaterial = DecalMaterials::kNoMaterial;
  std::vector<std::string> requestedParameters;
};

}  // namespace kldx::testing
