#pragma once
// The render core's image files (the environment and background images) as
// textures of the hub's texture manager.
#include <cstdint>

#include "kldx/hub/core_services.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class TextureManager;

class ManagerImageTextures final : public ImageTextures {
 public:
  explicit ManagerImageTextures(TextureManager& manager) : manager_(manager) {}

  // Waits for the manager's load threads, so that the index it returns
  // holds the decoded image (its size is known at once); a file that could
  // not be read gives its reference back and -1. A new texture stays at its
  // full resolution, without a mip chain; a file the manager already holds
  // in the same colour space (a material's texture, say) is shared as it
  // is, with the mip chain it has.
  int32_t load(const char* path, bool lowRange, int32_t colorSpace, const AssetPathResolution* resolver) override;
  void release(int32_t index) override;
  void retain(int32_t index) override;
  // False for a freed slot as for an index the manager never made.
  bool size(int32_t index, uint32_t& width, uint32_t& height) const override;
  void markChanged() override;
  // Decoded at once, as `load`; full resolution, in the file's own colour
  // space (none: the texels as stored).
  int32_t loadFromMemory(const void* data, int64_t length, const char* format) override;
  ID3D12Resource* resource(int32_t index, size_t device) const override;

 private:
  TextureManager& manager_;
};

// The colour-space name an image is read in: 1 "raw", 2 "lin_srgb", 3 the
// ACEScg name; 0 (and any other value) the colour space the file's name
// (not its folders') carries, none when it carries none.
KUtils::CharString imageColorSpaceName(const char* path, int32_t colorSpace);

}  // namespace kldx
