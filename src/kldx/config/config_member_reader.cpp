/*
 * Applies a table of camera keys to one of two targets: the view camera's properties through
 * setter functions, or a saved camera's fields through member pointers. A key whose member is
 * absent or of another kind changes no property.
 */
#include "kldx/config/config_member_reader.h"

#include "props/scene_props.h"

namespace kldx {

void MemberReader::applyCameraKeys(std::span<const CameraKey> keys, SceneProps& props) const {
  for (const CameraKey& key : keys) applyCameraKey(key, props);
}

void MemberReader::applyCameraKey(const CameraKey& key, SceneProps& props) const {
  switch (key.kind) {
    case CameraKey::Number:
      if (float value = 0.0f; get(key.member, value, jsonGetFloat)) (props.*key.setNumber)(value);
      break;
    case CameraKey::Flag:
      if (int32_t value = 0; get(key.member, value, jsonGetInt)) (props.*key.setFlag)(value != 0);
      break;
    case CameraKey::Int:
      if (int32_t value = 0; get(key.member, value, jsonGetInt)) (props.*key.setInt)(value);
      break;
  }
}

void MemberReader::applyCameraKeys(std::span<const CameraKey> keys, CameraSettings& settings) const {
  for (const CameraKey& key : keys) applyCameraKey(key, settings);
}

void MemberReader::applyCameraKey(const CameraKey& key, CameraSettings& settings) const {
  // The number pointer is tested first, and a key with neither pointer set does nothing.
  if (key.number) {
    get(key.member, settings.*key.number, jsonGetFloat);
  } else if (int32_t value = 0; key.integer && get(key.member, value, jsonGetInt)) {
    // Flags are stored as 0 or 1, so a 5 in the file becomes 1; plain integers are stored
    // unchanged.
    settings.*key.integer = key.kind == CameraKey::Flag ? (value != 0 ? 1 : 0) : value;
  }
}

}  // namespace kldx
