#pragma once
// An object of an archive: its header, properties and children. Instances
// read as the object they stand for, under their own name and path.
#include <string>

#include "Alembic/Abc/Base.h"

namespace Alembic {
namespace Abc {

class IArchive;
class ICompoundProperty;

class IObject : public IBase {
 public:
  IObject() = default;

  bool valid() const { return archive_ && node_ && errors_.valid(); }
  explicit operator bool() const { return valid(); }
  // The name and full path the object was reached by (an instance's own).
  const std::string& getName() const { return name_; }
  const std::string& getFullName() const { return fullName_; }
  // The header of the stored object (for an instance, its source's).
  const ObjectHeader& getHeader() const;
  const MetaData& getMetaData() const { return getHeader().getMetaData(); }
  size_t getNumChildren() const;
  // Invalid when out of range or missing.
  IObject getChild(size_t index) const;
  IObject getChild(const std::string& name) const;
  const ObjectHeader& getChildHeader(size_t index) const;
  IObject getParent() const;
  ICompoundProperty getProperties() const;
  IArchive getArchive() const;
  // The writer's digests of the object's properties and of its children.
  bool getPropertiesHash(Digest& digest) const;
  bool getChildrenHash(Digest& digest) const;
  bool isInstanceRoot() const { return instanceRoot_; }
  bool isInstanceDescendant() const { return instanceDescendant_; }
  std::string instanceSourcePath() const;

 private:
  friend class IArchive;
  IObject(std::shared_ptr<const AbcCoreOgawa::ArchiveData> archive, const AbcCoreOgawa::ObjectData* node,
          std::string name, std::string fullName, std::string parentPath, int depth);
  IObject childAt(const AbcCoreOgawa::ObjectData& child) const;

  const AbcCoreOgawa::ObjectData* node_ = nullptr;
  std::string name_;
  std::string fullName_;
  std::string parentPath_;
  int depth_ = 0;
  bool instanceRoot_ = false;
  bool instanceDescendant_ = false;
};

}  // namespace Abc
}  // namespace Alembic
