#pragma once
// The texture manager as the render hub holds it and as the GPU scene reads
// it: owns the manager (its threads start and stop with this object) and
// answers the scene's texture role from the manager's slots.
#include <cstdint>
#include <functional>
#include <vector>

#include "kldx/textures/profile_textures.h"
#include "kldx/textures/texture_library.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/services/scene_services.h"

namespace kldx {

class SceneTexturesAdapter final : public TextureLibrary, public SceneTextures {
 public:
  SceneTexturesAdapter(const std::vector<RenderDevice*>& devices, KUtils::ThreadManager* threadManager);

  TextureManager& manager() { return manager_; }

  // TextureLibrary: baked IES profiles are textures of the manager.
  ProfileTextureStore* profileTextures() override { return &profiles_; }
  SceneTextures* sceneRole() override { return this; }

  // SceneTextures
  void lock() override { manager_.lock(); }
  void unlock() override { manager_.unlock(); }
  int64_t generation() const override { return static_cast<int64_t>(manager_.generation()); }
  bool updateTextureInfoBuffer() override;
  int32_t textureCount() const override { return static_cast<int32_t>(manager_.infoTextureCount()); }
  const GpuTable& textureInfo(int device) const override { return info_.at(static_cast<size_t>(device)); }
  ComPtr<ID3D12Resource> textureResource(int slot, int device) const override {
    return manager_.getTextureResource(slot, static_cast<size_t>(device));
  }
  using SceneTextures::releaseTexture;
  void releaseTexture(int slot, bool countsAsUsed) override { manager_.releaseTexture(slot, countsAsUsed); }
  // The manager's slots are counted by use; of a scene it keeps only the
  // mip feedback, under the scene's number.
  void removeScene(int32_t sceneIndex) override {
    manager_.removeMipFeedbackSource(static_cast<uint32_t>(sceneIndex));
  }
  void forgetNodeRecording(const PluginNodeRecording* recording) override {
    manager_.forgetNodeRecording(recording);
  }
  void loadPendingTextures(const std::function<void(const char*, int, int)>& progress) override;

  // TextureCreation
  int createTexture(uint32_t width, uint32_t height, uint32_t channels, uint32_t bitsPerChannel, bool unorderedAccess,
                    std::vector<ComPtr<ID3D12Resource>>& perDevice) override;
  void releaseTexture(int slot) override { manager_.releaseTexture(slot, true); }

  // SceneTextureSlots
  int highestSlot() const override { return static_cast<int>(manager_.getTextureCount()) - 1; }
  TextureSlotOnDevice slotOnDevice(int slot, int device) const override;
  // Residency follows the manager's own use counts, not the heap's bindings.
  void markBoundIfPending(int) override {}

 private:
  TextureManager manager_;
  TextureManagerProfileStore profiles_{manager_};
  // The manager's texture records per device, as the scene heap binds them.
  std::vector<GpuTable> info_;
};

// The handle of a slot `textures` made, holding its own reference in place
// of the one creation gave; with another texture role than the adapter it
// carries the slot index alone.
TextureHandle takeTextureReference(SceneTextures& textures, int32_t slot);

// The texture manager behind the scene's texture role, or null when the role
// is not the adapter (test stand-ins, no devices).
TextureManager* textureManagerOf(SceneTextures* textures);

}  // namespace kldx
