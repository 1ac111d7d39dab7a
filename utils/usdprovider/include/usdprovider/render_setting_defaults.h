// The default of every "kelo:" render setting the render delegate accepts,
// keyed by the setting's token. Built at library load and never changed.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"

#include <unordered_map>

using HdKeloRenderSettingDefaultsType =
    std::unordered_map<PXR_NS::TfToken, PXR_NS::VtValue, PXR_NS::TfToken::HashFunctor>;

// The whole table, for walking all entries (in no particular order).
const HdKeloRenderSettingDefaultsType& renderSettingDefaultsTable();

// True when `key` has a default; `out` then holds a copy of it. A missing key
// leaves `out` untouched, and `out` being the table's own value copies nothing.
bool findRenderSettingDefault(const PXR_NS::TfToken& key, PXR_NS::VtValue& out);
