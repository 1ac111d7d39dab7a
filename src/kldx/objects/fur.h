#pragma once
// The fur object: hair grown on the GPUs over the triangles of its own base
// mesh or of the source objects connected to its "src_objs" slot. It keeps
// the declared hair settings, the placement lists of its plug-in and a
// shading graph of its eight texture inputs; each regeneration releases the
// old hair, grows new hair per source within a segment budget and writes
// the statistics back into four output properties.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kldx/objects/hair_generation.h"
#include "kldx/objects/listed_object_scene.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kutils/strings/charstring.h"
#include "kutils/storage/ref_counted_array.h"
#include "kutils/storage/table.h"
#include "kutils/maths/vector.h"

namespace kldx {

class ShadingGraph;
class ShadingNode;

// The fur's properties, one pointer per key, as the declarations fill them.
struct KeloFurProperties {
  Property* enabled = nullptr;
  Property* length_base = nullptr;
  Property* thickness_base = nullptr;
  Property* gravity_base = nullptr;
  Property* bend = nullptr;
  Property* taper = nullptr;
  Property* scale = nullptr;
  Property* hair_knots = nullptr;
  Property* dir_var = nullptr;
  Property* length_var = nullptr;
  Property* thickness_var = nullptr;
  Property* gravity_var = nullptr;
  Property* distribution = nullptr;
  Property* perFace = nullptr;
  Property* perArea = nullptr;
  Property* generate_w_coord = nullptr;
  Property* curl_enabled = nullptr;
  Property* curl_radius = nullptr;
  Property* curl_angle = nullptr;
  Property* curl_radius_var = nullptr;
  Property* gravity_vector = nullptr;
  Property* stat_gen_time_sec = nullptr;
  Property* stat_num_gen_strands = nullptr;
  Property* stat_num_gen_segments = nullptr;
  Property* stat_num_blases = nullptr;
  Property* segmentLimit = nullptr;
  Property* debug_isolate_shard_idx = nullptr;
};

// The fur's data beside its properties.
struct KeloFur : KeloFurProperties {
  static constexpr int kTextureInputs = 8;

  // The flag word each placed hair instance was made with; an instance
  // record's kind index points here.
  KUtils::Table<int32_t, -1> instanceFlags;
  // 0 the whole surface, 1 the faces of `faceList`, 2 the faces whose
  // material id is in `mtlIDList`.
  int32_t placement = 0;
  int32_t fixedAreas = 0;
  KUtils::RefCountedArray<int32_t> faceList;
  KUtils::RefCountedArray<float> areaList;
  int32_t mtlID = 0;
  // Sorted ascending.
  KUtils::RefCountedArray<int32_t> mtlIDList;
  // The material id of the generated hair; 0 without the plug-in's override.
  int32_t overrideMtlID = 0;
  ShadingGraph* shadingGraph = nullptr;
  // Bend direction, initial direction, length, thickness, gravity, bend,
  // density, curl; null where the parameter holds no texture.
  std::array<ShadingNode*, kTextureInputs> textureNodes{};
  bool ownMesh = false;
  KUtils::CharString ownMeshName;
  BLASWrapper* baseMesh = nullptr;
  KUtils::Transform baseTransform{KUtils::Matrix::identity(), {}};
};

class KeloFurEx;

// A source's top-level instance as the fur reads it.
struct FurSourceInstance {
  KUtils::Transform world{KUtils::Matrix::identity(), {}};
  BLASWrapper* geometry = nullptr;
  uint32_t flags = 0;
  // The structure holds a source mesh part to grow on.
  bool hasSourceGeometry = false;
};

// One source's generation request.
struct FurSource {
  BLASWrapper* mesh = nullptr;
  // The source's top-level instance; -1 for the fur's own base mesh.
  int32_t instance = -1;
  KUtils::Transform world{KUtils::Matrix::identity(), {}};
  uint32_t flags = 0;
  bool placementLists = false;
  std::string name;
  uint64_t segmentBudget = 0;
  // The per-fur and per-source constants of the hair-generation programs.
  HairGenConstants constants;
};

struct FurCounters {
  int64_t strands = 0;
  int64_t segments = 0;
  int32_t structures = 0;
};

// What a fur asks of the scene: its sources' instances, the GPU hair
// generation, the use of its base mesh and the shading-graph manager. The
// GPU scene implements it; tests implement it with fakes.
class FurScene {
 public:
  virtual ObjectScene& objects() = 0;
  // False for an id outside the top-level structure or a free entry.
  virtual bool sourceInstance(int32_t instance, FurSourceInstance& out) = 0;
  virtual void setInstanceFlags(int32_t instance, uint32_t flags) = 0;
  // Grows the hair of one source: its instances are recorded through
  // KeloFurEx::recordHairInstance and counted into `counters`.
  virtual void generateForSource(KeloFurEx& fur, const FurSource& source, BLASBuildTable& toBuild,
                                 FurCounters& counters) = 0;
  virtual void releaseBaseMesh(BLASWrapper* mesh) = 0;
  // Releases the hair structures the fur grew, with their child
  // structures, once their instances are gone.
  virtual void releaseHairStructures(std::span<BLASWrapper* const> hair) = 0;

  // The shading-graph manager.
  virtual ShadingGraph* createGraph() = 0;
  virtual void destroyGraph(ShadingGraph* graph) = 0;
  // The node of the texture connected to the parameter, null without one.
  virtual ShadingNode* addTexturedParam(ShadingGraph* graph, RendererPlugin* plugin, const char* parameter,
                                        float defaultValue) = 0;
  // Finalizes the graph under `name`; false when it failed or holds no node.
  virtual bool finalizeGraph(ShadingGraph* graph, const char* name) = 0;

 protected:
  ~FurScene() = default;
};

KUtils::PooledStringRef createKeloFurPropertyDescs(PropertyDescriptionsManager& manager);

class KeloFurEx final : public KeloFur, public MovableObject {
 public:
  static constexpr const char* kSlotNames[] = {"src_objs"};
  // Segment budgets are given in millions, 1 to 500.
  static constexpr int64_t kSegmentsPerLimitUnit = 1000000;

  KeloFurEx(FurScene& scene, MovableUID id);
  ~KeloFurEx() override;

  void loadFromPlugin(RendererPlugin* plugin, const PropertyCopyContext& context);

  // True for changes of nothing but the transform and the material.
  bool wantsImmediateUpdate(uint32_t changeBits) const override;
  void releaseInstances() override;
  // The hair structures being released: the fur releases them itself,
  // after one wait for the devices.
  bool keepsGeometry(const BLASWrapper* geometry) const override;
  void updateInstances(BLASBuildTable& toBuild, uint32_t changeBits) override;
  MovableObject* clone(MovableUID newId, int32_t instanceId, bool copyFixedConnections) override;

  // Records a placed hair instance with the flag word it was made with.
  void recordHairInstance(int32_t instance, uint32_t flags);
  // The whole budget of one regeneration.
  int64_t segmentBudget() const;

 private:
  void regrowHair(BLASBuildTable& toBuild);
  void destroyShadingGraph();

  FurScene& furScene_;
  std::vector<BLASWrapper*> releasedHair_;
};

}  // namespace kldx
