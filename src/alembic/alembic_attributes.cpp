// The attributes of Alembic objects every voxel kind reads.
#include "alembic/alembic_attributes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "alembic/alembic_triangles.h"
#include "meshfiles/mesh_channel_ids.h"

namespace KUtils {
namespace {

using namespace Alembic::AbcGeom;

// A vector geometry parameter of the traits' type: its sampler at `time`,
// index property and scope.
template <class TRAITS>
bool openVectorParam(const int32_t* sampleMode, double time, const Alembic::Abc::ICompoundProperty& params,
                     const std::string& name, int32_t blend, CountedHandle<VectorSampler>& out,
                     Alembic::Abc::IUInt32ArrayProperty& indices, int32_t& scope) {
  const Alembic::Abc::PropertyHeader* header = params.getPropertyHeader(name);
  // Without interpretation matching the data type decides, so float colours, normals and points
  // open through the same traits as plain float vectors.
  if (!header || !Alembic::AbcGeom::ITypedGeomParam<TRAITS>::matches(*header, Alembic::Abc::kNoMatching)) return false;
  const Alembic::AbcGeom::ITypedGeomParam<TRAITS> param(params, name);
  if (!param.valid() || param.getNumSamples() == 0) return false;
  createVectorSampler<TRAITS>(sampleMode, time, param.getValueProperty(), blend, out);
  // A parameter without indices leaves `indices` as the caller passed it, so the caller should
  // pass an empty property and test whether it is valid afterwards.
  if (param.isIndexed()) indices = param.getIndexProperty();
  scope = param.getScope();
  return true;
}

// A one-component geometry parameter of the traits' type, as floats.
template <class TRAITS>
bool readScalarParam(const int32_t* sampleMode, double time, const Alembic::Abc::ICompoundProperty& params,
                     const std::string& name, int32_t blend, std::vector<float>& out,
                     Alembic::Abc::IUInt32ArrayProperty& indices, int32_t& scope) {
  const Alembic::Abc::PropertyHeader* header = params.getPropertyHeader(name);
  if (!header || !Alembic::AbcGeom::ITypedGeomParam<TRAITS>::matches(*header, Alembic::Abc::kNoMatching)) return false;
  const Alembic::AbcGeom::ITypedGeomParam<TRAITS> param(params, name);
  if (!param.valid() || param.getNumSamples() == 0) return false;
  AbcSampler<TRAITS> sampler;
  sampler_detail::fill(sampler, sampleMode, time, param.getValueProperty(), blend);
  // Checked before `out` is resized, so an empty or oversized sample fails without touching the
  // caller's values.
  if (sampler.count() < 1 || sampler.count() > static_cast<uint64_t>(kMaxAbcCount)) return false;
  out.resize(static_cast<size_t>(sampler.count()));
  for (size_t i = 0; i < out.size(); ++i) out[i] = sampler.at(static_cast<int32_t>(i), 0);
  if (param.isIndexed()) indices = param.getIndexProperty();
  scope = param.getScope();
  return true;
}

// A geometry parameter of the traits' type with samples, strictly
// matched: its sampler at `time`.
template <class TRAITS>
bool openStrictVectorParam(const int32_t* sampleMode, double time, const ICompoundProperty& params,
                           const std::string& name, int32_t blend, CountedHandle<VectorSampler>& out) {
  const PropertyHeader* header = params.getPropertyHeader(name);
  // Strict matching also compares the interpretation, so a float triple stored as a colour does
  // not open as a vector. Callers therefore try one traits type after another.
  if (!header || !ITypedGeomParam<TRAITS>::matches(*header, kStrictMatching)) return false;
  const ITypedGeomParam<TRAITS> param(params, name, kStrictMatching);
  if (!param.valid() || param.getNumSamples() == 0) return false;
  createVectorSampler<TRAITS>(sampleMode, time, param.getValueProperty(), blend, out);
  return true;
}

// An array of float triples meant as vectors.
bool isVectorArray(const PropertyHeader& header) {
  // Catches plain array properties that were not written as geometry parameters. An indexed
  // geometry parameter is a compound, fails isArray and has to go through the typed tests.
  return header.isArray() && header.getDataType() == DataType(kFloat32POD, 3) &&
         header.getMetaData().get("interpretation") == "vector";
}

// Makes the same tests as openStrictVectorParam without building a sampler, so a yes here means
// that opening the same name will get past them.
template <class TRAITS>
bool hasStrictParam(const ICompoundProperty& params, const std::string& name) {
  const PropertyHeader* header = params.getPropertyHeader(name);
  if (!header || !ITypedGeomParam<TRAITS>::matches(*header, kStrictMatching)) return false;
  const ITypedGeomParam<TRAITS> param(params, name, kStrictMatching);
  return param.valid() && param.getNumSamples() > 0;
}

}  // namespace

// Lists the object's own uv properties first, sorted by name, and then the two-component
// parameters in stored order. Names are appended without clearing the list, so a second call on
// the same shared data would list them twice.
void registerUvSetNames(AlembicVoxel& voxel, const Alembic::Abc::ICompoundProperty& own,
                        const Alembic::Abc::ICompoundProperty& params) {
  std::vector<std::string> names;
  // The validity test comes first in the condition, so an absent compound is not asked for its
  // property count.
  for (size_t i = 0; own.valid() && i < own.getNumProperties(); ++i) {
    const std::string& name = own.getPropertyHeader(i).getName();
    // A prefix test: "uv" and "uvSet1" pass, "map_uv" does not.
    if (name.rfind("uv", 0) == 0) names.push_back(name);
  }
  // Sorting happens before the parameters are added, so it cannot mix the two groups.
  std::sort(names.begin(), names.end());
  for (size_t i = 0; params.valid() && i < params.getNumProperties(); ++i) {
    const Alembic::Abc::PropertyHeader& header = params.getPropertyHeader(i);
    if (Alembic::AbcGeom::IV2fGeomParam::matches(header, Alembic::Abc::kNoMatching) ||
        Alembic::AbcGeom::IV2dGeomParam::matches(header, Alembic::Abc::kNoMatching))
      names.push_back(header.getName());
  }
  for (const std::string& name : names) voxel.sharedData()->uvChannels.emplace_back(name.c_str());
}

// Sorts the parameters into vector and scalar names. Their positions in the two lists are what
// readNamedValues later takes as its index, so the order must not change between the two calls.
void registerAttributeNames(AlembicVoxel& voxel, const Alembic::Abc::ICompoundProperty& params) {
  using namespace Alembic::Util;
  for (size_t i = 0; params.valid() && i < params.getNumProperties(); ++i) {
    const Alembic::Abc::PropertyHeader& header = params.getPropertyHeader(i);
    const AbcParamType type = paramTypeOf(header);
    const int32_t extent = arrayExtentOf(header);
    const auto among = [&](std::initializer_list<PlainOldDataType> pods) {
      return std::find(pods.begin(), pods.end(), type.pod) != pods.end();
    };
    // An array extent of 2 to 4 makes a parameter a vector whatever its element type. Vectors are
    // tested first, so a float parameter with extent 3 is not listed as a scalar as well.
    const bool vector = (type.extent == 3 && among({kInt16POD, kInt32POD, kFloat16POD, kFloat32POD, kFloat64POD, kUint8POD})) ||
                        (type.extent == 4 && among({kFloat16POD, kFloat32POD, kUint8POD})) || (extent >= 2 && extent <= 4);
    const bool pair = type.extent == 2 && among({kFloat32POD, kFloat64POD});
    const bool scalar = type.extent == 1 && among({kInt8POD, kUint8POD, kInt16POD, kUint16POD, kInt32POD, kUint32POD,
                                                   kInt64POD, kUint64POD, kFloat16POD, kFloat32POD, kFloat64POD});
    if (vector)
      voxel.sharedData()->vectorAttributes.emplace_back(header.getName().c_str());
    else if (scalar && !pair)
      voxel.sharedData()->floatAttributes.emplace_back(header.getName().c_str());
  }
  // Added after the stored attributes so that their indices in the list do not shift.
  if (voxel.flags & AlembicVoxel::kSchemaVelocities) voxel.sharedData()->vectorAttributes.emplace_back("velocity");
}


// Index `j` counts through the vector attributes first and then through the scalars, and must not
// be negative. The values come out as stored, with `indices` and `scope` telling the caller how to
// spread them over the mesh.
bool readNamedValues(const AlembicVoxel& voxel, const ICompoundProperty& params, int32_t j, double time,
                     std::vector<Vector>& out, IUInt32ArrayProperty& indices, int32_t& scope) {
  if (!params.valid()) return false;
  const int32_t* sampleMode = &voxel.sampleMode;
  // Blending pairs values by position in two samples, which makes sense only while the topology
  // stays the same.
  const int32_t blend = (voxel.flags & AlembicVoxel::kHomogeneousTopology) ? 1 : 0;
  const auto& vectors = voxel.sharedData()->vectorAttributes;
  out.clear();
  scope = 127;
  if (j < static_cast<int32_t>(vectors.size())) {
    // A name without text becomes an empty string, since building a std::string from a null
    // pointer is undefined.
    const std::string attribute = vectors[static_cast<size_t>(j)].ptr() ? vectors[static_cast<size_t>(j)].ptr() : "";
    CountedHandle<VectorSampler> sampler;
    // The chain stops at the first type that opens. A try that does not match returns before
    // writing anything, so the sampler, indices and scope belong to the type that succeeded.
    const bool found = openVectorParam<V3fTPTraits>(sampleMode, time, params, attribute, blend, sampler, indices, scope) ||
                       openVectorParam<C4fTPTraits>(sampleMode, time, params, attribute, blend, sampler, indices, scope) ||
                       openVectorParam<V3dTPTraits>(sampleMode, time, params, attribute, blend, sampler, indices, scope) ||
                       openVectorParam<C3hTPTraits>(sampleMode, time, params, attribute, blend, sampler, indices, scope) ||
                       openVectorParam<C4hTPTraits>(sampleMode, time, params, attribute, blend, sampler, indices, scope) ||
                       openVectorParam<C3cTPTraits>(sampleMode, time, params, attribute, blend, sampler, indices, scope) ||
                       openVectorParam<C4cTPTraits>(sampleMode, time, params, attribute, blend, sampler, indices, scope) ||
                       openVectorParam<V3iTPTraits>(sampleMode, time, params, attribute, blend, sampler, indices, scope) ||
                       openVectorParam<V3sTPTraits>(sampleMode, time, params, attribute, blend, sampler, indices, scope);
    if (!found || sampler->size() < 1 || sampler->size() > static_cast<uint64_t>(kMaxAbcCount)) return false;
    out.resize(static_cast<size_t>(sampler->size()));
    for (size_t i = 0; i < out.size(); ++i) {
      const Imath::V3f v = sampler->value(static_cast<int32_t>(i));
      out[i] = {v.x, v.y, v.z};
    }
    return true;
  }
  // Scalars one to a channel, or three as its components.
  const auto& scalars = voxel.sharedData()->floatAttributes;
  const size_t group = static_cast<size_t>(j) - vectors.size();
  // With 2 vectors, j = 3 gives group 1. A nonzero sample mode reads scalar 1 alone; mode 0 reads
  // from scalar 3 on, as x, y and z of one vector.
  const size_t first = voxel.sampleMode != 0 ? group : 3 * group;
  if (first >= scalars.size()) return false;
  // The last group may be short: of 5 scalars, group 1 gets 2, which fill x and y and leave z at
  // 0.
  const size_t count = voxel.sampleMode != 0 ? 1 : std::min<size_t>(3, scalars.size() - first);
  for (size_t k = 0; k < count; ++k) {
    const std::string attribute = scalars[first + k].ptr() ? scalars[first + k].ptr() : "";
    std::vector<float> component;
    // Declared inside the loop so that an unindexed scalar cannot pick up the index list of the
    // one before it.
    IUInt32ArrayProperty own;
    int32_t ownScope = 127;
    // Every type registerAttributeNames names a scalar by.
    const bool found =
        readScalarParam<Float32TPTraits>(sampleMode, time, params, attribute, blend, component, own, ownScope) ||
        readScalarParam<Float64TPTraits>(sampleMode, time, params, attribute, blend, component, own, ownScope) ||
        readScalarParam<Float16TPTraits>(sampleMode, time, params, attribute, blend, component, own, ownScope) ||
        readScalarParam<Int32TPTraits>(sampleMode, time, params, attribute, blend, component, own, ownScope) ||
        readScalarParam<Uint32TPTraits>(sampleMode, time, params, attribute, blend, component, own, ownScope) ||
        readScalarParam<Int8TPTraits>(sampleMode, time, params, attribute, blend, component, own, ownScope) ||
        readScalarParam<Uint8TPTraits>(sampleMode, time, params, attribute, blend, component, own, ownScope) ||
        readScalarParam<Int16TPTraits>(sampleMode, time, params, attribute, blend, component, own, ownScope) ||
        readScalarParam<Uint16TPTraits>(sampleMode, time, params, attribute, blend, component, own, ownScope) ||
        readScalarParam<Int64TPTraits>(sampleMode, time, params, attribute, blend, component, own, ownScope) ||
        readScalarParam<Uint64TPTraits>(sampleMode, time, params, attribute, blend, component, own, ownScope);
    // One missing scalar, or one whose length differs from the first, fails the whole group,
    // because the components are joined by position.
    if (!found || (k > 0 && component.size() != out.size())) return false;
    // The first scalar sets the length, and its indices and scope stand for the whole group.
    if (k == 0) {
      out.assign(component.size(), Vector{0, 0, 0});
      indices = own;
      scope = ownScope;
    }
    for (size_t i = 0; i < out.size(); ++i) (k == 0 ? out[i].x : k == 1 ? out[i].y : out[i].z) = component[i];
  }
  return !out.empty();
}

// Accepts the same forms as openVelocitySampler does for a single name. A plain vector array
// passes on its header alone, while the geometry parameters must also have samples.
bool hasVelocityAttribute(const char* name, const ICompoundProperty& params) {
  if (!name || !*name || !params.valid()) return false;
  const PropertyHeader* header = params.getPropertyHeader(name);
  if (!header) return false;
  return isVectorArray(*header) || hasStrictParam<V3fTPTraits>(params, name) ||
         hasStrictParam<C3fTPTraits>(params, name) || hasStrictParam<C4fTPTraits>(params, name);
}

bool openVelocitySampler(const IV3fArrayProperty& own, const ICompoundProperty& params, const char* fileName,
                         const int32_t* sampleMode, double time, int32_t blend, CountedHandle<VectorSampler>& out) {
  IV3fArrayProperty velocities = own;
  const bool named = fileName && *fileName;
  // A given name makes the parameters go before the object's own velocities, which remain the
  // fallback when no candidate opens. Without a name, the search runs only if the object has no
  // velocities of its own.
  if ((named || !velocities.valid()) && params.valid()) {
    // The requested name is tried first and the usual names after it. It may be null here, which
    // the loop skips.
    std::vector<const char*> candidates{fileName};
    candidates.insert(candidates.end(), std::begin(kVelocityNames), std::end(kVelocityNames));
    for (const char* name : candidates) {
      if (!name || !*name) continue;
      const PropertyHeader* header = params.getPropertyHeader(name);
      if (!header) continue;
      // A plain array takes the place of the object's own property and leaves the loop, so both
      // share the sampler call at the end. Geometry parameters fill `out` themselves and return at
      // once.
      if (isVectorArray(*header)) {
        velocities = IV3fArrayProperty(params, name, kNoMatching);
        break;
      }
      // Colours with alpha give their first three components.
      if (openStrictVectorParam<V3fTPTraits>(sampleMode, time, params, name, blend, out) ||
          openStrictVectorParam<C3fTPTraits>(sampleMode, time, params, name, blend, out) ||
          openStrictVectorParam<C4fTPTraits>(sampleMode, time, params, name, blend, out))
        return true;
    }
  }
  if (!velocities.valid()) return false;
  createVectorSampler(sampleMode, time, velocities, blend, out);
  return true;
}

// The schema's own properties go before its arbitrary parameters when both have the name. A
// property of another type does not end the search, and a miss returns an invalid parameter for
// the caller to test.
IFloatGeomParam findFloatGeomParam(const IGeomBaseSchema& schema, const std::string& name) {
  for (const ICompoundProperty& compound : {schema.getPtr(), schema.getArbGeomParams()}) {
    if (!compound.valid()) continue;
    const PropertyHeader* header = compound.getPropertyHeader(name);
    if (header && IFloatGeomParam::matches(*header, kNoMatching)) return IFloatGeomParam(compound, name);
  }
  return {};
}

std::string formatAttributeNumber(float value) {
  char text[32];
  // to_chars ignores the locale, so the decimal mark is a point and cannot be confused with the
  // commas between colour components. Six significant digits turn 1234567 into 1.23457e+06.
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  // to_chars writes no terminating null, so the end pointer sets the length.
  return std::string(text, result.ptr);
}

namespace {

// The first value of a one-component numeric property at a time as a
// float, tried type by type, each as a scalar and then as an array.
bool readUserNumber(const ICompoundProperty& params, const PropertyHeader& header, const int32_t* sampleMode,
                    double time, int32_t blend, float& out) {
  bool read = false;
  // The argument is an empty traits object that serves to pass the type. Once one type has been
  // read, the remaining calls return at once.
  const auto tryType = [&]<class TRAITS>(TRAITS) {
    if (read || header.getDataType() != DataType(TRAITS::pod_enum, 1)) return;
    typename TRAITS::value_type value{};
    if (header.isScalar())
      read = readScalarPropertyValue(sampleMode, value, time, params, header, blend) != 0;
    else if (header.isArray())
      read = readArrayPropertyValue(sampleMode, value, time, params, header, blend) != 0;
    // Large integers lose precision here: 16777217 becomes 16777216, as a float holds 24
    // significant bits.
    if (read) out = static_cast<float>(value);
  };
  tryType(Float32TPTraits{});
  tryType(Float64TPTraits{});
  tryType(Int8TPTraits{});
  tryType(Uint8TPTraits{});
  tryType(Int16TPTraits{});
  tryType(Uint16TPTraits{});
  tryType(Int32TPTraits{});
  tryType(Uint32TPTraits{});
  tryType(Int64TPTraits{});
  tryType(Uint64TPTraits{});
  return read;
}

// The first string of a string array's sample at a time.
bool readFirstString(const ICompoundProperty& params, const std::string& name, const int32_t* sampleMode, double time,
                     std::string& out) {
  const PropertyHeader* header = params.getPropertyHeader(name);
  if (!header || !IStringArrayProperty::matches(*header, kNoMatching)) return false;
  const IStringArrayProperty property(params, name, kNoMatching);
  if (!property.valid() || property.getNumSamples() == 0) return false;
  // Strings cannot be blended, so the first of the chosen samples is used alone.
  const auto sample = property.getValue(chooseSamples(sampleMode, time, false, property).first);
  if (!sample || sample->size() == 0) return false;
  out = (*sample)[0];
  return true;
}

// The values of string attribute `name` at time 0 and its geometry
// parameter; no values when it is not a string attribute.
std::vector<std::string> stringValues(const ICompoundProperty& params, const std::string& name,
                                      ITypedGeomParam<StringTPTraits>& param) {
  const PropertyHeader* header = params.valid() ? params.getPropertyHeader(name) : nullptr;
  if (!header || !ITypedGeomParam<StringTPTraits>::matches(*header, kNoMatching)) return {};
  // The caller's parameter is filled before the values are checked, so it may be set even though
  // the returned list is empty.
  param = ITypedGeomParam<StringTPTraits>(params, name);
  const IStringArrayProperty& values = param.getValueProperty();
  if (!values.valid() || values.getNumSamples() == 0) return {};
  // The strings are read at time 0 whatever time is being loaded. Indices may change from frame to
  // frame, but they refer to this one table.
  const int32_t mode = 0;
  const auto sample = values.getValue(chooseSamples(&mode, 0.0, false, values).first);
  if (!sample || sample->size() > static_cast<size_t>(kMaxAbcCount)) return {};
  // Copied so that the strings outlive the sample that holds them.
  return std::vector<std::string>(sample->get(), sample->get() + sample->size());
}

}  // namespace

void readMaterialPaths(AlembicVoxel& voxel, const ICompoundProperty& params) {
  ITypedGeomParam<StringTPTraits> param;
  const std::vector<std::string> paths = stringValues(params, kMaterialPathName, param);
  // Without usable paths the list already in the shared data is kept, not cleared.
  if (paths.empty()) return;
  auto& list = voxel.sharedData()->materialPaths;
  list.clear();
  for (const std::string& path : paths) list.emplace_back(path.c_str());
}

void readStringAttributes(AlembicVoxel& voxel, const ICompoundProperty& params) {
  auto& shared = *voxel.sharedData();
  // The two lists run in parallel: entry i of the values belongs to name i. They are cleared
  // together here and grow together below.
  shared.stringAttributeNames.clear();
  shared.stringAttributeValues.clear();
  for (size_t i = 0; params.valid() && i < params.getNumProperties(); ++i) {
    const std::string& name = params.getPropertyHeader(i).getName();
    ITypedGeomParam<StringTPTraits> param;
    std::vector<std::string> values = stringValues(params, name, param);
    // Skipped before either list grows, so an attribute without values cannot put them out of
    // step.
    if (values.empty()) continue;
    shared.stringAttributeNames.push_back(name);
    shared.stringAttributeValues.push_back(std::move(values));
  }
}

std::vector<int32_t> stringIndicesPerTriangle(const ICompoundProperty& params, const std::string& name,
                                              const ISampleSelector& selector, const std::vector<int32_t>& faceCounts,
                                              uint32_t triangleCount) {
  ITypedGeomParam<StringTPTraits> param;
  // The strings themselves are not needed. The call checks that the attribute has values and fills
  // `param` for the index lookup.
  if (stringValues(params, name, param).empty()) return {};
  std::vector<int32_t> indices;
  // A parameter without stored indices passes an empty list on to expandFaceValues.
  if (param.isIndexed() && param.getIndexProperty().getNumSamples() > 0) {
    const auto stored = param.getIndexProperty().getValue(selector);
    // Without a sample at the selector there is no index list to expand.
    if (stored && stored->size() <= static_cast<size_t>(kMaxAbcCount))
      for (size_t i = 0; i < stored->size(); ++i) indices.push_back(static_cast<int32_t>((*stored)[i]));
  }
  return expandFaceValues(indices, faceCounts, triangleCount);
}

bool buildMaterialPathChannel(MeshChannel& channel, const AlembicVoxel& voxel, const ICompoundProperty& params,
                              const ISampleSelector& selector, const std::vector<int32_t>& faceCounts,
                              uint32_t triangleCount) {
  // The entries refer to the shared path list, so readMaterialPaths must have filled it before
  // this is called.
  if (voxel.sharedData()->materialPaths.empty()) return false;
  const PropertyHeader* header = params.valid() ? params.getPropertyHeader(kMaterialPathName) : nullptr;
  // Uniform scope means one value per face, which is what the expansion from faces to triangles
  // expects. Other scopes get no channel.
  if (!header || GetGeometryScope(header->getMetaData()) != kUniformScope) return false;
  const std::vector<int32_t> entries = stringIndicesPerTriangle(params, kMaterialPathName, selector, faceCounts, triangleCount);
  if (entries.empty()) return false;
  channel.init(sizeof(int32_t), triangleCount, kMaterialPathChannel, 0, MeshChannel::kOtherData, true);
  // The channel has room for triangleCount entries, so the copy relies on expandFaceValues
  // returning no more than that.
  std::memcpy(channel.data, entries.data(), entries.size() * sizeof(int32_t));
  return true;
}

// Gathers the user attributes into one text of name=value; entries in property order, such as
// mass=2.5;tint=1,0.5,0; and stores it as a string channel. Attributes that cannot be read are
// left out.
bool readUserAttributes(MeshChannel& channel, const ICompoundProperty& params, const int32_t* sampleMode, double time,
                        bool blend) {
  if (!params.valid()) return false;
  std::string text;
  for (size_t i = 0; i < params.getNumProperties(); ++i) {
    const PropertyHeader& header = params.getPropertyHeader(i);
    const std::string& full = header.getName();
    if (full == "keloUserAttributes") {
      std::string raw;
      if (readFirstString(params, full, sampleMode, time, raw) && !raw.empty()) {
        text += raw;
        // The raw text may lack its final separator. Without one, the next entry would run into
        // its last value.
        if (raw.back() != ';') text += ';';
      }
      continue;
    }
    // The first underscore splits the name: keloUserScalar_mass has it at 14, giving kind Scalar
    // and name mass. Later underscores stay in the name, so keloUserColor_my_tint is called
    // my_tint.
    const size_t cut = full.find('_');
    if (cut == std::string::npos || full.compare(0, 8, "keloUser") != 0 || cut < 8) continue;
    const std::string kind = full.substr(8, cut - 8);
    const std::string name = full.substr(cut + 1);
    // The kinds are matched by prefix, so further letters between the kind and the underscore are
    // accepted.
    if (kind.rfind("Scalar", 0) == 0) {
      float value = 0.0f;
      if (readUserNumber(params, header, sampleMode, time, blend ? 1 : 0, value))
        text += name + "=" + formatAttributeNumber(value) + ";";
    } else if (kind.rfind("Color", 0) == 0) {
      CountedHandle<VectorSampler> sampler;
      // Strict matching takes float colours only, so a float triple stored as a plain vector is
      // skipped. Of a longer array the first colour alone is used.
      if (!openStrictVectorParam<C3fTPTraits>(sampleMode, time, params, full, blend ? 1 : 0, sampler) ||
          sampler->size() == 0)
        continue;
      const Imath::V3f c = sampler->value(0);
      text += name + "=" + formatAttributeNumber(c.x) + "," + formatAttributeNumber(c.y) + "," +
              formatAttributeNumber(c.z) + ";";
    } else if (kind.rfind("String", 0) == 0) {
      std::string value;
      // An empty string still counts as a value and is written as name=; with nothing after the
      // sign.
      if (readFirstString(params, full, sampleMode, time, value)) text += name + "=" + value + ";";
    }
  }
  // With nothing gathered the channel stays untouched, and the caller learns from false that there
  // is none.
  if (text.empty()) return false;
  channel.initString(13, text.c_str());
  return true;
}

}  // namespace KUtils
