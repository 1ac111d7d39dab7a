// Sample choice and the typed value readers.
#include "alembic/abc_samplers.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace KUtils {
namespace {

using Alembic::Abc::ISampleSelector;

// Times this close to a sample take it alone.
constexpr double kOnSample = 1e-4;

// Turns a requested time into one or two sample selectors with a weight, and reads single typed
// values through them. The choice compares the time with the samples around it; the readers fetch
// the first selected sample and, for float and double with blending on, mix in the second.
// Separate helpers decode a parameter's element type and array extent from its header.
template <class T>
struct TraitsOf;
// The primary template has no definition, so a reader for a type not listed here does not compile.
template <> struct TraitsOf<int8_t> { using type = Alembic::Abc::Int8TPTraits; };
template <> struct TraitsOf<uint8_t> { using type = Alembic::Abc::Uint8TPTraits; };
template <> struct TraitsOf<int16_t> { using type = Alembic::Abc::Int16TPTraits; };
template <> struct TraitsOf<uint16_t> { using type = Alembic::Abc::Uint16TPTraits; };
template <> struct TraitsOf<int32_t> { using type = Alembic::Abc::Int32TPTraits; };
template <> struct TraitsOf<uint32_t> { using type = Alembic::Abc::Uint32TPTraits; };
template <> struct TraitsOf<int64_t> { using type = Alembic::Abc::Int64TPTraits; };
template <> struct TraitsOf<uint64_t> { using type = Alembic::Abc::Uint64TPTraits; };
template <> struct TraitsOf<float> { using type = Alembic::Abc::Float32TPTraits; };
template <> struct TraitsOf<double> { using type = Alembic::Abc::Float64TPTraits; };

// First 2, second 6 and alpha 0.25 give 0.75 * 2 + 0.25 * 6 = 3.
template <class T>
T blendValues(T first, T second, double alpha) {
  if constexpr (std::is_same_v<T, float>) {
    const float a = static_cast<float>(alpha);
    return (1.0f - a) * first + a * second;
  } else {
    return (1.0 - alpha) * first + alpha * second;
  }
}

}  // namespace

// Without blending alpha is a time offset and not a weight, so the flag has to be tested as well.
// Equal indices name one sample, which makes a second read pointless.
bool SampleChoice::blends(bool blendRequested) const {
  const double magnitude = std::fabs(alpha);
  return blendRequested && magnitude >= std::max(1e-6, 1e-6 * magnitude) &&
         first.getRequestedIndex() != second.getRequestedIndex();
}

// With samples at times 0 and 1 and a time of 0.25, blending selects both with alpha 0.25. Without
// blending, mode 1 takes the sample at 0 with alpha 0.25, and other modes take the one at 1 with
// alpha -0.75. A null time sampling leaves the default choice.
SampleChoice makeSampleChoice(int32_t sampleMode, double time, bool blend,
                              const Alembic::Abc::TimeSamplingPtr& timeSampling, size_t count) {
  SampleChoice choice;
  if (!timeSampling) return choice;
  const auto samples = static_cast<Alembic::Abc::index_t>(std::max<size_t>(count, 1));
  const auto [floorIndex, floorTime] = timeSampling->getFloorIndex(time, samples);
  const auto [ceilIndex, ceilTime] = timeSampling->getCeilIndex(time, samples);
  choice.first = ISampleSelector(floorIndex);
  choice.second = ISampleSelector(floorIndex);
  if (sampleMode == 1 && !blend && (floorIndex != ceilIndex || floorTime != ceilTime)) {
    // A tie goes to the earlier sample.
    const double chosen = std::fabs(time - floorTime) <= std::fabs(ceilTime - time) ? floorTime : ceilTime;
    choice.first = ISampleSelector(chosen, ISampleSelector::kNearIndex);
    choice.second = ISampleSelector(ceilIndex);
    choice.alpha = time - chosen;
  } else if (std::fabs(time - floorTime) < kOnSample) {
    choice.alpha = 0.0;
  } else if (floorIndex == ceilIndex) {
    // Reached for instance when the time lies past the last sample: at time 3 after a last sample
    // at 1, alpha is 2 without blending and 0 with it.
    choice.alpha = blend ? 0.0 : time - ceilTime;
  } else {
    choice.second = ISampleSelector(ceilIndex);
    const double u = (time - floorTime) / (ceilTime - floorTime);
    // Measured as a share of the interval, not in time units: between samples at 0 and 10, time
    // 9.9995 gives u = 0.99995 and takes the later sample alone.
    if (std::fabs(1.0 - u) < kOnSample) {
      choice.first = ISampleSelector(ceilIndex);
      choice.alpha = 0.0;
    } else if (blend) {
      choice.alpha = u;
    } else {
      choice.first = ISampleSelector(ceilIndex);
      choice.alpha = time - ceilTime;
    }
  }
  return choice;
}

// A null mode counts as mode 0.
SampleChoice chooseSamples(const int32_t* sampleMode, double time, bool blend,
                           const Alembic::AbcGeom::IPolyMeshSchema& schema) {
  return makeSampleChoice(sampleMode ? *sampleMode : 0, time, blend, schema.getTimeSampling(), schema.getNumSamples());
}

