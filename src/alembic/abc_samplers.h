#pragma once
// The samples of an Alembic property chosen for a time, and the typed
// samplers that hand out their values as 32-bit float triples or pairs,
// converted and, between two samples, blended.
#include <cmath>
#include <cstdint>
#include <memory>

#include <Alembic/Abc/All.h>
#include <Alembic/AbcGeom/All.h>

#include "alembic/counted_handle.h"
#include "kutils/strings/charstring.h"

namespace KUtils {

// The one or two samples of a time: α is the blend weight of the second
// when blending, otherwise the requested time minus the chosen sample's.
struct SampleChoice {
  double alpha = 0.0;
  Alembic::Abc::ISampleSelector first;
  Alembic::Abc::ISampleSelector second;
  // True when the second sample is to be blended in.
  bool blends(bool blendRequested) const;
};

// The choice for `time` among `count` samples (0 counts as 1) of a time
// sampling. Sample mode 1 without blending takes the nearer sample.
SampleChoice makeSampleChoice(int32_t sampleMode, double time, bool blend,
                              const Alembic::Abc::TimeSamplingPtr& timeSampling, size_t count);

template <class TRAITS>
SampleChoice chooseSamples(const int32_t* sampleMode, double time, bool blend,
                           const Alembic::Abc::ITypedArrayProperty<TRAITS>& property) {
  return makeSampleChoice(sampleMode ? *sampleMode : 0, time, blend, property.getTimeSampling(),
                          property.getNumSamples());
}
SampleChoice chooseSamples(const int32_t* sampleMode, double time, bool blend,
                           const Alembic::AbcGeom::IPolyMeshSchema& schema);
SampleChoice chooseSamples(const int32_t* sampleMode, double time, bool blend,
                           const Alembic::AbcGeom::ISubDSchema& schema);

class VectorSampler {
 public:
  virtual ~VectorSampler() = default;
  virtual uint64_t size() const = 0;
  virtual Imath::V3f value(int32_t index) const = 0;
};

class Vector2Sampler {
 public:
  virtual ~Vector2Sampler() = default;
  virtual uint64_t size() const = 0;
  virtual Imath::V2f value(int32_t index) const = 0;
};

namespace sampler_detail {

template <Alembic::Util::PlainOldDataType POD>
struct Component;
template <> struct Component<Alembic::Util::kInt8POD> { using type = int8_t; };
template <> struct Component<Alembic::Util::kUint8POD> { using type = uint8_t; };
template <> struct Component<Alembic::Util::kInt16POD> { using type = int16_t; };
template <> struct Component<Alembic::Util::kUint16POD> { using type = uint16_t; };
template <> struct Component<Alembic::Util::kInt32POD> { using type = int32_t; };
template <> struct Component<Alembic::Util::kUint32POD> { using type = uint32_t; };
template <> struct Component<Alembic::Util::kInt64POD> { using type = int64_t; };
template <> struct Component<Alembic::Util::kUint64POD> { using type = uint64_t; };
template <> struct Component<Alembic::Util::kFloat16POD> { using type = half; };
template <> struct Component<Alembic::Util::kFloat32POD> { using type = float; };
template <> struct Component<Alembic::Util::kFloat64POD> { using type = double; };

// Component c of element i as a float: bytes and integers by their value,
// halves through the half-to-float conversion.
template <class TRAITS>
float component(const Alembic::Abc::TypedArraySample<TRAITS>& sample, size_t i, int c) {
  using Type = typename Component<TRAITS::pod_enum>::type;
  static_assert(sizeof(typename TRAITS::value_type) == sizeof(Type) * TRAITS::extent);
  const auto* values = reinterpret_cast<const Type*>(sample.get());
  return static_cast<float>(values[i * TRAITS::extent + static_cast<size_t>(c)]);
}

}  // namespace sampler_detail

// The sample state of every typed sampler.
template <class TRAITS>
struct AbcSampler {
  using Sample = std::shared_ptr<Alembic::Abc::TypedArraySample<TRAITS>>;
  ~AbcSampler() {
    sample1.reset();
    sample0.reset();
  }
  Sample sample0;
  Sample sample1;
  double blendFactor = 0.0;
  bool blend = false;

