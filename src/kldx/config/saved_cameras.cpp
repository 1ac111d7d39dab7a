/*
 * Converts saved cameras and camera groups to JSON elements and back. Writing loops over the
 * shared key tables, so addSettings turns each entry that has a settings field into a member,
 * while names, placements, resolutions and the like are added one at a time. Reading starts from
 * default settings and one keyframe, then overlays the members found in a fixed order, because
 * some of them feed the conversion from field of view to focal length. The keyframe array is read
 * last, as it extends the list that already holds the still placement.
 */
#include "kldx/config/saved_cameras.h"

#include <QBuffer>
#include <QByteArray>

#include <string_view>

#include "kldx/objects/cameras/camera_lens.h"
#include "kldx/config/config_member_reader.h"
#include "kldx/config/scene_config_camera_keys.h"

namespace kldx {

namespace {

// An entry with neither field pointer is skipped: "cam_type" in the lead keys has a null one, so
// addSavedCameras writes that member itself from the record. Flags take the integer branch too and
// are stored as a number, not as true or false.
void addSettings(rapidjson::Value& object, std::span<const CameraKey> keys, const CameraSettings& settings,
                 JsonAllocator& allocator) {
  for (const CameraKey& key : keys) {
    if (key.number) {
      addJsonFloat(object, key.member, settings.*key.number, allocator);
    } else if (key.integer) {
      addJsonInt(object, key.member, settings.*key.integer, allocator);
    }
  }
}

// The focal length (millimetres) that gives `fovDeg` with the settings' film,
// zoom, focus, tilts and shifts, starting from `focalLengthMm`.
float focalLengthForFovDeg(float fovDeg, const CameraSettings& settings, float focalLengthMm, float metersScale) {
  // Scene units per millimetre. With metersScale 0.01 (one unit is a centimetre) the factor is
  // 0.1, so a 36 mm film gate becomes 3.6 units; the return line turns 3.6 units back into 3.6 *
  // 0.01 * 1000 = 36 mm. metersScale must not be zero. The focus distance is passed on without
  // this factor.
  const float toSceneUnits = 0.001f / metersScale;
  CameraLensParams lens{.filmGate = settings.filmGate * toSceneUnits,
                        .focalLength = focalLengthMm * toSceneUnits,
                        .zoomFactor = settings.zoomFactor,
                        .focusDistance = settings.focusDist,
                        .verticalTilt = settings.vertTilt,
                        .horizontalTilt = settings.horTilt,
                        .horizontalShift = settings.horShift,
                        .verticalShift = settings.vertShift};
  return focalLengthForFov(fovDeg * 3.1415927f / 180.0f, lens) * metersScale * 1000.0f;
}

// Each name must be in the key tables, because cameraKey aborts the program on an unknown one.
void applyKeys(const MemberReader& reader, CameraSettings& settings, std::initializer_list<std::string_view> members) {
  for (const std::string_view member : members) reader.applyCameraKey(cameraKey(member), settings);
}

// Runs after the camera's other members are read: keyframe 0 already holds the still placement as
// a fallback, and the "hfov" conversion takes film gate, zoom, tilts and shifts from the finished
// settings.
void readKeyframes(const MemberReader& reader, SavedCameraRecord& camera, float metersScale) {
  const rapidjson::Value* keyframes = reader.array("keyframes");
  // One element would add nothing to a still camera, and addSavedCameras writes the array from two
  // keyframes on, so a shorter array leaves the camera still.
  if (!keyframes || keyframes->Size() <= 1) return;
  camera.animated = true;
  // resize keeps the existing keyframe 0 and fills the new ones: with three elements, 1 and 2
  // start from zeros while 0 keeps what the camera's own members gave it.
  camera.keyframes.resize(keyframes->Size(), CameraKeyframe{KUtils::Transform{}, 0.0f, 0.0f, 0.0f, 0.0f});
  for (rapidjson::SizeType i = 0; i < keyframes->Size(); ++i) {
    const std::string path = reader.childPath("keyframes") + "[" + std::to_string(i) + "]";
    const rapidjson::Value& element = (*keyframes)[i];
    // The keyframe stays in the list with its starting values, so later indices still match the
    // array.
    if (!element.IsObject()) {
      logWarning("Configuration member %s has an unexpected type; skipped", path.c_str());
      continue;
    }
    const MemberReader key(element, path);
    CameraKeyframe& frame = camera.keyframes[i];
    key.get("time", frame.time, jsonGetFloat);
    // An explicit focal length wins, and "hfov" is looked up only without one. With neither,
    // keyframe 0 keeps the camera's focal length and the later ones stay at 0.
    if (!key.get("focal_length", frame.focalLength, jsonGetFloat)) {
      if (float fov = 0.0f; key.get("hfov", fov, jsonGetFloat)) {
        frame.focalLength = focalLengthForFovDeg(fov, camera.settings, camera.settings.focalLength, metersScale);
      }
    }
    key.get("ortho_width", frame.orthoWidth, jsonGetFloat);
    key.get("tm", frame.transform, jsonGetTransform);
  }
}

}  // namespace

void addJsonThumbnail(rapidjson::Value& object, const QImage& picture, JsonAllocator& allocator) {
  if (picture.isNull()) return;
  // Declared before the buffer that writes into it, so it is destroyed after it.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "PNG")) return;
  addJsonString(object, "thumbnail", KUtils::CharString(png.toBase64().constData()), allocator);
}

void addSavedCameras(rapidjson::Value& array, std::span<const SavedCameraRecord> cameras, JsonAllocator& allocator) {
  for (const SavedCameraRecord& camera : cameras) {
    // front() on an empty vector is undefined, and without a keyframe there is no placement to
    // write.
    if (camera.keyframes.empty()) continue;
    const CameraKeyframe& first = camera.keyframes.front();
    rapidjson::Value object(rapidjson::kObjectType);
    addJsonInt(object, "cam_type", camera.cameraType, allocator);
    addSettings(object, cameraLeadKeys(), camera.settings, allocator);
    addJsonTransform(object, "transform", first.transform, allocator);
    addJsonFloat(object, "roll_angle", first.rollAngle, allocator);
    addSettings(object, cameraClipKeys(), camera.settings, allocator);
    addJsonString(object, "name", camera.name, allocator);
    addSettings(object, cameraSettingKeys(), camera.settings, allocator);
    // A CameraKey points to a single number, so this three-part value is handled outside the
    // tables, both here and when reading.
    const float* balance = camera.settings.whiteBalance;
    jsonAddColor(object, "white_balance", KUtils::Color{balance[0], balance[1], balance[2]}, allocator);
    addJsonInt(object, "cam_scene_state", camera.sceneStateIndex, allocator);
    rapidjson::Value dof(rapidjson::kObjectType);
    addSettings(dof, cameraDofKeys(), camera.settings, allocator);
    // AddMember moves the value and leaves `dof` null, so it must be filled before this line. The
    // same goes for `element`, `frames` and `object` below.
    object.AddMember("dof", dof, allocator);
    addJsonThumbnail(object, camera.thumbnail, allocator);
    addJsonInt(object, "resolution_x", camera.resolutionX, allocator);
    addJsonInt(object, "resolution_y", camera.resolutionY, allocator);
    addJsonInt(object, "cam_group_idx", camera.groupIndex, allocator);
    // The number of keyframes decides, not the `animated` flag.
    if (camera.keyframes.size() >= 2) {
      rapidjson::Value frames(rapidjson::kArrayType);
      for (const CameraKeyframe& frame : camera.keyframes) {
        rapidjson::Value element(rapidjson::kObjectType);
        addJsonFloat(element, "time", frame.time, allocator);
        addJsonFloat(element, "focal_length", frame.focalLength, allocator);
        addJsonFloat(element, "ortho_width", frame.orthoWidth, allocator);
        addJsonTransform(element, "tm", frame.transform, allocator);
        frames.PushBack(element, allocator);
      }
      object.AddMember("keyframes", frames, allocator);
    }
    array.PushBack(object, allocator);
  }
}

void addCameraGroups(rapidjson::Value& array, std::span<const CameraGroupEntry> groups, JsonAllocator& allocator) {
  for (const CameraGroupEntry& group : groups) {
    rapidjson::Value object(rapidjson::kObjectType);
    addJsonString(object, "camera_group_name", group.name, allocator);
    addJsonBool(object, "camera_group_visible", group.visible, allocator);
    addJsonInt(object, "camera_group_ss_idx", group.sceneStateIndex, allocator);
    addJsonInt(object, "camera_group_index", group.groupIndex, allocator);
    addJsonInt(object, "camera_group_count", group.count, allocator);
    array.PushBack(object, allocator);
  }
}

SavedCameraRecord cameraConfigFromJSON(const rapidjson::Value& json, const CameraSettings& defaults,
                                       float metersScale, const std::string& path) {
  SavedCameraRecord camera;
  camera.settings = defaults;
  CameraSettings& settings = camera.settings;
  // This reference points into the vector and may dangle once readKeyframes grows it, so every use
  // of `first` has to come before that call.
  CameraKeyframe& first = camera.keyframes.emplace_back();
  first.orthoWidth = settings.orthoWidth;
  first.focalLength =
      settings.useFov ? focalLengthForFovDeg(settings.hfovDeg, settings, 0.0f, metersScale) : settings.focalLength;

  const MemberReader reader(json, path);
  // Read first, so that a "focus_dist" beside "dof", applied further down, replaces one inside it:
  // 2 inside and 5 outside gives 5.
  if (const rapidjson::Value* dof = reader.object("dof")) {
    const MemberReader dofReader(*dof, reader.childPath("dof"));
    dofReader.applyCameraKeys(cameraDofKeys(), settings);
    dofReader.applyCameraKey(cameraFocusDistanceKey(), settings);
  }
  reader.get("name", camera.name, jsonGetString);
  // Covers an absent and an empty name alike; addJsonString leaves out empty ones, so such a
  // camera comes back as "Camera".
  if (camera.name.length() == 0) camera.name = KUtils::CharString("Camera");
  reader.get("cam_type", camera.cameraType, jsonGetInt);
  // "film_gate" has to be in the settings before "hfov_deg" is converted below, since the
  // conversion takes the film size from there.
  applyKeys(reader, settings, {"use_fov", "ortho_width", "film_gate"});
  first.orthoWidth = settings.orthoWidth;
  if (reader.get("hfov_deg", settings.hfovDeg, jsonGetFloat)) {
    first.focalLength = focalLengthForFovDeg(settings.hfovDeg, settings, settings.focalLength, metersScale);
  }
  // Placed after "hfov_deg" so that the focal length wins when an element has both: "hfov_deg" 40
  // with "focal_length" 35 gives the first keyframe 35.
  if (reader.get("focal_length", settings.focalLength, jsonGetFloat)) first.focalLength = settings.focalLength;
  applyKeys(reader, settings,
            {"zoom_factor", "focus_dist", "f_number", "ISO", "shutter_speed", "vert_tilt_correction", "vert_tilt",
             "hor_tilt", "vert_shift", "hor_shift", "exposure_mode", "exposure_value"});
  if (KUtils::Color balance; reader.get("white_balance", balance, jsonGetColor)) {
    settings.whiteBalance[0] = balance.r;
    settings.whiteBalance[1] = balance.g;
    settings.whiteBalance[2] = balance.b;
  }
  reader.get("transform", first.transform, jsonGetTransform);
  reader.get("roll_angle", first.rollAngle, jsonGetFloat);
  // The default's clip flag is not inherited: an element without "clip_enabled" gets clipping off,
  // while the near and far distances still fall back to the defaults.
  settings.clipEnabled = 0;
  reader.applyCameraKeys(cameraClipKeys(), settings);
  reader.get("cam_scene_state", camera.sceneStateIndex, jsonGetInt);
  if (std::string text; reader.get("thumbnail", text, jsonGetByteArray) && !text.empty()) {
    // A text that does not decode as a PNG leaves the camera without one.
    camera.thumbnail.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(text)), "PNG");
  }
  reader.get("resolution_x", camera.resolutionX, jsonGetInt);
  reader.get("resolution_y", camera.resolutionY, jsonGetInt);
  reader.get("cam_group_idx", camera.groupIndex, jsonGetInt);
  readKeyframes(reader, camera, metersScale);
  return camera;
}

