// UsdGeomPointInstancer, declared with the other UsdGeom schemas.
#pragma once

#include "pxr/usd/usdGeom/schemas.h"
