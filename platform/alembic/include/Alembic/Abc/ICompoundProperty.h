#pragma once
// A compound property: named sub-properties with their headers.
#include <string>

#include "Alembic/Abc/Base.h"

namespace Alembic {
namespace Abc {

class IObject;

class ICompoundProperty : public IBase {
 public:
  ICompoundProperty() = default;
  // The sub-compound `name` of `parent`; invalid when missing or not a
  // compound.
  ICompoundProperty(const ICompoundProperty& parent, const std::string& name);

  bool valid() const { return archive_ && node_ && errors_.valid(); }
  explicit operator bool() const { return valid(); }
  const std::string& getName() const;
  const PropertyHeader& getHeader() const;
  const MetaData& getMetaData() const { return getHeader().getMetaData(); }
  size_t getNumProperties() const;
  // The header at an index (an empty header when out of range), or of a
  // name (null when missing).
  const PropertyHeader& getPropertyHeader(size_t index) const;
  const PropertyHeader* getPropertyHeader(const std::string& name) const;

 private:
  friend class IObject;
  friend class ISimpleProperty;
  ICompoundProperty(std::shared_ptr<const AbcCoreOgawa::ArchiveData> archive, const AbcCoreOgawa::PropertyData* node)
      : IBase(std::move(archive)), node_(node) {}
  const AbcCoreOgawa::PropertyData* node_ = nullptr;
};

}  // namespace Abc
}  // namespace Alembic
