#pragma once
// The colour-correction stack of the offline frame buffer, a JSON document
// of layers, into the post-processing options: exposure, filmic tone
// mapping, look-up table, white balance, colour balance, hue, saturation
// and lightness, and chromatic aberration. Layers and options the
// post-processing cannot show are reported and skipped.

#include <rapidjson/document.h>

namespace kldx {

class PostProcessOptions;
class Property;

// Applies the display-correction layers of `json` (null does nothing) in
// order. With `cameraExposure` set, a non-zero exposure already in the
// options (the camera's) is added to a layer's exposure.
void loadKFB2Layers(const char* json, PostProcessOptions& options, bool cameraExposure);

// Sets the float option to the number under `key` when `properties` has one.
void setFloatOptionFromJson(const rapidjson::Value& properties, const char* key, Property* option);

}  // namespace kldx
