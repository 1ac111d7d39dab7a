// Which render-setting keys concern the renderer, which renderer plug-in
// types a "kelo:" setting may address, and which filter plug-in type an image
// sampler's filter index names. Built at library load and never changed.
#pragma once

#include "pxr/base/tf/token.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

using HdKeloTokenSet = std::unordered_set<PXR_NS::TfToken, PXR_NS::TfToken::HashFunctor>;

// Keys that are always relevant.
const HdKeloTokenSet& HdKeloTrackedSettingKeys();
// Keys that never are (unless tracked).
const HdKeloTokenSet& HdKeloIgnoredSettingKeys();
// Renderer settings plug-in types a "kelo:" setting may address.
const HdKeloTokenSet& HdKeloSettingsPluginTypes();
// Filter index to filter plug-in type; index 0 is "" (no filter).
const std::unordered_map<std::int32_t, std::string>& HdKeloImageFilterTypes();

// A tracked key is relevant; else an ignored one is not; else a key of a host
// application's namespace ("ri:", "karma:", "primvars:karma:") or
// holding "folder" anywhere (so also "folder_...") is not; every other key is.
bool acceptRenderSettingKey(const PXR_NS::TfToken& key);
