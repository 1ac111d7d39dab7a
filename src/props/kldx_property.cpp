/*
 * Holds the values of an owner's properties and reports their changes to the owner's observers. A
 * widget's value is clamped, converted by the description and then handed to the description's
 * setter or to setValue, which stores it between two notifications. Lists are matched by the
 * addresses of their descriptions, not by key text, when they are copied or compared. The
 * notifications go through the owner's observer table, whose emptied slots are squeezed out
 * between walks.
 */
#include "props/kldx_property.h"

#include <cstring>
#include <memory>
#include <utility>

#include "kutils/storage/ptr_table.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

// Integers clamp as `M when v > M, else v when v > m, else m`; booleans do
// the same on their bytes.
template <class T>
T clampIntegral(T v, T m, T M) {
  if (v > M) return M;
  if (v > m) return v;
  return m;
}

// max(v, m) then min(that, M); a NaN takes the minimum.
template <class T>
T clampFloating(T v, T m, T M) {
  // The comparison is false for a NaN, which is what selects m; with the operands swapped the NaN
  // would pass through and the next line would turn it into M.
  const T low = v > m ? v : m;
  return low < M ? low : M;
}

// The value clamped to the hard range. Only numbers are clamped, and only
// against a range of their own type: another range (a boolean description
// has none) leaves the value as it is.
Variant clampToRange(const Variant& v, const VariantPair& range) {
  if (range.first.type() != v.type() || range.second.type() != v.type()) return v;
  const Variant& m = range.first;
  const Variant& M = range.second;
  switch (v.type()) {
    case Variant::Type::Bool: {
      const auto byte = [](bool b) { return static_cast<unsigned char>(b); };
      // With false as 0 and true as 1, a range of true to true forces true: 0 is neither above M
      // nor above m, so m is returned.
      return Variant(clampIntegral(byte(v.asBool()), byte(m.asBool()), byte(M.asBool())) != 0);
    }
    case Variant::Type::Int: return Variant(clampIntegral(v.asInt(), m.asInt(), M.asInt()));
    case Variant::Type::Float: {
      Variant r;
      r.setFloat(clampFloating(v.asFloat(), m.asFloat(), M.asFloat()));
      return r;
    }
    case Variant::Type::Double: {
      Variant r;
      r.resetType(Variant::Type::Double);
      r.asDouble() = clampFloating(v.asDouble(), m.asDouble(), M.asDouble());
      return r;
    }
    default: return v;
  }
}

}  // namespace

// Only the address of the description is kept, so it must outlive the property. Nobody is notified
// of the initial value.
Property::Property(const PropertyDesc& desc, PropertyOwner* owner)
    : desc_(&desc), owner_(owner), defaultValue_(desc.defaultValue), value_(desc.defaultValue) {}

// During onPropertyChanging value() still returns the old value. Equal values are not filtered
// out, so an observer that sets the same property again needs its own condition to stop the
// recursion. The description's onChanged runs even without an owner.
void Property::setValue(const Variant& v) {
  if (owner_ != nullptr) owner_->notify(&PropertyObserver::onPropertyChanging, *this);
  value_ = v;
  if (owner_ != nullptr) owner_->notify(&PropertyObserver::onPropertyChanged, *this);
  if (desc_->onChanged) desc_->onChanged(*this);
}

void Property::setFlags(uint32_t flags) {
  if (flags == flags_) return;
  // Going from Active (1) to Active and Modified (3) reports 2; the new word is already stored
  // when the observers hear of it.
  const uint32_t changed = flags_ ^ flags;
  flags_ = flags;
  if (owner_ != nullptr) owner_->notify(&PropertyObserver::onPropertyFlagsChanged, *this, changed);
}

void Property::setDisplayMode(int32_t mode) {
  if (mode == displayMode_) return;
  displayMode_ = mode;
  if (owner_ != nullptr) owner_->notify(&PropertyObserver::onPropertyDisplayModeChanged, *this);
}

Variant storedValueFromUI(const PropertyDesc& desc, const Variant& v) {
  // Clamping comes before fromUI, so the hard range is in the widget's units, not in those of the
  // stored value.
  Variant stored = clampToRange(v, desc.hardRange);
  if (desc.fromUI) stored = desc.fromUI(stored);
  return stored;
}

void Property::setValueFromUI(const Variant& v) {
  const Variant stored = storedValueFromUI(*desc_, v);
  // A setter replaces setValue entirely: observers hear of the change only if the setter itself
  // stores through setValue.
  if (desc_->setter) {
    desc_->setter(*this, stored);
  } else {
    setValue(stored);
  }
}

void setPropertyBool(Property* const* slot, bool value) { (*slot)->setValue(Variant(value)); }

void setPropertyInt(Property* const* slot, int32_t value) { (*slot)->setValue(Variant(value)); }

