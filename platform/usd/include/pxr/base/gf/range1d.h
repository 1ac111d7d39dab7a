// GfRange1d is declared with GfRange1f.
#pragma once

#include "pxr/base/gf/range1f.h"
