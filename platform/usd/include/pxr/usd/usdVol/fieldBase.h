// Declared with the other UsdVol schemas.
#pragma once

#include "pxr/usd/usdVol/schemas.h"
