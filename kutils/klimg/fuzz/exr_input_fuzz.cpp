// Fuzz target of EXR input through the EXR streams: the input is stored as a
// file, opened through EXRInputStream (buffered) and read as scan lines into
// float slices of every channel, with the image size limited before OpenEXR
// allocates anything.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

#include "kutils/klimg/exr_streams.h"

namespace {

class InputFile : public EXRIStreamHolder, public Imf::InputFile {
 public:
  explicit InputFile(const char* name) : EXRIStreamHolder(name, 4096), Imf::InputFile(stream_, 0) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/exr_input_fuzz_" + std::to_string(::getpid()) + ".exr";
  static const bool limited = [] {
    Imf::Header::setMaxImageSize(2048, 2048);
    Imf::Header::setMaxTileSize(512, 512);
    return true;
  }();
  (void)limited;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    InputFile in(path.c_str());
    const Imath::Box2i dw = in.header().dataWindow();
    const int64_t w = int64_t{dw.max.x} - dw.min.x + 1, h = int64_t{dw.max.y} - dw.min.y + 1;
    if (w <= 0 || h <= 0 || w * h > 4 * 1024 * 1024) return 0;
    std::vector<std::vector<float>> planes;
    Imf::FrameBuffer fb;
    for (auto it = in.header().channels().begin(); it != in.header().channels().end(); ++it) {
      planes.emplace_back(static_cast<size_t>(w * h));
      char* base = reinterpret_cast<char*>(planes.back().data()) -
                   (int64_t{dw.min.x} + int64_t{dw.min.y} * w) * static_cast<int64_t>(sizeof(float));
      fb.insert(it.name(), Imf::Slice(Imf::FLOAT, base, sizeof(float), sizeof(float) * static_cast<size_t>(w),
                                      it.channel().xSampling, it.channel().ySampling));
    }
    in.setFrameBuffer(fb);
    in.readPixels(dw.min.y, dw.max.y);
  } catch (const std::exception&) {
  }
  return 0;
}
