// The choice of parameter class for a USD attribute that feeds a renderer
// plug-in parameter: by the attribute's value type and the parameter's
// declared type.
#pragma once

#include "usdsupport/usd_export.h"

#include <kelo/parameter_list.h>

#include "pxr/usd/usd/attribute.h"

#include <functional>

namespace KUtils {

// Makes the bitmap texture network for the file an attribute names; null
// when there is none. Without a hook no texture is made.
using BitmapTextureHook = std::function<PluginBase*(const PXR_NS::UsdAttribute&)>;

// A new parameter named as `description`, handed to `store`, or null for a
// value type no parameter class takes.
KeloPluginParameter* makeUsdParameter(const PXR_NS::UsdAttribute& attribute, const KeloParamDef& description,
                                      ParameterOwnership& store, const BitmapTextureHook& texture);

}  // namespace KUtils
