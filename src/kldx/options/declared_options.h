#pragma once
// An options object of a render core: the record of property pointers that
// a declared group fills (`Members`, generated from the group's table) and
// the owner of the properties.

#include <stdexcept>
#include <string>

#include "option_rules.h"
#include "kutils/containers/string_pool.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

template <class Members>
class DeclaredOptions : public Members {
 public:
  DeclaredOptions(const DeclaredOptions&) = delete;
  DeclaredOptions& operator=(const DeclaredOptions&) = delete;

  PropertyOwner& owner() { return owner_; }
  PropertyList& properties() { return owner_.properties(); }
  const PropertyList& properties() const { return owner_.properties(); }

  // Sets every option not kept on reset back to its default and clears its
  // modified bit; the change callbacks bring the available bits in line.
  void resetToDefaults() { option_rules::resetToDefaults(owner_.properties()); }

 protected:
  // Creates one property per option of `group` (available, holding its
  // default); throws std::logic_error when `manager` has not declared it.
  DeclaredOptions(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group) {
    owner_.setGroup(group);
    if (!manager.createProperties(group, owner_.properties(), static_cast<Members*>(this))) {
      const char* name = group.ptr();
      throw std::logic_error(std::string("options not declared: ") + (name != nullptr ? name : "(none)"));
    }
    this->propertyList = &owner_.properties();
  }
  ~DeclaredOptions() = default;

 private:
  PropertyOwner owner_;
};

}  // namespace kldx
