/*
 * Converts packed colour values into opaque wxColour objects. ColourFromValue unpacks the three
 * colour bytes through ColourFromRgb and uses the top byte as the weight with which BlendColours
 * mixes them into the background.
 */
#include "colours.h"

namespace {

unsigned char mix(unsigned char foreground, unsigned char background, float factor) {
  return static_cast<unsigned char>(static_cast<float>(foreground) * factor +
                                    static_cast<float>(background) * (1.0f - factor));
}

}  // namespace

wxColour BlendColours(const wxColour& foreground, const wxColour& background, float factor) {
  return wxColour(mix(foreground.Red(), background.Red(), factor), mix(foreground.Green(), background.Green(), factor),
                  mix(foreground.Blue(), background.Blue(), factor), wxALPHA_OPAQUE);
}

wxColour ColourFromValue(uint32_t value, const wxColour& background) {
  // A top byte of 0x80 gives about 0.502, so a red of 200 over 0 becomes 100.
  const float alpha = static_cast<float>(value >> 24) * 0.003921569f;
  return BlendColours(ColourFromRgb(value), background, alpha);
}

wxColour ColourFromRgb(uint32_t value) {
  return wxColour(static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                  static_cast<unsigned char>(value >> 16), wxALPHA_OPAQUE);
}
