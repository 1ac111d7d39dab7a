// The base of every plug-in an HfPluginRegistry makes and hands out.
#pragma once

#include "pxr/imaging/hd/types.h"

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HfPluginBase {
public:
    virtual ~HfPluginBase();
    HfPluginBase(const HfPluginBase&) = delete;
    HfPluginBase& operator=(const HfPluginBase&) = delete;

protected:
    HfPluginBase() = default;
};

PXR_NAMESPACE_CLOSE_SCOPE
