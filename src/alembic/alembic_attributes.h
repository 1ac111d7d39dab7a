#pragma once
// The attributes of Alembic objects every voxel kind reads: the names that
// become UV sets and named channels, the values of named channel j, the
// velocities, the width parameters, and the user attributes as text.
#include <string>
#include <vector>

#include <Alembic/AbcGeom/All.h>

#include "alembic/abc_samplers.h"
#include "alembic/alembic_voxel.h"
#include "kutils/vector.h"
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

}  // namespace KUtils
