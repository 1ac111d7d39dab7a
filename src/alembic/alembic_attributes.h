#pragma once
// The attributes of Alembic objects every voxel kind reads: the names that
// become UV sets and named channels, the values of named channel j, the
// velocities, the width parameters, the user attributes as text, and the
// string attributes as per-triangle indices.
#include <cstring>
#include <string>
#include <vector>

#include <Alembic/AbcGeom/All.h>

#include "alembic/abc_samplers.h"
#include "alembic/alembic_voxel.h"
#include "kutils/maths/vector.h"
#include "meshfiles/mesh_channel.h"

namespace KUtils {

// The UV sets of an object: the schema's own properties named "uv…" in
// byte order, then the parameters of two floats or doubles.
void registerUvSetNames(AlembicVoxel& voxel, const Alembic::Abc::ICompoundProperty& own,
                        const Alembic::Abc::ICompoundProperty& params);

// The attributes that become named channels: vector-like ones (three
// components of 16- or 32-bit integers, halves, floats, doubles or bytes,
// four of halves, floats or bytes, or any "arrayExtent" of 2 to 4), then
// one-component numbers; pairs of floats or doubles are UV sets. A schema
// that stores velocities adds "velocity".
void registerAttributeNames(AlembicVoxel& voxel, const Alembic::Abc::ICompoundProperty& params);

// The values of named channel j (AlembicVoxel::getMapChannelName) at a
// time: a vector attribute's first three components, or up to three scalar
// attributes as the components, with the index property and scope of the
// first; false when it cannot be read.
bool readNamedValues(const AlembicVoxel& voxel, const Alembic::Abc::ICompoundProperty& params, int32_t j, double time,
                     std::vector<Vector>& out, Alembic::Abc::IUInt32ArrayProperty& indices, int32_t& scope);

// The names a velocity attribute is looked for under after the file's own.
inline constexpr const char* kVelocityNames[] = {"v", "velocities", "velocity", "Velocity", "Max_Map_Channel velocity"};

// Whether `params` holds a velocity attribute `name`: an array of float
// triples meant as vectors, or a geometry parameter with samples of
// vectors, colours or colours with alpha.
bool hasVelocityAttribute(const char* name, const Alembic::Abc::ICompoundProperty& params);

// The velocity sampler of an object at `time`: the schema's own velocities
// when the file names no velocity attribute, else the first attribute
// found under the file's name and kVelocityNames, else the schema's own.
// False when there is none.
bool openVelocitySampler(const Alembic::Abc::IV3fArrayProperty& own, const Alembic::Abc::ICompoundProperty& params,
                         const char* fileName, const int32_t* sampleMode, double time, int32_t blend,
                         CountedHandle<VectorSampler>& out);

// A float geometry parameter `name` of the schema's own compound, else of
// its arbitrary parameters; invalid when neither has one.
Alembic::AbcGeom::IFloatGeomParam findFloatGeomParam(const Alembic::AbcGeom::IGeomBaseSchema& schema,
                                                     const std::string& name);

// A number of a user attribute as text: general notation, six significant
// digits, whatever the process locale says.
std::string formatAttributeNumber(float value);

// Channel 13: the user attributes of `params` at `time` as one text of
// "name=value;" entries ("keloUserScalar_", "keloUserColor_" and
// "keloUserString_" properties, and the "keloUserAttributes" text as it
// stands); false, with nothing made, when the text is empty.
bool readUserAttributes(MeshChannel& channel, const Alembic::Abc::ICompoundProperty& params, const int32_t* sampleMode,
                        double time, bool blend);

// Per-triangle ints of the material paths and of the string attributes.
inline constexpr uint16_t kMaterialPathChannel = 53;
inline constexpr uint16_t kFirstStringIndexChannel = 4000;
inline constexpr const char* kMaterialPathName = "shop_materialpath";

// The material paths of an object: the values of its "shop_materialpath"
// string attribute at time 0.
void readMaterialPaths(AlembicVoxel& voxel, const Alembic::Abc::ICompoundProperty& params);

// The string attributes of an object with their values at time 0, in
// order; attributes without values are left out.
void readStringAttributes(AlembicVoxel& voxel, const Alembic::Abc::ICompoundProperty& params);

// Channel 53: per triangle the index of its polygon's material path (the
// polygon's number when the attribute has no indices), for an object with
// material paths given per face; false when it has none or the indices do
// not cover the polygons.
bool buildMaterialPathChannel(MeshChannel& channel, const AlembicVoxel& voxel,
                              const Alembic::Abc::ICompoundProperty& params,
                              const Alembic::Abc::ISampleSelector& selector, const std::vector<int32_t>& faceCounts,
                              uint32_t triangleCount);

// Channels 4000, 4001, …: one per string attribute with values, in order,
// holding per triangle its polygon's index into the attribute's values (or
// the polygon's number); an attribute whose indices do not give one value
// per triangle makes none. Calls `add` with each channel made.
template <class ADD>
void addStringIndexChannels(ADD&& add, const Alembic::Abc::ICompoundProperty& params,
                            const Alembic::Abc::ISampleSelector& selector, const std::vector<int32_t>& faceCounts,
                            uint32_t triangleCount);

// The per-triangle entries of string attribute `name` (see above); empty
// when it is not a string attribute with values or they do not fit.
std::vector<int32_t> stringIndicesPerTriangle(const Alembic::Abc::ICompoundProperty& params, const std::string& name,
                                              const Alembic::Abc::ISampleSelector& selector,
                                              const std::vector<int32_t>& faceCounts, uint32_t triangleCount);

template <class ADD>
void addStringIndexChannels(ADD&& add, const Alembic::Abc::ICompoundProperty& params,
                            const Alembic::Abc::ISampleSelector& selector, const std::vector<int32_t>& faceCounts,
                            uint32_t triangleCount) {
  uint16_t k = 0;
  for (size_t i = 0; params.valid() && i < params.getNumProperties() && k < 1000; ++i) {
    const std::vector<int32_t> entries =
        stringIndicesPerTriangle(params, params.getPropertyHeader(i).getName(), selector, faceCounts, triangleCount);
    if (entries.empty()) continue;
    MeshChannel channel;
    channel.init(sizeof(int32_t), triangleCount, static_cast<uint16_t>(kFirstStringIndexChannel + k++), 0,
                 MeshChannel::kTriangles, true);
    std::memcpy(channel.data, entries.data(), entries.size() * sizeof(int32_t));
    add(channel);
  }
}

}  // namespace KUtils
