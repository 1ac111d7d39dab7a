#pragma once
// Scalar and array properties, untyped: their samples as bytes, values or
// strings in the property's data type.
#include <memory>
#include <string>
#include <vector>

#include "Alembic/Abc/ICompoundProperty.h"
#include "Alembic/Abc/ISampleSelector.h"

namespace Alembic {
namespace Abc {

// One sample of an array property, in aligned storage of its own.
class ArraySample {
 public:
  ArraySample(DataType type, Dimensions dims, std::shared_ptr<const void> data)
      : type_(type), dims_(std::move(dims)), data_(std::move(data)) {}
  const void* getData() const { return data_.get(); }
  const DataType& getDataType() const { return type_; }
  const Dimensions& getDimensions() const { return dims_; }
  size_t size() const { return static_cast<size_t>(dims_.numPoints()); }
  bool valid() const { return data_ != nullptr || size() == 0; }

 private:
  DataType type_;
  Dimensions dims_;
  std::shared_ptr<const void> data_;
};
using ArraySamplePtr = std::shared_ptr<ArraySample>;

class ISimpleProperty : public IBase {
 public:
  bool valid() const { return archive_ && node_ && errors_.valid(); }
  explicit operator bool() const { return valid(); }
  const PropertyHeader& getHeader() const;
  const std::string& getName() const { return getHeader().getName(); }
  const MetaData& getMetaData() const { return getHeader().getMetaData(); }
  const DataType& getDataType() const { return getHeader().getDataType(); }
  size_t getNumSamples() const;
  bool isConstant() const;
  TimeSamplingPtr getTimeSampling() const;

 protected:
  ISimpleProperty() = default;
  ISimpleProperty(const ICompoundProperty& parent, const std::string& name, PropertyType type);
  // The stored sample bytes of a selected sample (after its key), or
  // null when the property has none.
  const AbcCoreOgawa::PropertyData* node_ = nullptr;
  size_t storedIndex(const ISampleSelector& selector) const;
  const uint8_t* bytesAt(uint64_t position) const;
};

class IScalarProperty : public ISimpleProperty {
 public:
  IScalarProperty() = default;
  IScalarProperty(const ICompoundProperty& parent, const std::string& name)
      : ISimpleProperty(parent, name, kScalarProperty) {}
  // Copies the extent values of a numeric sample into `out` (bools as
  // 0 or 1); false when there is no sample or the type is a string.
  bool get(void* out, const ISampleSelector& selector = ISampleSelector()) const;
  // The extent strings of a string sample (wide strings as UTF-32).
  std::vector<std::string> getStrings(const ISampleSelector& selector = ISampleSelector()) const;
  std::vector<std::wstring> getWideStrings(const ISampleSelector& selector = ISampleSelector()) const;
};

class IArrayProperty : public ISimpleProperty {
 public:
  IArrayProperty() = default;
  IArrayProperty(const ICompoundProperty& parent, const std::string& name)
      : ISimpleProperty(parent, name, kArrayProperty) {}
  bool isScalarLike() const;
  // A numeric sample in aligned storage; string samples hold std::string
  // (std::wstring) values. `sample` is reset when there is none.
  void get(ArraySamplePtr& sample, const ISampleSelector& selector = ISampleSelector()) const;
  // The dimensions alone, without copying the values.
  void getDimensions(Dimensions& dims, const ISampleSelector& selector = ISampleSelector()) const;
};

}  // namespace Abc
}  // namespace Alembic
