// Declared with the other UsdShade schemas.
#pragma once

#include "pxr/usd/usdShade/schemas.h"
