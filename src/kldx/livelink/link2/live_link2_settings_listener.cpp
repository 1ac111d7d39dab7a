/*
 * Carries setting changes both ways between the host's property messages and local Variant values.
 * A host change is decoded by valueOf, noted in m_echoes and then raised through m_sending; the
 * handlers for property and sub-state changes ask takeEcho before they send, so that change does
 * not travel back. Light changes are reported under the peer name that mapObject stored. m_lock
 * guards the flags, the object map and the echoes, and is released before a message is sent or a
 * callback raised. Map the lights before start, because start registers with the owners known at
 * that moment.
 */
#include "live_link2_settings_listener.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "kldx/render_log.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace LL = Morvo::LiveLink;
using Type = Variant::Type;

namespace {

// Events of the remote-change callback raised here.
constexpr int kSceneProperty = 4;

// Sun settings the host knows only through the sun's transform.
constexpr std::array<std::string_view, 8> kSunPlacement{
    "azimuth", "altitude", "north_offset", "date", "geo_coordinates", "time", "time_zone", "daylight_saving_time"};

// Numbers that are not finite are no setting's value.
std::optional<Variant> valueOf(const LL::Proto::Property& property) {
  Variant value;
  const auto& v = property.vector_value();
  // The numbers are the ones fillProperty writes: 0 int, 1 bool, 2 double, 3 float, 4 string, 6
  // colour. Type 5, a vector there, has no case here and ends as nullopt, so the caller ignores
  // the change.
  switch (property.type()) {
    case 0:
      return Variant(static_cast<int32_t>(property.int_value()));
    case 1:
      return Variant(property.bool_value());
    case 2:
      if (!std::isfinite(property.double_value())) return std::nullopt;
      value.resetType(Type::Double);
      value.asDouble() = property.double_value();
      return value;
    case 3:
      if (!std::isfinite(property.float_value())) return std::nullopt;
      value.setFloat(property.float_value());
      return value;
    case 4:
      return Variant(KUtils::CharString(property.value_string().c_str()));
    case 6:
      if (!std::isfinite(v.x()) || !std::isfinite(v.y()) || !std::isfinite(v.z())) return std::nullopt;
      value.resetType(Type::Color);
      value.asColor() = KUtils::Color{property.vector_value().x(), property.vector_value().y(),
                                      property.vector_value().z()};
      return value;
    default:
      return std::nullopt;
  }
}

void setVector(LL::Proto::Vector& target, float x, float y, float z) {
  target.set_x(x);
  target.set_y(y);
  target.set_z(z);
}

}  // namespace

// The type number tells the receiver which value field to read, so both are set together. On false
// only the name has been filled in, and the caller must drop the message.
bool fillProperty(const std::string& name, const Property& property, LL::Proto::Property& target) {
  target.set_prop_name(name);
  const Variant& value = property.value();
  switch (value.type()) {
    case Type::Bool:
      target.set_type(1);
      target.set_bool_value(value.asBool());
      return true;
    case Type::Int:
      target.set_type(0);
      target.set_int_value(value.asInt());
      return true;
    case Type::Float:
      target.set_type(3);
      target.set_float_value(value.asFloat());
      return true;
    case Type::Double:
      target.set_type(2);
      target.set_double_value(value.asDouble());
      return true;
    case Type::Color: {
      const KUtils::Color& c = value.asColor();
      target.set_type(6);
      setVector(*target.mutable_vector_value(), c.r, c.g, c.b);
      return true;
    }
    case Type::Vector: {
      const KUtils::Vector& v = value.asVector();
      target.set_type(5);
      setVector(*target.mutable_vector_value(), v.x, v.y, v.z);
      return true;
    }
    case Type::String:
      target.set_type(4);
      // A string without a buffer gives a null pointer; it travels as an empty string.
      target.set_value_string(value.asString().ptr() ? value.asString().ptr() : "");
      return true;
    default:
      return false;
  }
}