  uint64_t count() const { return sample0 ? sample0->getDimensions().numPoints() : 0; }
  // Component c of element i, blended when the state says so; 0 out of range.
  float at(int32_t i, int c) const {
    if (!sample0 || i < 0 || static_cast<uint64_t>(i) >= sample0->size()) return 0.0f;
    const float first = sampler_detail::component(*sample0, static_cast<size_t>(i), c);
    if (!blend) return first;
    const float a = static_cast<float>(blendFactor);
    return std::fma(a, sampler_detail::component(*sample1, static_cast<size_t>(i), c), (1.0f - a) * first);
  }
};

template <class TRAITS>
class AbcVectorSampler final : public VectorSampler, public AbcSampler<TRAITS> {
 public:
  uint64_t size() const override { return this->count(); }
  Imath::V3f value(int32_t i) const override { return {this->at(i, 0), this->at(i, 1), this->at(i, 2)}; }
};

template <class TRAITS>
class AbcVector2Sampler final : public Vector2Sampler, public AbcSampler<TRAITS> {
 public:
  uint64_t size() const override { return this->count(); }
  Imath::V2f value(int32_t i) const override { return {this->at(i, 0), this->at(i, 1)}; }
};

namespace sampler_detail {

template <class TRAITS, class SAMPLER>
void fill(SAMPLER& sampler, const int32_t* sampleMode, double time,
          const Alembic::Abc::ITypedArrayProperty<TRAITS>& property, int32_t blend) {
  if (!property.valid() || property.getNumSamples() == 0) return;
  const SampleChoice choice = chooseSamples(sampleMode, time, blend != 0, property);
  sampler.blendFactor = choice.alpha;
  sampler.sample0 = property.getValue(choice.first);
  if (sampler.sample0 && choice.blends(blend != 0)) {
    sampler.sample1 = property.getValue(choice.second);
    sampler.blend = sampler.sample1 && sampler.sample1->size() == sampler.sample0->size();
    if (!sampler.blend) sampler.sample1.reset();
  }
}

template <class TRAITS>
constexpr bool kTwoComponents = TRAITS::extent == 2;

}  // namespace sampler_detail

// A sampler of the property at `time` into `out` (replacing what it held);
// a property that is invalid or has no samples gives one without samples.
template <class TRAITS>
void createVectorSampler(const int32_t* sampleMode, double time,
                         const Alembic::Abc::ITypedArrayProperty<TRAITS>& property, int32_t blend,
                         CountedHandle<std::conditional_t<sampler_detail::kTwoComponents<TRAITS>, Vector2Sampler, VectorSampler>>& out) {
  if constexpr (sampler_detail::kTwoComponents<TRAITS>) {
    auto* sampler = new AbcVector2Sampler<TRAITS>;
    out.reset(sampler);
    sampler_detail::fill(*sampler, sampleMode, time, property, blend);
  } else {
    auto* sampler = new AbcVectorSampler<TRAITS>;
    out.reset(sampler);
    sampler_detail::fill(*sampler, sampleMode, time, property, blend);
  }
}

// The element type of a property or geometry parameter: a compound
// parameter's from its "podName" and "podExtent" metadata.
struct AbcParamType {
  Alembic::Util::PlainOldDataType pod = Alembic::Util::kUnknownPOD;
  int32_t extent = 0;
};
AbcParamType paramTypeOf(const Alembic::Abc::PropertyHeader& header);

// The "arrayExtent" metadata value: 1 to 4 as given, 0 for any other value,
// 1 when absent or empty.
int32_t arrayExtentOf(const Alembic::Abc::PropertyHeader& header);

// Opens the two-component geometry parameter `name` of `compound` at
// `time`: 1 with the sampler (and the index property, scope and array
// extent where asked for), 0 without touching any output when there is
// no such parameter of the trait's data type.
template <class TRAITS>
int32_t openGeomParamVector2Sampler(const int32_t* sampleMode, double time,
                                    const Alembic::Abc::ICompoundProperty& compound, const CharString& name,
                                    int32_t blend, CountedHandle<Vector2Sampler>& out,
                                    Alembic::Abc::IUInt32ArrayProperty* indexOut = nullptr,
                                    int32_t* scopeOut = nullptr, int32_t* extentOut = nullptr) {
  if (!compound.valid() || !name.ptr()) return 0;
  const Alembic::Abc::PropertyHeader* header = compound.getPropertyHeader(name.ptr());
  if (!header || !Alembic::AbcGeom::ITypedGeomParam<TRAITS>::matches(*header, Alembic::Abc::kNoMatching)) return 0;
  const Alembic::AbcGeom::ITypedGeomParam<TRAITS> param(compound, name.ptr());
  createVectorSampler<TRAITS>(sampleMode, time, param.getValueProperty(), blend, out);
  if (indexOut && param.isIndexed()) *indexOut = param.getIndexProperty();
  if (scopeOut) *scopeOut = param.getScope();
  if (extentOut) *extentOut = arrayExtentOf(*header);
  return 1;
}

// One value of a typed array (its first element) or scalar property at a
// time: 1 when a value was written. Blending applies to float and double.
template <class T>
int32_t readArrayPropertyValue(const int32_t* sampleMode, T& out, double time,
                               const Alembic::Abc::ICompoundProperty& parent,
                               const Alembic::Abc::PropertyHeader& header, int32_t blend);
template <class T>
int32_t readScalarPropertyValue(const int32_t* sampleMode, T& out, double time,
                                const Alembic::Abc::ICompoundProperty& parent,
                                const Alembic::Abc::PropertyHeader& header, int32_t blend);

}  // namespace KUtils
