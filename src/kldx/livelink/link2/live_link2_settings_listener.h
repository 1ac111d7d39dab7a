#pragma once
// Setting changes between the application and the host of the live link 2
// session, both ways: the host's property changes become calls of the
// application's remote-change callback, and while reporting is started the
// scene's lights, sub-states and node visibility go back to the host.
// Changes taken from the host are remembered so their local echo is not
// sent back.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "live_link2_roles.h"
#include "props/kldx_property.h"

namespace kldx {

// What the scene tells the listener about its lights.
class LightLookup {
 public:
  struct Light {
    int objectId;
    bool sun;
  };
  // None when the owner is not a light.
  virtual std::optional<Light> light(const PropertyOwner& owner) const = 0;
  // The sun's transform with its orientation taken from its sun settings.
  virtual bool sunTransform(const PropertyOwner& owner, float (&transform)[12]) const = 0;

 protected:
  ~LightLookup() = default;
};

// The face the scene and the application report through.
class ILiveLinkChangeListener {
 public:
  virtual void start(uint64_t flags) = 0;
  virtual uint64_t stop(bool clearObjects) = 0;
  // Forgets every watched object, its reporting switches left as they are.
  virtual void forgetObjects() = 0;
  virtual void nodeVisibilityChanged(const std::string& name, bool notLight, bool visible) = 0;
  virtual void subStateChanged(const std::string& name, int32_t categoryIndex) = 0;
  virtual void mapObject(int objectId, const std::string& peerName, PropertyOwner* owner) = 0;

 protected:
  ~ILiveLinkChangeListener() = default;
};

// Fills `target` with the property's name and value; false when the value's
// kind cannot travel in the message.
bool fillProperty(const std::string& name, const Property& property, Morvo::LiveLink::Proto::Property& target);

class SettingsChangeListener final : public ILiveLinkChangeListener,
                                     public RemoteSettingsHandling,
                                     public PropertyObserver {
 public:
  // Reporting switches.
  static constexpr uint64_t kSubStates = 4;
  static constexpr uint64_t kLights = 8;
  static constexpr uint64_t kNodeVisibility = 16;
  // Changes taken from the host whose echo is awaited; the oldest go first.
  static constexpr size_t kDefaultMaxEchoes = 1024;

  SettingsChangeListener(LiveLinkSending& sending, const LightLookup& lights,
                         size_t maxEchoes = kDefaultMaxEchoes);
  ~SettingsChangeListener();
  SettingsChangeListener(const SettingsChangeListener&) = delete;
  SettingsChangeListener& operator=(const SettingsChangeListener&) = delete;

  // ILiveLinkChangeListener and RemoteSettingsHandling
  void start(uint64_t flags) override;
  uint64_t stop(bool clearObjects) override;
  void forgetObjects() override;
  void nodeVisibilityChanged(const std::string& name, bool notLight, bool visible) override;
  void subStateChanged(const std::string& name, int32_t categoryIndex) override;
  void mapObject(int objectId, const std::string& peerName, PropertyOwner* owner) override;
  void onRemotePropertyChanged(const Morvo::LiveLink::Proto::MsgPellornPropertyChanged& change) override;
  void onChangeSceneProp(int32_t propId, const std::string& value) override;

  // PropertyObserver
  void onPropertyOwnerDestroyed(PropertyList& list) override;
  void onPropertyChanged(Property& property) override;

 private:
  struct Mapped {
    std::string peerName;
    PropertyOwner* owner = nullptr;
  };
  struct Echo {
    int event;
    std::string name;
  };

  // Removes one echo of `event` and `name`; false when there is none.
  bool takeEcho(int event, const std::string& name);
  void removeFromOwners();

  LiveLinkSending& m_sending;
  const LightLookup& m_lights;
  const size_t m_maxEchoes;
  mutable std::mutex m_lock;
  std::unordered_map<int, Mapped> m_objects;
  std::deque<Echo> m_echoes;
  uint64_t m_flags = 0;
};

}  // namespace kldx
