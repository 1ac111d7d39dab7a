#pragma once
// The settings sections of a configuration: "options" (renderer options),
// "post_process" (post-processing options) and "additional_options"
// (navigation, the test sample count and the animation editor's view).

#include <rapidjson/document.h>

#include "kldx/config/json_helpers.h"

class AppProps;
class SceneProps;

namespace kldx {

class PropertyList;

// The animation editor's values that travel through a configuration.
struct AnimationEditorState {
  double currentTime = 0.0;    // seconds
  double playbackSpeed = 1.0;  // multiple of real time
  double defaultFps = 0.0;     // 0: none read
  bool shotMode = false;
  bool autoTransition = false;
  int32_t timeDisplay = 0;
  int32_t snapFrames = 0;
};

// Adds "options", "post_process" and "additional_options". An option is
// written when it is neither read-only nor transient and either modified or
// always saved.
void addOptionSections(rapidjson::Value& doc, const SceneProps& scene, const AppProps& app,
                       const PropertyList& renderer, const PropertyList& post, const AnimationEditorState& state,
                       JsonAllocator& allocator);

// Applies "options" (keeping the scene's environment unless the file carries
// its own), "post_process", the option members of "additional_options", then
// "image_options" and "denoiser". A value that does not fit its option leaves
// the option unchanged and unmarked, with a warning.
void loadOptionSections(const rapidjson::Value& doc, int version, bool isDefaults, PropertyList& renderer,
                        PropertyList& post);

// Applies the rest of "additional_options".
void loadAdditionalOptionSection(const rapidjson::Value& doc, SceneProps& scene, AppProps& app,
                                 AnimationEditorState& state);

}  // namespace kldx
