#pragma once
// The base of every extensible object: a list of extension interfaces, each
// found again by its numeric interface id. Ids are date-shaped numbers (year,
// month, day, serial). The order of the virtual operations is shared with
// plug-in libraries built separately, so it must not change.

#include <cstdint>

class PluginBase;

// An extension interface. It may be a sub-object of the object that lists it
// or a separate object; the holder's entry flags say who releases it.
class PluginInterface {
 public:
  virtual ~PluginInterface() = default;
  virtual uint64_t getInterfaceID() const = 0;
  // The object that holds this interface, or null.
  virtual PluginBase* getOwner() const = 0;
  virtual const char* getInterfaceName() const { return nullptr; }
  // Tells the owner that this interface goes away; an interface that owns
  // itself overrides this to delete itself.
  virtual void release();
};

class PluginBase {
 public:
  // Entry flag: the holder releases the interface when the holder is destroyed.
  static constexpr int32_t kReleaseWithHolder = 1;

  PluginBase() = default;
  PluginBase(const PluginBase&) = delete;
  PluginBase& operator=(const PluginBase&) = delete;
  // Releases the flagged interfaces, from the oldest entry to the newest.
  virtual ~PluginBase();

  // The most recently added interface with this id, or null.
  virtual PluginInterface* getInterface(uint64_t id) const;
  // Notice that one of this holder's interfaces is being released.
  virtual void releaseInterface(PluginInterface* iface);
  // Puts the interface in front of the list; always true.
  virtual bool addInterface(PluginInterface* iface, int32_t flags);
  // Unlinks the first entry holding the interface (which is not released);
  // false when there is none.
  virtual bool removeInterface(PluginInterface* iface);

 private:
  struct InterfaceEntry {
    PluginInterface* iface;
    int32_t flags;
    InterfaceEntry* next;
  };
  InterfaceEntry* interfaces_ = nullptr;
};
