// Displacement and subdivision of meshes: the renderer wraps a mesh's
// geometry in a "GeomDisplacedMesh" or "GeomStaticSmoothedMesh" whose
// settings come from the displacement part of an export settings record
// (a material's, the mesh's own copy, or one per material switched by face
// material id), overridden by the prim's "kelo:GeomDisplacedMesh_*" attributes.
#pragma once

#include "hdKelo/sampled_value_map.h"

#include <usdprovider/kelo_renderer.h>

#include <cstdint>
#include <string>
#include <vector>

class HdKeloExporter;
struct HdKeloPrimExportSettings;

// Applies the prim's attribute overrides to the record's displacement fields;
// a missing or unconvertible attribute leaves its field alone.
void readDisplacementSettings(HdKeloExporter& exporter, const SampledValueMap& values,
                              HdKeloPrimExportSettings& record);

// Whether meshes must export their displacement again; the texture counts
// only through the record's source key.
bool displacementSettingsDiffer(const HdKeloPrimExportSettings& a, const HdKeloPrimExportSettings& b);

// The hash of the displacement fields; floats count to 1/1000, bounds by the
// product of their components.
std::uint64_t displacementSettingsHash(const HdKeloPrimExportSettings& record);

// Writes the wrapper of `mesh` under "|data|subdiv|<key>" or
// "|data|displace|<key>"; empty when the record or the switches select
// nothing or there is no mesh. A set `textureOverride` replaces the record's
// texture, amount and shift.
Kelo::Plugin exportDisplacedMeshPlugin(HdKeloExporter& exporter, const HdKeloPrimExportSettings& record,
                                       const Kelo::Plugin& mesh, std::uint64_t key, bool displacementAllowed,
                                       bool subdivisionAllowed, const Kelo::PluginOutput& textureOverride);

// What a mesh hands the displacement export.
struct HdKeloMeshDisplacementSource {
    std::string primPath;
    // The name of the mesh's node plug-in; per-material plug-ins are named after it.
    std::string pluginName;
    // The records of the mesh's materials in face-material-id order.
    std::vector<const HdKeloPrimExportSettings*> materials;
    const HdKeloPrimExportSettings* meshSettings = nullptr;
    const SampledValueMap* values = nullptr;
    bool displacementAllowed = true;
    bool subdivisionAllowed = true;
};

// The mesh's wrapper: one texture per material switched by face material id
// when several materials displace, else the mesh's own record; empty when
// nothing displaces or subdivides.
Kelo::Plugin exportMeshDisplacement(HdKeloExporter& exporter, const HdKeloMeshDisplacementSource& mesh,
                                    std::uint64_t key, const Kelo::Plugin& meshPlugin);

// The part of a mesh's wrapper key that its displacement decides; 0 when
// nothing displaces.
std::uint64_t meshDisplacementHash(const HdKeloMeshDisplacementSource& mesh, HdKeloExporter& exporter,
                                   bool displacement, bool subdivision);
