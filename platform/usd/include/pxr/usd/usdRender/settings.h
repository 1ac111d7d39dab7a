// Declared with the other UsdRender schemas.
#pragma once

#include "pxr/usd/usdRender/schemas.h"
