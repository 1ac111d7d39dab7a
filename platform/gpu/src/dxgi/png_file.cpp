/*
 * Saves and loads whole RGBA images as PNG files, returning an empty string on success and an
 * error text otherwise.
 */
#include <png.h>

#include "gpu/presentation.h"

// libpng's simplified interface: whole images in one call each way.
namespace gpu {

std::string savePng(const PresentedImage& image, const std::string& path) {
  // The pixel buffer must match exactly: a 2 by 3 image needs 24 bytes. Widening to size_t first
  // avoids 32-bit overflow.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t{image.width} * image.height * 4) {
    return "the image is empty";
  }
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = image.width;
  out.height = image.height;
  out.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&out, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    const std::string why = out.message;
    png_image_free(&out);
    return why;
  }
  return {};
}

std::string loadPng(const std::string& path, PresentedImage& image) {
  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&in, path.c_str())) {
    const std::string why = in.message;
    png_image_free(&in);
    return why;
  }
  // The format must be set before PNG_IMAGE_SIZE and the final read, as both depend on it.
  in.format = PNG_FORMAT_RGBA;
  image.width = in.width;
  image.height = in.height;
  image.rgba.assign(PNG_IMAGE_SIZE(in), 0);
  if (!png_image_finish_read(&in, nullptr, image.rgba.data(), 0, nullptr)) {
    const std::string why = in.message;
    png_image_free(&in);
    return why;
  }
  return {};
}

}  // namespace gpu