// `groups` must be an array, as Size() and indexing require one; the caller checks that.
std::vector<CameraGroupEntry> cameraGroupsFromJSON(const rapidjson::Value& groups) {
  std::vector<CameraGroupEntry> entries;
  for (rapidjson::SizeType i = 0; i < groups.Size(); ++i) {
    const std::string path = "camera_groups[" + std::to_string(i) + "]";
    if (!groups[i].IsObject()) {
      logWarning("Configuration member %s has an unexpected type; skipped", path.c_str());
      continue;
    }
    const MemberReader reader(groups[i], path);
    CameraGroupEntry entry;
    const bool named = reader.get("camera_group_name", entry.name, jsonGetString);
    const bool visible = reader.get("camera_group_visible", entry.visible, jsonGetBool);
    const bool state = reader.get("camera_group_ss_idx", entry.sceneStateIndex, jsonGetInt);
    bool placed = reader.get("camera_group_index", entry.groupIndex, jsonGetInt);
    // The older member is consulted only when "camera_group_index" is missing. An element with
    // "camera_group_first_idx" 3 and no index yields firstIndex 3 and groupIndex -2, and counts as
    // placed.
    if (!placed && reader.get("camera_group_first_idx", entry.firstIndex, jsonGetInt)) {
      entry.groupIndex = -2;
      placed = true;
    }
    const bool counted = reader.get("camera_group_count", entry.count, jsonGetInt);
    // A single missing member drops the whole entry, so a default never passes for a value from
    // the file.
    if (named && visible && state && placed && counted) entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace kldx
