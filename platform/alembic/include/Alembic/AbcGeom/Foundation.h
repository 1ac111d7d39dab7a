/*
 * Layers geometry conventions over plain objects and properties, using metadata to decide what can
 * be read as what. A schema object checks the object's "schema" entry and then builds its schema
 * from a compound among the object's properties. A geometry parameter hides whether its values are
 * stored directly or through indices, and the base schema holds the compound and bounds that
 * geometric schemas share. Failed matches leave members default constructed, so callers test
 * valid() before reading.
 */
#pragma once
// The AbcGeom conventions: geometry scopes, topology variance, schema
// objects over plain objects, geometry parameters and visibility.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "Alembic/Abc/All.h"

namespace Alembic {
namespace AbcGeom {

using namespace Alembic::Abc;

enum GeometryScope {
  kConstantScope = 0,
  kUniformScope = 1,
  kVaryingScope = 2,
  kVertexScope = 3,
  kFacevaryingScope = 4,
  kUnknownScope = 127
};
// The scope a "geoScope" metadata value names (absent: constant).
GeometryScope GetGeometryScope(const MetaData& metaData);

enum MeshTopologyVariance { kConstantTopology = 0, kHomogeneousTopology = 1, kHeterogenousTopology = 2 };

// A tag with a single value; the ISchemaObject constructor takes it unnamed and does not read it.
enum WrapExistingFlag { kWrapExisting };

// An object read through its schema: the schema's compound is named after
// the colon of the object's "schemaObjTitle".
template <class SCHEMA>
class ISchemaObject : public IObject {
 public:
  using schema_type = SCHEMA;
  // Only kNoMatching skips the title comparison here, whereas matchesTraits waives the
  // interpretation for every mode but kStrictMatching.
  static bool matches(const MetaData& metaData, SchemaInterpMatching matching = kStrictMatching) {
    return matching == kNoMatching || metaData.get("schema") == SCHEMA::getSchemaTitle();
  }
  static bool matches(const ObjectHeader& header, SchemaInterpMatching matching = kStrictMatching) {
    return matches(header.getMetaData(), matching);
  }

  ISchemaObject() = default;
  // The base is a copy of the given object. If that is invalid or has another schema title,
  // schema_ stays default constructed while the object part keeps what it copied.
  ISchemaObject(const IObject& object, WrapExistingFlag = kWrapExisting) : IObject(object) {
    // The call is qualified because this class's own valid() also asks schema_, which is not built
    // yet.
    if (IObject::valid() && matches(getMetaData()))
      schema_ = SCHEMA(ICompoundProperty(getProperties(), SCHEMA::getDefaultSchemaName()), *this);
  }
  const SCHEMA& getSchema() const { return schema_; }
  SCHEMA& getSchema() { return schema_; }
  bool valid() const { return IObject::valid() && schema_.valid(); }

 private:
  SCHEMA schema_;
};

// A geometry parameter: an array property, or a compound of ".vals" and
// ".indices" (uint32) whose expanded value i is vals[indices[i]].
template <class TRAITS>
class ITypedGeomParam {
 public:
  using value_type = typename TRAITS::value_type;
  using prop_type = ITypedArrayProperty<TRAITS>;

  // A compound has no data type of its own to compare, so its "podName" and "podExtent" metadata
  // stand in for it: a V2f parameter needs the extent text "2". A plain array property is checked
  // by its header instead.
  static bool matches(const PropertyHeader& header, SchemaInterpMatching matching = kStrictMatching) {
    if (header.isCompound())
      return header.getMetaData().get("podName") == PODName(TRAITS::pod_enum) &&
             header.getMetaData().get("podExtent") == std::to_string(TRAITS::extent) &&
             (matching != kStrictMatching || !*TRAITS::interpretation() ||
              header.getMetaData().get("interpretation") == TRAITS::interpretation());
    return prop_type::matches(header, matching);
  }

