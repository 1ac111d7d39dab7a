#pragma once
// Reading the members of one object of a hand-edited configuration: a member
// of another kind than the reader asks for is reported once, under its path
// ("changes.lights[2].properties"), and counts as absent.

#include <rapidjson/document.h>

#include <span>
#include <string>

#include "kldx/config/json_helpers.h"
#include "kldx/config/scene_config_camera_keys.h"
#include "kldx/render_log.h"

namespace kldx {

class MemberReader {
 public:
  MemberReader(const rapidjson::Value& object, std::string path) : m_object(object), m_path(std::move(path)) {}

  template <typename T>
  bool get(const char* name, T& out, bool (*getter)(const rapidjson::Value&, const char*, T&)) const {
    if (!jsonGetMember(m_object, name)) return false;
    if (getter(m_object, name, out)) return true;
    warnKind(name);
    return false;
  }

  // The member when it is an object; a member of another kind is reported.
  const rapidjson::Value* object(const char* name) const {
    const rapidjson::Value* member = jsonGetMember(m_object, name);
    if (member && !member->IsObject()) {
      warnKind(name);
      return nullptr;
    }
    return member;
  }

  // The member when it is an array; a member of another kind is reported.
  const rapidjson::Value* array(const char* name) const {
    const rapidjson::Value* member = jsonGetMember(m_object, name);
    if (member && !member->IsArray()) {
      warnKind(name);
      return nullptr;
    }
    return member;
  }

  const std::string& path() const { return m_path; }
  std::string childPath(const char* name) const { return m_path.empty() ? name : m_path + "." + name; }

  void warnKind(const char* name) const {
    logWarning("Configuration member %s has an unexpected type; skipped", childPath(name).c_str());
  }

  // Applies each key that is present and of its kind to the view camera's
  // properties, or to a saved camera's settings.
  void applyCameraKeys(std::span<const CameraKey> keys, SceneProps& props) const;
  void applyCameraKey(const CameraKey& key, SceneProps& props) const;
  void applyCameraKeys(std::span<const CameraKey> keys, CameraSettings& settings) const;
  void applyCameraKey(const CameraKey& key, CameraSettings& settings) const;

 private:
  const rapidjson::Value& m_object;
  std::string m_path;
};

}  // namespace kldx
