/*
 * Empties the sun keys, then lets the base class clear the rest.
 */
#include "anim/sun_animation.h"

void SunAnimation::reset() {
  keys.clear();
  Animation::reset();
}
