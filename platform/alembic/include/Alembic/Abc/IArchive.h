#pragma once
// An opened archive: its time samplings, metadata and top object.
#include <string>

#include "Alembic/Abc/Base.h"

namespace Alembic {
namespace Abc {

class IObject;

class IArchive : public IBase {
 public:
  IArchive() = default;
  // An invalid archive whose error log holds `error`.
  static IArchive invalid(std::string name, const std::string& error);
  explicit IArchive(std::shared_ptr<const AbcCoreOgawa::ArchiveData> archive);

  bool valid() const { return archive_ && errors_.valid(); }
  explicit operator bool() const { return valid(); }
  std::string getName() const;
  IObject getTop() const;
  uint32_t getNumTimeSamplings() const;
  // Null for an index out of range.
  TimeSamplingPtr getTimeSampling(uint32_t index) const;
  // The largest sample count of the properties over a sampling, -1 when
  // the index is out of range.
  index_t getMaxNumSamplesForTimeSamplingIndex(uint32_t index) const;
  int32_t getArchiveVersion() const;
  const MetaData& getArchiveMetaData() const;
  // The archive's data shared by every object read from it (null when
  // invalid); equal pointers mean the same opened archive.
  std::shared_ptr<const AbcCoreOgawa::ArchiveData> getPtr() const { return archive_; }

 private:
  std::string name_;
};

}  // namespace Abc
}  // namespace Alembic
