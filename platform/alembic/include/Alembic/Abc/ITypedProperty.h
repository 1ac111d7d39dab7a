/*
 * Adds compile-time value types to untyped property reading. A constructor finds the property
 * through the base class, compares its header with the trait, and on a mismatch clears the node so
 * that the object is invalid. Later reads go through the base class, and the result is either
 * copied into a value_type or viewed as an array of them. Reading does not compare types again, so
 * the raw copy and the pointer cast both rest on the check made at construction.
 */
#pragma once
// Typed scalar and array properties: the untyped ones checked against a
// trait, handing out values of its type.
#include <cstring>
#include <memory>
#include <string>

#include "Alembic/Abc/ISimpleProperty.h"
#include "Alembic/Abc/TypedPropertyTraits.h"

namespace Alembic {
namespace Abc {

// An array sample seen as values of a trait.
template <class TRAITS>
class TypedArraySample : public ArraySample {
 public:
  using value_type = typename TRAITS::value_type;
  // The sample's data type must already be the trait's, as nothing is checked here. Copying the
  // base shares the stored values through its shared pointer instead of duplicating them.
  explicit TypedArraySample(const ArraySample& sample) : ArraySample(sample) {}
  const value_type* get() const { return static_cast<const value_type*>(getData()); }
  // The index is not checked against size(). It steps by whole value_type elements, so index 1 of
  // a V3f sample lies 12 bytes in.
  const value_type& operator[](size_t index) const { return get()[index]; }
};

// The property kind, POD and extent must agree in every matching mode, because values are read as
// raw memory; only the interpretation can be waived. For P3fTPTraits, a float32 array of extent 3
// marked "vector" fails strict matching but passes with kNoMatching.
template <class TRAITS>
bool matchesTraits(const PropertyHeader& header, PropertyType type, SchemaInterpMatching matching) {
  if (header.getPropertyType() != type || header.getDataType() != TRAITS::dataType()) return false;
  const std::string interpretation = TRAITS::interpretation();
  // An empty interpretation asks for nothing, so a plain float trait accepts a property whatever
  // its metadata says.
  return matching != kStrictMatching || interpretation.empty() ||
         header.getMetaData().get("interpretation") == interpretation;
}

template <class TRAITS>
class ITypedScalarProperty : public IScalarProperty {
 public:
  using value_type = typename TRAITS::value_type;
  using traits_type = TRAITS;

  static bool matches(const PropertyHeader& header, SchemaInterpMatching matching = kStrictMatching) {
    return matchesTraits<TRAITS>(header, kScalarProperty, matching);
  }
  // Looks at the interpretation alone, not at the POD or extent, so a match does not prove that
  // the values can be read as value_type. For a trait with an empty interpretation, strict
  // matching wants the key absent or empty.
  static bool matches(const MetaData& metaData, SchemaInterpMatching matching = kStrictMatching) {
    const std::string interpretation = TRAITS::interpretation();
    return matching != kStrictMatching || metaData.get("interpretation") == interpretation;
  }

  ITypedScalarProperty() = default;
  // Invalid unless `parent` holds a scalar `name` of the trait's type
  // (and, with strict matching, its interpretation).
  ITypedScalarProperty(const ICompoundProperty& parent, const std::string& name,
                       SchemaInterpMatching matching = kStrictMatching)
      : IScalarProperty(parent, name) {
    // valid() comes first so that a property the base could not open is not compared and does not
    // get this second error.
    if (valid() && !matches(getHeader(), matching)) {
      // valid() needs node_, so clearing it is what makes a mismatched property invalid.
      node_ = nullptr;
      errors_("property \"" + name + "\" is not of the expected type");
    }
  }

  // The value of the sample; the trait's default value when there is none.
  void get(value_type& value, const ISampleSelector& selector = ISampleSelector()) const {
    // The choice has to be made at compile time, since the string assignments would not compile
    // for a numeric value_type.
    if constexpr (TRAITS::pod_enum == kStringPOD) {
      const auto strings = getStrings(selector);
      value = strings.empty() ? value_type() : strings.front();
    } else if constexpr (TRAITS::pod_enum == kWstringPOD) {
      const auto strings = getWideStrings(selector);
      value = strings.empty() ? value_type() : strings.front();
    } else {
      // The base get writes the extent values packed at &value, so the sizes must agree exactly:
      // V3f is 4 * 3 = 12 bytes, M44d is 8 * 16 = 128.
      static_assert(sizeof(value_type) == PODNumBytesOf() * TRAITS::extent, "trait of a packed value");
      // The call is qualified because the get of this class hides the one of the base.
      if (!IScalarProperty::get(&value, selector)) value = value_type();
    }
  }
  value_type getValue(const ISampleSelector& selector = ISampleSelector()) const {
    value_type value{};
    get(value, selector);
    return value;
  }

 private:
  // PODNumBytes is not declared constexpr, so the static_assert above needs its own compile-time
  // sizes. The two must agree.
  static constexpr size_t PODNumBytesOf() {
    switch (TRAITS::pod_enum) {
      case kBooleanPOD: case kUint8POD: case kInt8POD: return 1;
      case kUint16POD: case kInt16POD: case kFloat16POD: return 2;
      case kUint32POD: case kInt32POD: case kFloat32POD: return 4;
      // Stands for the 64-bit types. String PODs do not reach it, as get handles them in earlier
      // branches.
      default: return 8;
    }
  }
};

template <class TRAITS>
class ITypedArrayProperty : public IArrayProperty {
 public:
  using value_type = typename TRAITS::value_type;
  using traits_type = TRAITS;
  using sample_type = TypedArraySample<TRAITS>;
  using sample_ptr_type = std::shared_ptr<sample_type>;

