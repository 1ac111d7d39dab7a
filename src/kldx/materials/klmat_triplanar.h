#pragma once
// Tri-planar projection of a material asset's textures: every texture a
// material reaches through its plug-in references is replaced by a
// `TexTriPlanar` that projects it, sized in scene units.
#include "kldx/materials/klmat_plugins.h"

namespace KUtils {
class KeloScene;
}

namespace kldx {

// A new `TexTriPlanar` named after `texture` with "_triplanar" appended,
// projecting it at `size`; null for a plug-in that is no texture or already
// a `TexTriPlanar`. Made through `creation`, its parameters by `factory`.
Plugin* wrapInTriPlanar(KUtils::KeloScene& creation, KLMatParamFactory& factory, Plugin* texture, float size);

// Replaces the textures `material` reaches, directly or through the
// plug-ins it references, by their projections; 1.
int wrapTopLevelTexturesInTexTriPlanar(KUtils::KeloScene& creation, KLMatParamFactory& factory, Plugin& material,
                                       float size);

// Appends " [Triplanar]" to the first two entries of the material's
// "scene_name" list that are not empty.
void markTriPlanarSceneName(Plugin& material, KLMatParamFactory& factory);

}  // namespace kldx
