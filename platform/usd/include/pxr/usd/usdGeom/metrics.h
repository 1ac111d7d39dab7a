// The stage metrics (up axis, meters per unit), declared with the UsdGeom schemas.
#pragma once

#include "pxr/usd/usdGeom/schemas.h"