  static bool matches(const PropertyHeader& header, SchemaInterpMatching matching = kStrictMatching) {
    return matchesTraits<TRAITS>(header, kArrayProperty, matching);
  }

  ITypedArrayProperty() = default;
  // Works as the scalar constructor does, but the base looks for an array property, so a scalar of
  // the same name and type gives an invalid object.
  ITypedArrayProperty(const ICompoundProperty& parent, const std::string& name,
                      SchemaInterpMatching matching = kStrictMatching)
      : IArrayProperty(parent, name) {
    if (valid() && !matches(getHeader(), matching)) {
      node_ = nullptr;
      errors_("property \"" + name + "\" is not of the expected type");
    }
  }

  // The sample, or null when the property has none.
  void get(sample_ptr_type& sample, const ISampleSelector& selector = ISampleSelector()) const {
    // The base get takes an ArraySamplePtr by reference, which a sample_ptr_type cannot bind to,
    // so the read goes through an untyped pointer.
    ArraySamplePtr untyped;
    IArrayProperty::get(untyped, selector);
    // Makes a new sample object over the same shared values, which live as long as either sample
    // does. A null result also replaces whatever the caller's pointer held.
    sample = untyped ? std::make_shared<sample_type>(*untyped) : nullptr;
  }
  sample_ptr_type getValue(const ISampleSelector& selector = ISampleSelector()) const {
    sample_ptr_type sample;
    get(sample, selector);
    return sample;
  }
};

using IBoolProperty = ITypedScalarProperty<BooleanTPTraits>;
using IUcharProperty = ITypedScalarProperty<Uint8TPTraits>;
using ICharProperty = ITypedScalarProperty<Int8TPTraits>;
using IUInt16Property = ITypedScalarProperty<Uint16TPTraits>;
using IInt16Property = ITypedScalarProperty<Int16TPTraits>;
using IUInt32Property = ITypedScalarProperty<Uint32TPTraits>;
using IInt32Property = ITypedScalarProperty<Int32TPTraits>;
using IUInt64Property = ITypedScalarProperty<Uint64TPTraits>;
using IInt64Property = ITypedScalarProperty<Int64TPTraits>;
using IHalfProperty = ITypedScalarProperty<Float16TPTraits>;
using IFloatProperty = ITypedScalarProperty<Float32TPTraits>;
using IDoubleProperty = ITypedScalarProperty<Float64TPTraits>;
using IStringProperty = ITypedScalarProperty<StringTPTraits>;
using IWstringProperty = ITypedScalarProperty<WstringTPTraits>;
using IBox3dProperty = ITypedScalarProperty<Box3dTPTraits>;
using IM44dProperty = ITypedScalarProperty<M44dTPTraits>;
using IV3fProperty = ITypedScalarProperty<V3fTPTraits>;

using IBoolArrayProperty = ITypedArrayProperty<BooleanTPTraits>;
using IUcharArrayProperty = ITypedArrayProperty<Uint8TPTraits>;
using ICharArrayProperty = ITypedArrayProperty<Int8TPTraits>;
using IUInt16ArrayProperty = ITypedArrayProperty<Uint16TPTraits>;
using IInt16ArrayProperty = ITypedArrayProperty<Int16TPTraits>;
using IUInt32ArrayProperty = ITypedArrayProperty<Uint32TPTraits>;
using IInt32ArrayProperty = ITypedArrayProperty<Int32TPTraits>;
using IUInt64ArrayProperty = ITypedArrayProperty<Uint64TPTraits>;
using IInt64ArrayProperty = ITypedArrayProperty<Int64TPTraits>;
using IHalfArrayProperty = ITypedArrayProperty<Float16TPTraits>;
using IFloatArrayProperty = ITypedArrayProperty<Float32TPTraits>;
using IDoubleArrayProperty = ITypedArrayProperty<Float64TPTraits>;
using IStringArrayProperty = ITypedArrayProperty<StringTPTraits>;
using IV2fArrayProperty = ITypedArrayProperty<V2fTPTraits>;
using IV3fArrayProperty = ITypedArrayProperty<V3fTPTraits>;
using IP3fArrayProperty = ITypedArrayProperty<P3fTPTraits>;
using IN3fArrayProperty = ITypedArrayProperty<N3fTPTraits>;
using IC3fArrayProperty = ITypedArrayProperty<C3fTPTraits>;
using IC4fArrayProperty = ITypedArrayProperty<C4fTPTraits>;

using Int32ArraySamplePtr = std::shared_ptr<TypedArraySample<Int32TPTraits>>;
using UInt32ArraySamplePtr = std::shared_ptr<TypedArraySample<Uint32TPTraits>>;
using P3fArraySamplePtr = std::shared_ptr<TypedArraySample<P3fTPTraits>>;
using V3fArraySamplePtr = std::shared_ptr<TypedArraySample<V3fTPTraits>>;

}  // namespace Abc
}  // namespace Alembic