void setFloatValue(Property* property, float value) {
  Variant v;
  v.setFloat(value);
  property->setValue(v);
}

void setPropertyString(Property* const* slot, const KUtils::CharString& value) {
  (*slot)->setValue(Variant(value));
}

int PropertyList::indexOf(const char* key) const {
  for (int i = 0; i < properties_.count(); ++i) {
    const char* own = properties_[i]->desc().key.ptr();
    // The pointer test also lets a null key match a description whose key is null; strcmp is
    // reached only with two non-null texts.
    if (own == key || (own != nullptr && key != nullptr && std::strcmp(own, key) == 0)) return i;
  }
  return -1;
}

void PropertyList::clearModifiedFlags() {
  for (int i = 0; i < properties_.count(); ++i) {
    Property* p = properties_[i];
    p->setFlags(p->flags() & ~Property::Modified);
  }
}

bool PropertyList::copyValuesFrom(const PropertyList& other) {
  if (count() != other.count()) return false;
  for (int i = 0; i < count(); ++i) {
    // All descriptions are checked before the first write, so a mismatch at the last index still
    // leaves the list untouched.
    if (properties_[i]->desc_ != other.properties_[i]->desc_) return false;
  }
  for (int i = 0; i < count(); ++i) {
    Property* to = properties_[i];
    const Property* from = other.properties_[i];
    if ((to->desc().flags & PropertyDesc::ReadOnly) != 0) continue;
    // These three fields are written without notification, and before setValue, so observers told
    // of the value already see the copied flags, display mode and default.
    to->flags_ = from->flags_;
    to->displayMode_ = from->displayMode_;
    to->defaultValue_ = from->defaultValue_;
    to->setValue(from->value_);
  }
  return true;
}

// Flags, display modes and defaults are not compared, so lists that are equal here can still
// differ in needsSaving.
bool PropertyList::valuesEqual(const PropertyList& other) const {
  if (count() != other.count()) return false;
  for (int i = 0; i < count(); ++i) {
    const Property* a = properties_[i];
    const Property* b = other.properties_[i];
    if (a->desc_ != b->desc_ || !(a->value_ == b->value_)) return false;
  }
  return true;
}

bool PropertyList::needsSaving() const {
  for (int i = 0; i < count(); ++i) {
    const Property* p = properties_[i];
    if (p == nullptr) continue;
    const uint32_t descFlags = p->desc().flags;
    if ((descFlags & (PropertyDesc::ReadOnly | PropertyDesc::Transient)) != 0) continue;
    if ((p->flags() & Property::Modified) != 0 || (descFlags & PropertyDesc::AlwaysSave) != 0) {
      return true;
    }
  }
  return false;
}

void PropertyList::clear() {
  // The list owns its properties, so pointers obtained from find or at dangle after this.
  for (int i = 0; i < properties_.count(); ++i) delete properties_[i];
  properties_.freeMem();
}

void PropertyObserver::onPropertyOwnerDestroyed(PropertyList&) {}
void PropertyObserver::onPropertyChanging(Property&) {}
void PropertyObserver::onPropertyChanged(Property&) {}
void PropertyObserver::onPropertyFlagsChanged(Property&, uint32_t) {}
void PropertyObserver::onPropertyDisplayModeChanged(Property&) {}
void PropertyObserver::onPropertiesLoaded(PropertyOwner&, PropertyList&) {}

PropertyOwner::~PropertyOwner() {
  if (properties_.owner_ != nullptr) {
    // Observers are told while the properties still exist, so they can still read the list they
    // are passed.
    notifyListDestroyed();
    properties_.owner_ = nullptr;
  }
  if (properties_.manager_ != nullptr) {
    properties_.clear();
    properties_.manager_ = nullptr;
  }
}

void PropertyOwner::addObserver(PropertyObserver* observer) {
  KUtils::PtrTable::addUnique(observers_, observer);
}

void PropertyOwner::removeObserver(PropertyObserver* observer) {
  KUtils::PtrTable::removeFirst(observers_, observer);
}

// Keeps the order of the remaining observers: A, null, B becomes A, B. Since this shifts indices,
// it must not be called from an observer's callback; notify calls it only when no other walk is
// under way.
void PropertyOwner::compactObservers() {
  int live = 0;
  for (int i = 0; i < observers_.count(); ++i) {
    if (observers_[i] != nullptr) ++live;
  }
  if (live == observers_.count()) return;
  KUtils::Table<PropertyObserver*, 100> compacted;
  compacted.setCount(live);
  int next = 0;
  for (int i = 0; i < observers_.count(); ++i) {
    if (observers_[i] != nullptr) compacted[next++] = observers_[i];
  }
  observers_ = std::move(compacted);
}

void PropertyOwner::notifyListDestroyed() {
  notify(&PropertyObserver::onPropertyOwnerDestroyed, properties_);
}

}  // namespace kldx