  ITypedGeomParam() = default;
  // The default is kNoMatching, unlike that of the typed properties, so a float32 parameter of
  // extent 3 opens as N3f even when it is marked "vector".
  ITypedGeomParam(const ICompoundProperty& parent, const std::string& name,
                  SchemaInterpMatching matching = kNoMatching) {
    const PropertyHeader* header = parent.getPropertyHeader(name);
    // A missing or unsuitable property returns without recording an error here; values_ stays
    // default constructed and valid() is false.
    if (!header || !matches(*header, matching)) return;
    // Keeping a copy lets getName() and getMetaData() describe the parameter itself, not the
    // ".vals" property inside a compound.
    header_ = *header;
    if (header->isCompound()) {
      const ICompoundProperty compound(parent, name);
      values_ = prop_type(compound, ".vals", matching);
      // Strict matching applies by default, but the uint32 trait has no interpretation, so only
      // the kind and type count.
      indices_ = IUInt32ArrayProperty(compound, ".indices");
      // A compound whose ".indices" cannot be opened is treated as not indexed, and its values are
      // then taken as they stand.
      indexed_ = indices_.valid();
    } else {
      values_ = prop_type(parent, name, matching);
    }
  }

  bool valid() const { return values_.valid(); }
  bool isIndexed() const { return indexed_; }
  const std::string& getName() const { return header_.getName(); }
  const PropertyHeader& getHeader() const { return header_; }
  const MetaData& getMetaData() const { return header_.getMetaData(); }
  GeometryScope getScope() const { return GetGeometryScope(header_.getMetaData()); }
  // The "arrayExtent" metadata value; 1 when absent.
  uint32_t getArrayExtent() const {
    const std::string text = header_.getMetaData().get("arrayExtent");
    return text.empty() ? 1 : static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  }
  // Values and indices may have different sample counts, so the larger one counts: 1 sample of
  // values with 24 of indices gives 24.
  size_t getNumSamples() const {
    return indexed_ ? std::max(values_.getNumSamples(), indices_.getNumSamples()) : values_.getNumSamples();
  }
  TimeSamplingPtr getTimeSampling() const { return values_.getTimeSampling(); }
  // Changing indices alter the expanded values even over constant ones, so both parts must be
  // constant.
  bool isConstant() const { return values_.isConstant() && (!indexed_ || indices_.isConstant()); }
  const prop_type& getValueProperty() const { return values_; }
  const IUInt32ArrayProperty& getIndexProperty() const { return indices_; }

 private:
  PropertyHeader header_;
  prop_type values_;
  // Stays default constructed, and so invalid, unless the parameter is a compound; check
  // isIndexed() before reading it.
  IUInt32ArrayProperty indices_;
  bool indexed_ = false;
};

using IV2fGeomParam = ITypedGeomParam<V2fTPTraits>;
using IV2dGeomParam = ITypedGeomParam<V2dTPTraits>;
using IV3fGeomParam = ITypedGeomParam<V3fTPTraits>;
using IN3fGeomParam = ITypedGeomParam<N3fTPTraits>;
using IC3fGeomParam = ITypedGeomParam<C3fTPTraits>;
using IC4fGeomParam = ITypedGeomParam<C4fTPTraits>;
using IFloatGeomParam = ITypedGeomParam<Float32TPTraits>;
using IQuatfGeomParam = ITypedGeomParam<QuatfTPTraits>;

enum ObjectVisibility { kVisibilityDeferred = -1, kVisibilityHidden = 0, kVisibilityVisible = 1 };
// The object's "visible" property (int8 scalar), invalid when it has none.
ICharProperty GetVisibilityProperty(const IObject& object);
ObjectVisibility GetVisibility(const IObject& object, const ISampleSelector& selector = ISampleSelector());

// The properties every geometric schema has.
class IGeomBaseSchema {
 public:
  IGeomBaseSchema() = default;
  explicit IGeomBaseSchema(const ICompoundProperty& compound);
  bool valid() const { return compound_.valid(); }
  const ICompoundProperty& getPtr() const { return compound_; }
  const IBox3dProperty& getSelfBoundsProperty() const { return selfBounds_; }
  const IBox3dProperty& getChildBoundsProperty() const { return childBounds_; }
  // Invalid when the schema has none.
  ICompoundProperty getArbGeomParams() const { return ICompoundProperty(compound_, ".arbGeomParams"); }
  // Like getArbGeomParams(), this opens the compound anew at each call, so a caller using it
  // repeatedly should keep the result.
  ICompoundProperty getUserProperties() const { return ICompoundProperty(compound_, ".userProperties"); }

 protected:
  // This member alone decides valid(); either bounds property may be invalid in a valid schema and
  // needs its own check.
  ICompoundProperty compound_;
  IBox3dProperty selfBounds_;
  IBox3dProperty childBounds_;
};

}  // namespace AbcGeom
}  // namespace Alembic
