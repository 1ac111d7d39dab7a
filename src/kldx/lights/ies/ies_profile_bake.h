#pragma once
// The texture form of an IES profile: smooth intensity samples over the
// vertical angle (one row, for rotationally symmetric profiles) or over the
// whole sphere.

#include <vector>

#include "ies_profile.h"

namespace kldx {

// Texels of a `width` x `height` texture, rows first. One row samples the
// vertical angle from 0 to 180 degrees at horizontal angle 0; more rows
// sample the sphere with the vertical angle across a row and the horizontal
// angle down the rows. Rows run on `pool` when given.
std::vector<float> bakeIESProfile(const KUtils::IESProfile& profile, int width, int height,
                                  KUtils::ThreadManager* pool);

}  // namespace kldx
