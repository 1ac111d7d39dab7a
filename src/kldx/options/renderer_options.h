#pragma once
// The renderer options of a render core: one property per declared option,
// in the group "RendererOptions", each reachable by its key or through the
// member named after it.

#include "declared_options.h"
#include "frame_settings.h"
#include "kldx/options/renderer_option_table.h"

namespace kldx {

class PropertyDescriptionsManager;

class RendererOptions : public DeclaredOptions<RendererOptionMembers> {
 public:
  // Creates one property per declared option (available, holding its
  // default). The options must have been declared in `manager`
  // (RendererOptionsImpl); throws std::logic_error otherwise. The owner then
  // registers its observers and calls resetToDefaults.
  explicit RendererOptions(PropertyDescriptionsManager& manager);

  // Fills the members of the five records that come from options.
  void updateRenderSettings(FrameSettings& frame, ImageSettings& image, AmbientOcclusionSettings& occlusion,
                            DebugViewSettings& debugView, ReservoirSamplingSettings& reservoir) const;

  // Whether a change of `option` calls for new frame settings: every option
  // but the firefly switches (which go to the post-processing settings) and
  // the image-error texts (which the core itself writes).
  static bool changeAffectsFrameSettings(const Property& option);

  // Metres per scene unit of the loaded scene; metre values are divided by it.
  float metersPerSceneUnit = 0.01f;
};

class RendererOptionsImpl {
 public:
  // Declares the renderer options in `manager`, once per registry: later
  // calls with the same registry return at once.
  static void createRendererOptionsPropertyDescs(PropertyDescriptionsManager& manager);

  // The handle of the group "RendererOptions" in `manager`.
  static KUtils::PooledStringRef group(PropertyDescriptionsManager& manager);
  static constexpr const char* kGroupName = "RendererOptions";
  // Description flag of the options whose change in the viewport's core
  // alters the material thumbnails of the second core (through what the
  // hub's cores share, such as the texture manager's resident levels).
  static constexpr uint32_t kAffectsMaterialThumbnails = 16;
};

}  // namespace kldx
