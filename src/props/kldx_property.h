#pragma once
// Declared properties of renderer objects. An object derives from
// PropertyOwner, which holds its PropertyList (built from one description
// group of the registry) and the observers told of every change.

#include <cstdint>

#include <rapidjson/fwd.h>

#include "kutils/strings/charstring.h"
#include "kutils/containers/string_pool.h"
#include "kutils/storage/table.h"
#include "props/kldx_variant.h"

namespace kldx {

struct PropertyDesc;
class PropertyDescriptionsManager;
class PropertyList;
class PropertyOwner;

class Property {
 public:
  // Flag bits.
  static constexpr uint32_t Active = 1;    // applies in the owner's current configuration
  static constexpr uint32_t Modified = 2;  // set by the user or by a loaded file

  // A new property is Active, in display mode 0, and holds the description's
  // default as both its default and its value.
  Property(const PropertyDesc& desc, PropertyOwner* owner);
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  const PropertyDesc& desc() const { return *desc_; }
  PropertyOwner* owner() const { return owner_; }
  uint32_t flags() const { return flags_; }
  int32_t displayMode() const { return displayMode_; }
  const Variant& defaultValue() const { return defaultValue_; }
  const Variant& value() const { return value_; }

  // Stores `v` even when it equals the current value: the owner's observers
  // hear onPropertyChanging before and onPropertyChanged after, then the
  // description's onChanged runs.
  void setValue(const Variant& v);

  // Replaces the flag word; the observers hear the changed bits. An unchanged
  // word does nothing.
  void setFlags(uint32_t flags);

  // Selects the texts of display mode `mode` (0: the description's own) and
  // tells the observers when it changed.
  void setDisplayMode(int32_t mode);

  // The entry for values coming from a widget: clamps numbers to the
  // description's hard range, converts with its fromUI and stores through its
  // setter or setValue.
  void setValueFromUI(const Variant& v);

 private:
  friend class PropertyList;

  const PropertyDesc* desc_;
  PropertyOwner* owner_;
  uint32_t flags_ = Active;
  int32_t displayMode_ = 0;
  Variant defaultValue_;
  Variant value_;
};

// A value from a widget as `desc`'s property stores it: numbers clamped to
// the hard range, then converted by its fromUI.
Variant storedValueFromUI(const PropertyDesc& desc, const Variant& v);

// Store a value through the property pointer held in an object's access
// record.
void setPropertyBool(Property* const* slot, bool value);
void setPropertyInt(Property* const* slot, int32_t value);
void setPropertyString(Property* const* slot, const KUtils::CharString& value);
// Stores a float value in `property`.
void setFloatValue(Property* property, float value);

class PropertyList {
 public:
  // Lets a loader skip JSON members.
  class LoadFilter {
   public:
    virtual bool accept(const Property& property, const char* descKey, const char* memberName) = 0;

   protected:
    ~LoadFilter() = default;
  };

  explicit PropertyList(PropertyOwner* owner = nullptr) : owner_(owner) {}
  PropertyList(const PropertyList&) = delete;
  PropertyList& operator=(const PropertyList&) = delete;
  ~PropertyList() { clear(); }

  PropertyDescriptionsManager* manager() const { return manager_; }
  PropertyOwner* owner() const { return owner_; }
  int count() const { return properties_.count(); }
  Property* at(int index) { return properties_[index]; }
  const Property* at(int index) const { return properties_[index]; }

  // The first property whose description's key is `key` (the same pointer or
  // the same text), or null.
  Property* find(const char* key) {
    const int i = indexOf(key);
    return i < 0 ? nullptr : properties_[i];
  }
  const Property* find(const char* key) const {
    const int i = indexOf(key);
    return i < 0 ? nullptr : properties_[i];
  }

  // Clears Modified on every property, notifying those that had it.
  void clearModifiedFlags();

  // Copies flags, display modes, defaults and values (through setValue) of
  // every property that is not ReadOnly. False, and nothing copied, unless
  // both lists were made from the same descriptions in the same order.
  bool copyValuesFrom(const PropertyList& other);

  // True when both lists were made from the same descriptions and every
  // value compares equal.
  bool valuesEqual(const PropertyList& other) const;

  // True when a property that is neither ReadOnly nor Transient is Modified
  // or always saved.
  bool needsSaving() const;

  // Sets the properties from the members of a JSON object, marks them
  // Modified, then tells the owner's observers the list was loaded. A JSON
  // value that is not an object changes nothing.
  void loadFromJSON(const rapidjson::Value& json, LoadFilter* filter);

  // Destroys every property.
  void clear();

 private:
  friend class PropertyDescriptionsManager;
  friend class PropertyOwner;

  // Index of the property `find` returns, -1 when none matches.
  int indexOf(const char* key) const;

  PropertyDescriptionsManager* manager_ = nullptr;
  PropertyOwner* owner_;
  KUtils::Table<Property*, -1> properties_;
};

// Told of the changes of a property owner. Every operation does nothing
// unless overridden. An observer removes itself from the owners it watches
// before it is destroyed.
class PropertyObserver {
 public:
  virtual void onPropertyOwnerDestroyed(PropertyList& list);
  virtual void onPropertyChanging(Property& property);
  virtual void onPropertyChanged(Property& property);
  virtual void onPropertyFlagsChanged(Property& property, uint32_t changedBits);
  virtual void onPropertyDisplayModeChanged(Property& property);
  virtual void onPropertiesLoaded(PropertyOwner& owner, PropertyList& list);

 protected:
  ~PropertyObserver() = default;
};

class PropertyOwner {
 public:
  PropertyOwner() : properties_(this) {}
  PropertyOwner(const PropertyOwner&) = delete;
  PropertyOwner& operator=(const PropertyOwner&) = delete;
  // Tells the observers the owner goes away, then destroys the properties.
  ~PropertyOwner();

  PropertyList& properties() { return properties_; }
  const PropertyList& properties() const { return properties_; }
  const KUtils::PooledStringRef& group() const { return group_; }
  void setGroup(const KUtils::PooledStringRef& group) { group_ = group; }

  // Appends an observer unless it is null or already present.
  void addObserver(PropertyObserver* observer);
  // Empties the observer's slot; the table never shifts during a walk.
  void removeObserver(PropertyObserver* observer);

  // Drops the slots emptied by removals.
  void compactObservers();

  // Tells every observer that the owner is being destroyed.
  void notifyListDestroyed();

  // Calls `op` with `args` on every observer, in order. Observers removed
  // during the walk are skipped; those added during it are called too.
  template <class... Params, class... Args>
  void notify(void (PropertyObserver::*op)(Params...), Args&&... args) {
    // Slots emptied meanwhile are dropped only by an outermost walk: moving
    // entries under a walk in progress would make it miss an observer.
    if (notifyDepth_ == 0) compactObservers();
    struct Depth {
      int& depth;
      explicit Depth(int& d) : depth(d) { ++depth; }
      ~Depth() { --depth; }
      Depth(const Depth&) = delete;
      Depth& operator=(const Depth&) = delete;
    } walking(notifyDepth_);
    for (int i = 0; i < observers_.count(); ++i) {
      if (PropertyObserver* observer = observers_[i]) (observer->*op)(args...);
    }
  }

 private:
  KUtils::Table<PropertyObserver*, 100> observers_;
  // How many notify walks are under way (nested through observers).
  int notifyDepth_ = 0;
  PropertyList properties_;
  KUtils::PooledStringRef group_;
};

}  // namespace kldx
