// Declared with the other UsdLux schemas.
#pragma once

#include "pxr/usd/usdLux/schemas.h"
