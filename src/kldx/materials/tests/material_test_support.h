#pragma once
// What the material manager's tests share: a manager without devices over
// its own string pool and graph manager, and makers of slots.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "kldx/materials/material_manager.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/containers/string_pool.h"

namespace kldx_test {

// The id of no material.
inline constexpr int32_t kNone = kldx::MaterialManager::NoneId;

// Builds slots on a manager.
class MaterialSlots {
 public:
  explicit MaterialSlots(kldx::MaterialManager& manager) : manager_(manager) {}

  // The id of a new BRDF slot.
  int32_t brdf() {
    int32_t slot = kldx::MaterialManager::NoSlot;
    manager_.allocateBRDFSlot(slot, 1, 0);
    return ~slot;
  }
  // A new material slot of `kind` with `baseId`, `count` and the words.
  int32_t material(uint32_t kind, int32_t baseId = kldx::MaterialManager::NoneId, int32_t count = -1,
                   std::initializer_list<int32_t> subIds = {}) {
    int32_t slot = kldx::MaterialManager::NoneId;
    manager_.allocateMaterialSlot(slot, 1, 0);
    kldx::HLSLMaterialData& data = manager_.materialData(slot);
    data.flags = kind;
    data.baseId = baseId;
    data.count = count;
    int i = 0;
    for (const int32_t id : subIds) data.subIds[i++] = id;
    return slot;
  }
  // A multi-material whose sub-materials are (material ID number, id).
  int32_t multi(std::initializer_list<std::pair<int32_t, int32_t>> entries) {
    const int32_t base = entries.size() ? entries.begin()->second : kldx::MaterialManager::NoneId;
    const int32_t slot = material(kldx::MaterialKind::Multi, base);
    int32_t position = 0;
    for (const auto& [number, id] : entries) {
      manager_.getMaterial(slot)->subMaterials.push_back({number, id, position++, {}});
    }
    return slot;
  }
  kldx::MaterialStateBlock& state(int32_t id) { return manager_.getMaterial(id)->state; }
  // Gives the slot's state the numbered channels.
  void channels(int32_t id, std::initializer_list<int32_t> numbers) {
    for (const int32_t n : numbers) state(id).insertSorted(kldx::UVChannelEntry{0, n, 0, 0});
  }

 private:
  kldx::MaterialManager& manager_;
};

class MaterialManagerTest : public ::testing::Test {
 protected:
  KUtils::StringPool strings;
  kldx::ShadingGraphManager graphs;
  kldx::MaterialManager manager{{}, strings, nullptr, &graphs};
  MaterialSlots make{manager};
};

inline std::vector<int32_t> channelNumbers(const kldx::MaterialStateBlock& state) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < state.channelCount; ++i) numbers.push_back(state.channels[i].channel);
  return numbers;
}

}  // namespace kldx_test
