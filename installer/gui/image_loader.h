#pragma once
// Pictures held in memory: the pixel buffer that PNG and JPEG decoders fill
// and that hands its planes to a wxImage, the format test that picks the
// decoder, and the pixel runs the title-bar glyphs are drawn with.

#include <cstdint>

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include "kutils/errors/error_code.h"

// Packed pixel: 0xAARRGGBB. Planes come from the C heap so that a wxImage
// can take them over and free them itself.
class wxImageBuffer {
 public:
  wxImageBuffer() = default;
  wxImageBuffer(const wxImageBuffer&) = delete;
  wxImageBuffer& operator=(const wxImageBuffer&) = delete;
  virtual ~wxImageBuffer();

  // Stores the size only.
  virtual void setSize(int width, int height);
  // False for an empty size or a failed allocation (nothing is kept then).
  virtual bool allocate(bool withAlpha);
  // Frees both planes unless a wxImage owns them.
  virtual void freeMem();
  // No bounds check: callers stay inside the size.
  virtual void setPixel(int x, int y, uint32_t packed);
  // Each component c in [0, 1] becomes floor(min(max(c * 256, 0), 255)).
  virtual void setPixelFloat(int x, int y, const float rgba[4]);

  // A wxImage that owns the planes from now on; an empty image when they
  // were handed over before.
  wxImage toImage();

  int width() const { return width_; }
  int height() const { return height_; }
  bool hasAlpha() const { return alpha_ != nullptr; }

 private:
  int width_ = 0;
  int height_ = 0;
  unsigned char* colour_ = nullptr;
  unsigned char* alpha_ = nullptr;
  bool handedOver_ = false;
};

// 1 PNG, 2 JPEG, 0 anything else, 3 for null data. `size` bytes are
// readable at `data`; fewer than a signature's bytes are "anything else".
int detectImageFormat(const uint8_t* data, int size);

namespace ImageLoader {
// Error codes: 3 bad data, 4 null input or no memory, 5 unsupported pixel
// layout, 6 library set-up failed. The buffer keeps what was decoded before
// an error.
KUtils::ErrorCode LoadJPGArray(const uint8_t* data, int size, wxImageBuffer& buffer);
KUtils::ErrorCode LoadPNGArray(const uint8_t* data, int size, wxImageBuffer& buffer);
}  // namespace ImageLoader

// Direction bits: 2 steps x by +1, 1 by -1 (2 wins); 8 steps y by +1, 4 by
// -1 (8 wins). Pixels outside the image are skipped.
void drawPixelRun(wxPoint start, int direction, int count, const wxColour& colour, wxImage& image);
