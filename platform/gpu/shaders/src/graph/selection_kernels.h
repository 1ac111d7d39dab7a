#pragma once
// The kernels of the nodes that pick one of their sub-graph textures, and
// the preview forms they compute. A sub-graph is evaluated past the
// graph's own results; one that is missing reads opaque black.
// - TexTriPlanar: the preview faces the surface along +z: texture_x when
//   texture_mode is 0 (one texture on every axis), else texture_z;
//   out_intensity the mean of its colour.
// - TexMulti: with id_gen_tex connected, its value rounded (to the nearest
//   integer for id_gen_tex_round_mode 0, down for any other) picks the
//   texture whose id in ids_list equals it; the default_texture when none
//   does, and for every mode that needs an object, material or random id
//   (there is none here).
// - TexMultiX: its random draw taken at 0: the texture of the first entry
//   of the weighted table texProbList; def_color (opaque) when the table is
//   empty or names no texture. Colour variations are not previewed.
// - TexForestColor: default_color (no instance picks a map); tints are not
//   previewed.
#include <map>
#include <string>

#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders::node_kernels {

// Adds the kernels above under their callable names.
void addSelectionKernels(std::map<std::string, NodeKernel>& kernels);

}  // namespace gpu::shaders::node_kernels
