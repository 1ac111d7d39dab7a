#pragma once
// The post-processing options of a render core: one property per declared
// option, in the group "PostProcessOptions", each reachable by its key or
// through the member named after it (members in slot order).

#include <cstddef>
#include <span>

#include "declared_options.h"
#include "kldx/options/post_process_option_table.h"
#include "post_process_settings.h"

namespace kldx {

struct PropertyDesc;
class PropertyDescriptionsManager;

// The render core's per-frame constant block.
using FrameConstantBytes = std::span<std::byte, 144>;

class PostProcessOptions : public DeclaredOptions<PostProcessOptionMembers> {
 public:
  // Creates one property per declared option (available, holding its
  // default). The options must have been declared in `manager`
  // (PostProcessOptionsImpl); throws std::logic_error otherwise. The owner
  // then registers its observers and calls resetToDefaults.
  explicit PostProcessOptions(PropertyDescriptionsManager& manager);

  // Copies the option values into the chain's settings and into the six
  // fields of the frame constants that post-processing owns (bytes 0
  // apply_exposure, 4 exposure, 8 hilight_burn, 12 auto_exposure, 60
  // apply_lut, 64 lut_amount). Leaves every other field alone; hdr_on and the
  // look-up-table file options are not copied.
  void copyToSettings(PostProcessSettings& settings, FrameConstantBytes frameConstants) const;
};

class PostProcessOptionsImpl {
 public:
  // Declares the post-processing options in `manager`, once per registry:
  // later calls with the same registry return at once.
  static void createPostProcessOptionsPropertyDescs(PropertyDescriptionsManager& manager);

  // The handle of the group "PostProcessOptions" in `manager`.
  static KUtils::PooledStringRef group(PropertyDescriptionsManager& manager);

  // Installs the tone-mapping availability callback (shared by apply_filmic
  // and filmic_type) on `desc`.
  static void setFilmicCallback(PropertyDesc& desc);
};

}  // namespace kldx