SampleChoice chooseSamples(const int32_t* sampleMode, double time, bool blend,
                           const Alembic::AbcGeom::ISubDSchema& schema) {
  return makeSampleChoice(sampleMode ? *sampleMode : 0, time, blend, schema.getTimeSampling(), schema.getNumSamples());
}

AbcParamType paramTypeOf(const Alembic::Abc::PropertyHeader& header) {
  if (!header.isCompound()) return {header.getDataType().getPod(), header.getDataType().getExtent()};
  AbcParamType type;
  // A name that matches no known type leaves the type at kUnknownPOD.
  const std::string name = header.getMetaData().get("podName");
  for (int pod = 0; pod < Alembic::Util::kNumPlainOldDataTypes; ++pod)
    if (name == Alembic::Util::PODName(static_cast<Alembic::Util::PlainOldDataType>(pod)))
      type.pod = static_cast<Alembic::Util::PlainOldDataType>(pod);
  const std::string extent = header.getMetaData().get("podExtent");
  char* end = nullptr;
  const long value = extent.empty() ? 0 : std::strtol(extent.c_str(), &end, 10);
  // The whole text must be a number from 1 to 255: `3` gives 3, while `3x` and `300` give 0. For
  // empty text `end` stays null, so it is tested before it is read.
  type.extent = end && *end == 0 && value >= 1 && value <= 255 ? static_cast<int32_t>(value) : 0;
  return type;
}

int32_t arrayExtentOf(const Alembic::Abc::PropertyHeader& header) {
  const std::string text = header.getMetaData().get("arrayExtent");
  if (text.empty()) return 1;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // `end` needs no null test because empty text has already returned. `2` gives 2; `5` and `2x`
  // give 0.
  return *end == 0 && value >= 1 && value <= 4 ? static_cast<int32_t>(value) : 0;
}

template <class T>
int32_t readArrayPropertyValue(const int32_t* sampleMode, T& out, double time,
                               const Alembic::Abc::ICompoundProperty& parent,
                               const Alembic::Abc::PropertyHeader& header, int32_t blend) {
  const Alembic::Abc::ITypedArrayProperty<typename TraitsOf<T>::type> property(parent, header.getName());
  if (!property.valid() || property.getNumSamples() == 0) return 0;
  const SampleChoice choice = chooseSamples(sampleMode, time, blend != 0, property);
  const auto first = property.getValue(choice.first);
  if (!first || first->size() == 0) return 0;
  // Integers keep this value even with blending on; the first sample is then the earlier one,
  // unless the time is almost on the later one.
  out = (*first)[0];
  if constexpr (std::is_floating_point_v<T>) {
    if (choice.blends(blend != 0)) {
      const auto second = property.getValue(choice.second);
      // A missing or empty second sample leaves the first value in place.
      if (second && second->size() > 0) out = blendValues<T>((*first)[0], (*second)[0], choice.alpha);
    }
  }
  return 1;
}

template <class T>
int32_t readScalarPropertyValue(const int32_t* sampleMode, T& out, double time,
                                const Alembic::Abc::ICompoundProperty& parent,
                                const Alembic::Abc::PropertyHeader& header, int32_t blend) {
  const Alembic::Abc::ITypedScalarProperty<typename TraitsOf<T>::type> property(parent, header.getName());
  if (!property.valid() || property.getNumSamples() == 0) return 0;
  const SampleChoice choice = makeSampleChoice(sampleMode ? *sampleMode : 0, time, blend != 0,
                                               property.getTimeSampling(), property.getNumSamples());
  out = property.getValue(choice.first);
  if constexpr (std::is_floating_point_v<T>) {
    // `out` already holds the first sample's value here and serves as the first operand of the
    // mix.
    if (choice.blends(blend != 0)) out = blendValues<T>(out, property.getValue(choice.second), choice.alpha);
  }
  return 1;
}

// The reader templates are defined in this source file, so other files can link only to the types
// instantiated here. A further type needs a line below and a TraitsOf entry.
#define PELLORN_ALEMBIC_READERS(T)                                                                        \
  template int32_t readArrayPropertyValue<T>(const int32_t*, T&, double, const Alembic::Abc::ICompoundProperty&, \
                                             const Alembic::Abc::PropertyHeader&, int32_t);              \
  template int32_t readScalarPropertyValue<T>(const int32_t*, T&, double, const Alembic::Abc::ICompoundProperty&, \
                                              const Alembic::Abc::PropertyHeader&, int32_t);
PELLORN_ALEMBIC_READERS(int8_t)
PELLORN_ALEMBIC_READERS(uint8_t)
PELLORN_ALEMBIC_READERS(int16_t)
PELLORN_ALEMBIC_READERS(uint16_t)
PELLORN_ALEMBIC_READERS(int32_t)
PELLORN_ALEMBIC_READERS(uint32_t)
PELLORN_ALEMBIC_READERS(int64_t)
PELLORN_ALEMBIC_READERS(uint64_t)
PELLORN_ALEMBIC_READERS(float)
PELLORN_ALEMBIC_READERS(double)
#undef PELLORN_ALEMBIC_READERS

}  // namespace KUtils
