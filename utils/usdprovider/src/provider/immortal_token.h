// A token kept for the life of the process, for the provider's fixed tables.
#pragma once

#include "pxr/base/tf/token.h"

inline PXR_NS::TfToken immortal(const char* text) { return PXR_NS::TfToken(text, PXR_NS::TfToken::Immortal); }
