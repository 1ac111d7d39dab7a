#pragma once
// The per-instance attribute record of a node: its object id, the export
// handle and name the host attached, a hash of its scene path, a tint,
// a uv offset, uvw scales, a thumbnail target and the fast-morph mark, read
// from the node's parameters and attribute texts.

#include <cstdint>
#include <functional>
#include <string_view>

#include "kelo/string_manager.h"
#include "kldx/accel/tlas_instance.h"
#include "node_params.h"
#include "kldx/params/param_readers.h"
#include "kutils/storage/shared_array.h"
#include "kutils/maths/vector.h"

namespace kldx {

// Parses "key=value" pairs separated by ';' or line ends into `attributes`.
// With `colourKeys` off the export-node, uvw-scale, thumbnail and fast-morph
// keys count, with it on only "FCOL" and "RCUV"; other keys are ignored.
void parseUserAttributeText(InstanceAttributes& attributes, std::string_view text, bool colourKeys);

// A colour or vector written as "#rrggbb"-style hex (lowest byte first) or
// as up to three ','-separated numbers (one number fills all three); any
// other character gives (0, 0, 0).
KUtils::Vector parseColorText(std::string_view text);

// Answers whether an asset package id belongs to a package that morphs.
using AssetPackageQuery = std::function<bool(std::string_view packageId)>;

// The morph mode a node's attribute text asks of its geometry: the digit of
// "tirsel_fast_morph_mesh=", else 2 for a morphing asset package, else 0.
int32_t getMorphMode(const char* text, const AssetPackageQuery& packages);

// What the attribute reading needs of the scene.
struct UserAttributeStrings {
  KUtils::StringManager& strings;
  // The id of the binary attribute that carries the export name.
  int32_t exportNodeNameId = 0;
};

// Fills `attributes` for a `Node`, `KeloDecal` or `KeloClipper` plug-in;
// `geometry` (may be null) names the instance when nothing else does. A
// clipper gets its object id only.
void loadUserAttributes(InstanceAttributes& attributes, const RendererPlugin* plugin, const RendererPlugin* geometry,
                        bool clipper, const UserAttributeStrings& scene);
// The same, the plug-in's parameters found through `params`.
void loadUserAttributes(InstanceAttributes& attributes, const RendererPlugin* plugin, const RendererPlugin* geometry,
                        bool clipper, const UserAttributeStrings& scene, NodeParamIndex& params);

// The raw extra-channel words of an instancer: ten per entry of its
// instance list (tint colour, uvw, random colour), empty unless its
// `extra_channels` plug-in has exactly that structure.
KUtils::SharedArray<int> readExtraChannels(const RendererPlugin* plugin);

}  // namespace kldx