// At least one echo is kept: with a limit of 0 the size test in onRemotePropertyChanged would hold
// for an empty queue, and pop_front on an empty deque is undefined.
SettingsChangeListener::SettingsChangeListener(LiveLinkSending& sending, const LightLookup& lights,
                                               size_t maxEchoes)
    : m_sending(sending), m_lights(lights), m_maxEchoes(std::max<size_t>(maxEchoes, 1)) {}

SettingsChangeListener::~SettingsChangeListener() {
  std::lock_guard lock(m_lock);
  removeFromOwners();
}

// Call with m_lock held; the mutex is not recursive, so this method cannot take it itself. Owners
// already destroyed are null here.
void SettingsChangeListener::removeFromOwners() {
  for (auto& [id, mapped] : m_objects)
    if (mapped.owner) mapped.owner->removeObserver(this);
}

void SettingsChangeListener::start(uint64_t flags) {
  std::lock_guard lock(m_lock);
  // The flags replace the earlier ones and are not merged: start(4) after start(8) reports
  // sub-states and no longer sets kLights.
  m_flags = flags;
  if (!(flags & kLights)) return;
  for (auto& [id, mapped] : m_objects)
    if (mapped.owner) mapped.owner->addObserver(this);  // a second add is ignored
}

uint64_t SettingsChangeListener::stop(bool clearObjects) {
  std::lock_guard lock(m_lock);
  // Unregister before the map is cleared, since the map holds the only owner pointers this class
  // has.
  removeFromOwners();
  if (clearObjects) m_objects.clear();
  // The old flags go back to the caller, who can pass them to start later to resume. Pending
  // echoes stay queued.
  return std::exchange(m_flags, 0);
}

void SettingsChangeListener::forgetObjects() {
  std::lock_guard lock(m_lock);
  removeFromOwners();
  m_objects.clear();
}

void SettingsChangeListener::mapObject(int objectId, const std::string& peerName, PropertyOwner* owner) {
  std::lock_guard lock(m_lock);
  Mapped& mapped = m_objects[objectId];
  mapped.peerName = peerName;
  mapped.owner = owner;
}

void SettingsChangeListener::onPropertyOwnerDestroyed(PropertyList& list) {
  // The owner goes away: forget it, or stop would reach into freed memory.
  std::lock_guard lock(m_lock);
  // The loop runs to the end because several object ids may share one owner. The entries keep
  // their peer names.
  for (auto& [id, mapped] : m_objects)
    if (mapped.owner == list.owner()) mapped.owner = nullptr;
}

void SettingsChangeListener::nodeVisibilityChanged(const std::string& name, bool notLight, bool visible) {
  {
    std::lock_guard lock(m_lock);
    if (!(m_flags & kNodeVisibility)) return;
  }
  auto message = LL::UserNodeChanged::make();
  // Example: hiding a light sends change kind 2 with state 2; showing another kind of node sends 1
  // with state 0.
  message->payload.set_object_name(name);
  message->payload.set_change_kind(visible ? 1 : 2);
  message->payload.set_state(notLight ? 0 : 2);
  m_sending.sendLiveLinkMessage(std::move(message));
}

void SettingsChangeListener::subStateChanged(const std::string& name, int32_t categoryIndex) {
  {
    std::lock_guard lock(m_lock);
    if (!(m_flags & kSubStates)) return;
  }
  // Event 1 belongs to scope 0, the scope sent below. takeEcho locks m_lock itself, so the block
  // above has to release it beforehand.
  if (takeEcho(1, name)) return;
  auto message = LL::PellornPropertyChanged::make();
  message->payload.set_scope(0);
  LL::Proto::Property& property = *message->payload.mutable_property();
  property.set_prop_name(name);
  property.set_type(0);
  property.set_int_value(categoryIndex);
  m_sending.sendLiveLinkMessage(std::move(message));
}

bool SettingsChangeListener::takeEcho(int event, const std::string& name) {
  std::lock_guard lock(m_lock);
  // The oldest match goes, one for each call: two host changes of the same name absorb two local
  // notifications, and a third is sent.
  const auto found = std::find_if(m_echoes.begin(), m_echoes.end(),
                                  [&](const Echo& echo) { return echo.event == event && echo.name == name; });
  if (found == m_echoes.end()) return false;
  m_echoes.erase(found);
  return true;
}

