/*
 * Moves renderer options, post-processing options and a mixed group of navigation and animation
 * editor values between the program and a configuration document. Property-based options go
 * through addOptions and loadOptions, which rely on the shared rules for savable and fitting
 * values, while the mixed group is written and read member by member. Loading is order-dependent:
 * the environment decision comes first, then the sections in turn, with later ones overwriting
 * options set by earlier ones.
 */
#include "kldx/config/config_options.h"

#include <cmath>
#include <string>

#include "kldx/config/config_member_reader.h"
#include "kldx/config/config_property_values.h"
#include "kldx/options/option_values.h"
#include "props/app_props.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "props/scene_props.h"

namespace kldx {

namespace {

// The options declared for the environment carry this state category.
constexpr uint32_t kEnvironmentCategory = 1;

// A list with nothing to save still yields an empty object under its name. The name is copied into
// the allocator because RapidJSON takes a plain char pointer as a key only with a copy or an
// explicit reference.
void addOptions(rapidjson::Value& doc, const char* name, const PropertyList& list, JsonAllocator& allocator) {
  rapidjson::Value object(rapidjson::kObjectType);
  for (int i = 0; i < list.count(); ++i) {
    const Property* option = list.at(i);
    if (option && isSavableProperty(*option)) option->desc().valueToJSON(object, allocator, option->value());
  }
  doc.AddMember(rapidjson::Value(name, allocator), object, allocator);
}

// A missing section leaves the list untouched. Category mask 0 refuses nothing, because the filter
// tests it with a bitwise and.
void loadOptions(const rapidjson::Value* object, const char* path, PropertyList& list, bool refuseEnvironment = false) {
  if (!object) return;
  loadFittingValues(list, *object, path, refuseEnvironment ? kEnvironmentCategory : 0);
}

// Does nothing when the list has no such key. The Modified flag is what makes isSavableProperty
// write the option at the next save, unless its description always saves it.
void setOption(PropertyList& list, const char* key, const Variant& value) {
  if (Property* option = list.find(key)) {
    option->setValue(value);
    option->setFlags(option->flags() | Property::Modified);
  }
}

}  // namespace

void addOptionSections(rapidjson::Value& doc, const SceneProps& scene, const AppProps& app,
                       const PropertyList& renderer, const PropertyList& post, const AnimationEditorState& state,
                       JsonAllocator& allocator) {
  addOptions(doc, "options", renderer, allocator);
  addOptions(doc, "post_process", post, allocator);
  rapidjson::Value more(rapidjson::kObjectType);
  // Time and speed are stored in double precision. The camera numbers further down are narrowed to
  // float first, so they can come back slightly different.
  more.AddMember("anim_current_time", state.currentTime, allocator);
  more.AddMember("anim_mult_playback_speed", state.playbackSpeed, allocator);
  addJsonBool(more, "anim_ed_shot_mode", state.shotMode, allocator);
  addJsonBool(more, "anim_ed_auto_transition", state.autoTransition, allocator);
  addJsonInt(more, "anim_ed_time_display", state.timeDisplay, allocator);
  addJsonInt(more, "anim_ed_snap_frames", state.snapFrames, allocator);
  addJsonBool(more, "anim_auto_update_objects", scene.autoUpdateDynamicObjects(), allocator);
  addJsonFloat(more, "move_speed", static_cast<float>(scene.camMoveSpeed()), allocator);
  // Stored as 1 or 0, since the loader reads this member as an integer and compares it with 0.
  addJsonInt(more, "enable_collisions", scene.camCollisionsUI() ? 1 : 0, allocator);
  addJsonFloat(more, "avatar_height", static_cast<float>(scene.camAvatarHeight()), allocator);
  addJsonFloat(more, "step_ratio", static_cast<float>(scene.camStepHeightRatio()), allocator);
  addJsonInt(more, "num_test_aa_samples", app.numTestAASamples(), allocator);
  doc.AddMember("additional_options", more, allocator);
}

void loadOptionSections(const rapidjson::Value& doc, int version, bool isDefaults, PropertyList& renderer,
                        PropertyList& post) {
  const MemberReader top(doc, "");
  const rapidjson::Value* options = top.object("options");
  const rapidjson::Value* more = top.object("additional_options");

  // The file carries its own environment when it changes the mode, the
  // intensity or names an image.
  int32_t useTexture = 1;
  float intensity = 1.0f;
  KUtils::CharString image;
  if (options) {
    jsonGetInt(*options, "env_use_texture", useTexture);
    jsonGetFloat(*options, "env_intensity", intensity);
    // The image path may stand in either section; the one in "additional_options" is consulted
    // only when "options" gives none.
    if (!jsonGetString(*options, "env_image_path", image) && more) jsonGetString(*more, "env_image_path", image);
  } else if (more) {
    jsonGetString(*more, "env_image_path", image);
  }
  // The starting values 1, 1.0 and empty text mean that the file brings no environment. An
  // intensity of 2.0 alone is enough to make this true, and so is an image path alone.
  const bool environment = useTexture != 1 || image.length() > 0 || intensity != 1.0f;
  // Cleared before loading, so that a file with its own environment but no image does not keep the
  // image of the previous one. Without an environment in the file, the options of that category
  // are refused and keep their present values.
  if (environment) setOption(renderer, "env_image_path", stringValue(""));
  loadOptions(options, "options", renderer, !environment);

  // Runs after the options are loaded, because it looks at the resulting value. In a version 3
  // file 20.0 becomes the described default, while 19.5 stays; version 4 and later keep 20.0 as
  // well.
  if (options && version <= 3) {
    if (Property* option = renderer.find("max_sec_intensity");
        option && std::fabs(option->value().asFloat() - 20.0f) <= 1e-6f) {
      option->setValue(option->desc().defaultValue);
    }
  }
  // Applies to a defaults file only: at version 11 a value of 0 becomes 1, at version 12 it stays
  // 0.
  if (options && isDefaults && version <= 11) {
    if (Property* option = renderer.find("enable_clip_opacity_maps"); option && option->value().asInt() == 0) {
      option->setValue(intValue(1));
    }
  }
  loadOptions(top.object("post_process"), "post_process", post);

  if (more) {
    const MemberReader reader(*more, "additional_options");
    if (int32_t noise = 0; reader.get("animated_noise_pattern", noise, jsonGetInt)) {
      setOption(renderer, "animated_noise_pattern", boolValue(noise != 0));
    }
    KUtils::CharString path;
    // Comes after "options" was loaded, so a path given here replaces the one from there. Without
    // the environment test it would overwrite the image that was just protected.
    if (environment && reader.get("env_image_path", path, jsonGetString)) {
      setOption(renderer, "env_image_path", Variant(path));
    }
    if (reader.get("bg_image_path", path, jsonGetString)) setOption(renderer, "bg_image_path", Variant(path));
    if (reader.get("lut_path", path, jsonGetString)) setOption(post, "lut_path", Variant(path));
  }
  // Both sections load into the post-processing list after "post_process" and "lut_path", so their
  // values win where they name the same option.
  loadOptions(top.object("image_options"), "image_options", post);
  loadOptions(top.object("denoiser"), "denoiser", post);
}

void loadAdditionalOptionSection(const rapidjson::Value& doc, SceneProps& scene, AppProps& app,
                                 AnimationEditorState& state) {
  const rapidjson::Value* more = MemberReader(doc, "").object("additional_options");
  if (!more) return;
  const MemberReader reader(*more, "additional_options");
  // Numbers read in double precision; `number` holds the last one read.
  double number = 0.0;
  // A failed read leaves `number` at its earlier value, so it may be used only behind a true
  // result and before the next call.
  const auto getDouble = [&](const char* name) {
    const rapidjson::Value* member = jsonGetMember(*more, name);
    if (member && member->IsNumber()) {
      number = member->GetDouble();
      return true;
    }
    // A member of another kind is reported, whereas an absent one is passed over silently.
    if (member) reader.warnKind(name);
    return false;
  };
  if (getDouble("anim_current_time")) state.currentTime = number;
  if (getDouble("anim_mult_playback_speed")) state.playbackSpeed = number;
  reader.get("anim_ed_shot_mode", state.shotMode, jsonGetBool);
  reader.get("anim_ed_auto_transition", state.autoTransition, jsonGetBool);
  reader.get("anim_ed_time_display", state.timeDisplay, jsonGetInt);
  reader.get("anim_ed_snap_frames", state.snapFrames, jsonGetInt);
  if (bool flag = false; reader.get("anim_auto_update_objects", flag, jsonGetBool)) {
    scene.setAutoUpdateDynamicObjects(flag);
  }
  if (getDouble("move_speed")) scene.setCamMoveSpeed(number);
  if (int32_t flag = 0; reader.get("enable_collisions", flag, jsonGetInt)) scene.setCamCollisionsUI(flag != 0);
  if (getDouble("avatar_height")) scene.setCamAvatarHeight(number);
  if (getDouble("step_ratio")) scene.setCamStepHeightRatio(number);
  if (int32_t samples = 0; reader.get("num_test_aa_samples", samples, jsonGetInt)) app.setNumTestAASamples(samples);
  // Zero and negative rates are ignored, which keeps 0 free to mean that none was read.
  if (getDouble("sequence_fps_default") && number > 0.0) state.defaultFps = number;
}

}  // namespace kldx
