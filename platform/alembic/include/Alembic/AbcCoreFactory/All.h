#pragma once
// Opens archive files, telling the container kind they are in.
#include <string>
#include <vector>

#include "Alembic/Abc/IArchive.h"

namespace Alembic {
namespace AbcCoreFactory {

class IFactory {
 public:
  enum CoreType { kHDF5 = 0, kOgawa = 1, kLayer = 2, kUnknown = 3 };

  void setPolicy(Abc::ErrorHandler::Policy policy) { policy_ = policy; }
  Abc::ErrorHandler::Policy getPolicy() const { return policy_; }

  // The archive of one file. The core type is that of the file's
  // signature (kHDF5 for the older container, which this reader refuses),
  // kUnknown when the file cannot be read or has neither; a file that
  // cannot be read whole gives an invalid archive whose error log says why.
  Abc::IArchive getArchive(const std::string& fileName) const;
  Abc::IArchive getArchive(const std::string& fileName, CoreType& coreType) const;
  // Several files read as one archive, later files over earlier ones
  // (kLayer when more than one file is given).
  Abc::IArchive getArchive(const std::vector<std::string>& fileNames, CoreType& coreType) const;

 private:
  Abc::ErrorHandler::Policy policy_ = Abc::ErrorHandler::kQuietNoopPolicy;
};

}  // namespace AbcCoreFactory
}  // namespace Alembic