void SettingsChangeListener::onRemotePropertyChanged(const LL::Proto::MsgPellornPropertyChanged& change) {
  const int32_t scope = change.scope();
  // Scopes 0 to 2 become events 1 to 3; event 4 is kept for scene properties. Without a callback
  // nothing would be applied here, and a recorded echo would later swallow a genuine local change.
  if (scope < 0 || scope > 2 || !m_sending.hasRemoteChangeCallback()) return;
  const int event = scope + 1;
  const std::optional<Variant> value = valueOf(change.property());
  if (!value) return;
  const std::string& name = change.property().prop_name();
  {
    // The echo is recorded before the raise, because the callback may change the property at once
    // and come back through takeEcho. For the same reason the lock must be free by then, or that
    // call would deadlock.
    std::lock_guard lock(m_lock);
    if (m_echoes.size() >= m_maxEchoes) m_echoes.pop_front();
    m_echoes.push_back({event, name});
  }
  m_sending.raiseRemoteChange(event, name.c_str(), *value);
}

void SettingsChangeListener::onChangeSceneProp(int32_t propId, const std::string& text) {
  if (propId == 0) {
    // Only a leading '1' means true: "1" switches collisions on, "0" and an empty text switch them
    // off.
    m_sending.raiseRemoteChange(kSceneProperty, "camCollisionsCORE", Variant(!text.empty() && text[0] == '1'));
  } else if (propId == 1) {
    // The host writes numbers with a dot whatever the locale here.
    double speed = 0;
    // Parsing stops at the first character that does not fit, so "2.5x" gives 2.5. Text with no
    // number, or one too large for a double, gives 0, which passes the check below and is set;
    // "-1" is refused.
    if (std::from_chars(text.data(), text.data() + text.size(), speed).ec != std::errc()) speed = 0;
    // "nan" and "inf" parse too; a speed is finite and not negative.
    if (!(std::isfinite(speed) && speed >= 0)) {
      logWarning("LiveLink2 session: camera speed %.32s is out of range, not set", text.c_str());
      return;
    }
    Variant value;
    value.resetType(Type::Double);
    value.asDouble() = speed;
    m_sending.raiseRemoteChange(kSceneProperty, "camMoveSpeed", value);
  }
}

void SettingsChangeListener::onPropertyChanged(Property& property) {
  const std::string name = property.desc().key.ptr() ? property.desc().key.ptr() : "";
  // The notification does not say which scope the host used, so both property events are tried; at
  // most one echo is used up. This comes before the light lookup, so echoes of other objects'
  // properties are consumed too.
  if (takeEcho(2, name) || takeEcho(3, name)) return;
  PropertyOwner* owner = property.owner();
  if (!owner) return;
  const std::optional<LightLookup::Light> light = m_lights.light(*owner);
  if (!light) return;
  // The name is copied so that the lock can go before anything is sent.
  std::string peerName;
  {
    std::lock_guard lock(m_lock);
    const auto found = m_objects.find(light->objectId);
    if (found == m_objects.end()) return;
    peerName = found->second.peerName;
  }
  std::string sentName = name;
  if (light->sun) {
    if (name == "intensity") {
      // The host knows these two sun settings by other names; other lights send theirs unchanged.
      sentName = "intensity_multiplier";
    } else if (name == "color") {
      sentName = "filter_color";
    } else if (std::find(kSunPlacement.begin(), kSunPlacement.end(), name) != kSunPlacement.end()) {
      float transform[12];
      // The placement settings are not sent under their own names: the host gets the whole
      // transform, or nothing when none can be computed.
      if (m_lights.sunTransform(*owner, transform)) m_sending.sendNodeTransform(peerName, transform);
      return;
    }
  }
  auto message = LL::UserLightChanged::make();
  message->payload.set_object_name(peerName);
  if (!fillProperty(sentName, property, *message->payload.mutable_property())) return;
  m_sending.sendLiveLinkMessage(std::move(message));
}

}  // namespace kldx
