#pragma once
// Headers of objects and properties, and the error record every reader
// object carries. This reader never throws: an object or property that
// cannot be read is invalid and its error log says why.
#include <memory>
#include <string>

#include "Alembic/Abc/Foundation.h"
#include "Alembic/Abc/TimeSampling.h"

namespace Alembic {
namespace AbcCoreOgawa {
struct ArchiveData;
struct ObjectData;
struct PropertyData;
}  // namespace AbcCoreOgawa

namespace AbcCoreAbstract {

class PropertyHeader {
 public:
  PropertyHeader() = default;
  PropertyHeader(std::string name, PropertyType type, MetaData metaData, DataType dataType = {},
                 TimeSamplingPtr timeSampling = {})
      : name_(std::move(name)),
        type_(type),
        metaData_(std::move(metaData)),
        dataType_(dataType),
        timeSampling_(std::move(timeSampling)) {}
  const std::string& getName() const { return name_; }
  PropertyType getPropertyType() const { return type_; }
  bool isScalar() const { return type_ == kScalarProperty; }
  bool isArray() const { return type_ == kArrayProperty; }
  bool isCompound() const { return type_ == kCompoundProperty; }
  bool isSimple() const { return !isCompound(); }
  const MetaData& getMetaData() const { return metaData_; }
  const DataType& getDataType() const { return dataType_; }
  TimeSamplingPtr getTimeSampling() const { return timeSampling_; }

 private:
  std::string name_;
  PropertyType type_ = kCompoundProperty;
  MetaData metaData_;
  DataType dataType_;
  TimeSamplingPtr timeSampling_;
};

class ObjectHeader {
 public:
  ObjectHeader() = default;
  ObjectHeader(std::string name, std::string fullName, MetaData metaData)
      : name_(std::move(name)), fullName_(std::move(fullName)), metaData_(std::move(metaData)) {}
  const std::string& getName() const { return name_; }
  const std::string& getFullName() const { return fullName_; }
  const MetaData& getMetaData() const { return metaData_; }

 private:
  std::string name_;
  std::string fullName_;
  MetaData metaData_;
};

}  // namespace AbcCoreAbstract

namespace Abc {

using namespace Alembic::AbcCoreAbstract;

enum SchemaInterpMatching { kStrictMatching, kNoMatching, kSchemaTitleMatching };

class ErrorHandler {
 public:
  enum Policy { kQuietNoopPolicy, kNoisyNoopPolicy, kThrowPolicy };
  Policy getPolicy() const { return policy_; }
  void setPolicy(Policy policy) { policy_ = policy; }
  const std::string& getErrorLog() const { return log_; }
  bool valid() const { return log_.empty(); }
  void operator()(const std::string& message) {
    if (!log_.empty()) log_ += '\n';
    log_ += message;
  }
  void clear() { log_.clear(); }

 private:
  Policy policy_ = kQuietNoopPolicy;
  std::string log_;
};

// What every reader object holds: the archive's data, kept alive by the
// object, and its error record.
class IBase {
 public:
  const ErrorHandler& getErrorHandler() const { return errors_; }
  ErrorHandler& getErrorHandler() { return errors_; }

 protected:
  IBase() = default;
  explicit IBase(std::shared_ptr<const AbcCoreOgawa::ArchiveData> archive) : archive_(std::move(archive)) {}
  std::shared_ptr<const AbcCoreOgawa::ArchiveData> archive_;
  ErrorHandler errors_;
};

}  // namespace Abc
}  // namespace Alembic
