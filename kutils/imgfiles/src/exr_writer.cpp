// Single-layer scan-line OpenEXR output through the writer framework.

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <Imath/half.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "kutils/pixels/data_window.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/cryptomatte.h"
#include "kutils/imgfiles/image_writer.h"
#include "kutils/klimg/exr_file.h"
#include "kutils/klimg/exr_header_wrapper.h"
#include "kutils/klimg/exr_streams.h"

using KUtils::ErrorCode;

namespace {

// Remembers a failed write or seek: OpenEXR completes the file in its
// destructor and drops the errors it meets there.
class CheckedEXROutputStream : public EXROutputStream {
 public:
  using EXROutputStream::EXROutputStream;
  void write(const char c[], int n) override {
    try {
      EXROutputStream::write(c, n);
    } catch (...) {
      // The error is noted and passed on, so OpenEXR still sees it while the flag survives even if
      // the library swallows the exception.
      failed = true;
      throw;
    }
  }
  void seekp(uint64_t position) override {
    try {
      EXROutputStream::seekp(position);
    } catch (...) {
      failed = true;
      throw;
    }
  }
  // Never reset; SaveEXRFile_pb reads it after the OpenEXR file object is gone.
  bool failed = false;
};

// x1 and y1 lie one past the last pixel, so the width is x1 - x0.
struct WriteRegion {
  int32_t x0, y0, x1, y1;
};

// Receives the rows that getChannelPixels delivers and passes each on to OpenEXR as one scan line.
// It holds references to the file and the channel names, so both must outlive it.
class EXRWriter : public KUtils::ImageWriteCb {
 public:
  EXRWriter(int32_t colorChannel, int32_t alphaChannel, const WriteRegion& rect, KUtils::PixelFormat format, int32_t mode,
            int32_t bytesPerPixel, int32_t saveFlags, Imf::OutputFile& file, const std::vector<std::string>& names,
            bool integer, bool halfChannels, int32_t offsetX)
      : ImageWriteCb(colorChannel, alphaChannel, rect.x1, rect.y1, format, 0, mode, bytesPerPixel, saveFlags),
        file_(file),
        names_(names),
        integer_(integer),
        half_(halfChannels && !integer),
        rect_(rect),
        offsetX_(offsetX),
        line_(static_cast<size_t>(rect.x1 - rect.x0) * static_cast<size_t>(bytesPerPixel)),
        halves_(half_ ? static_cast<size_t>(rect.x1 - rect.x0) * 4 : 0) {
    // The base constructor is given only the far corner; the near corner and the row width are set
    // here.
    x0 = rect.x0;
    y0 = rect.y0;
    rowWidth = rect.x1 - rect.x0;
  }

  void writeRow(int32_t rx0, int32_t rx1, int32_t, void* rowBuffer, void*, int32_t, int32_t) override {
    // After a first error the remaining rows are dropped, so that error is the one reported.
    if (KUtils::pullHasError(*this)) return;
    try {
      const size_t count = static_cast<size_t>(rx1 - rx0);
      Imf::PixelType type = integer_ ? Imf::UINT : Imf::FLOAT;
      size_t xStride = static_cast<size_t>(bytesPerPixel), sampleBytes = 4;
      char* data = reinterpret_cast<char*>(line_.data());
      if (half_) {
        // Four delivered floats a pixel become halves (round to nearest even).
        const auto* values = static_cast<const float*>(rowBuffer);
        // Four values a pixel are converted even when no alpha is written. The 8-byte stride then
        // steps over the fourth, as names_ has only three entries.
        for (size_t i = 0; i < count * 4; ++i) halves_[i] = half(values[i]);
        type = Imf::HALF;
        xStride = 4 * sizeof(half);
        sampleBytes = sizeof(half);
        data = reinterpret_cast<char*>(halves_.data());
      } else {
        // line_ holds one row of the rectangle, so a delivered row must not be wider than that.
        std::memcpy(line_.data(), rowBuffer, count * static_cast<size_t>(bytesPerPixel));
      }
      // Slices based so that this line's first pixel falls on the buffer's
      // start; a y stride of 0 serves every line.
      char* origin = data - (int64_t{rect_.x0} + offsetX_) * static_cast<int64_t>(xStride);
      // With rect_.x0 = 100, an offset of 20 and 8-byte half pixels, origin lies 960 bytes before
      // data; OpenEXR adds 120 * 8 for the line's first pixel and lands on data.
      Imf::FrameBuffer frame;
      for (size_t i = 0; i < names_.size(); ++i)
        frame.insert(names_[i], Imf::Slice(type, origin + i * sampleBytes, xStride, 0, 1, 1, 0.0));
      file_.setFrameBuffer(frame);
      // OpenEXR counts the lines itself and the row's y is not looked at, so rows must come top to
      // bottom, one call for each.
      file_.writePixels(1);
    } catch (const std::exception& e) {
      const char* text = e.what();
      // The exception stops here and is recorded on this callback, where the check at the top of
      // writeRow finds it.
      reportWriteError(this, "EXRWriter::bufferReady", "EXR write error: (%s)", text ? text : "Unknown error");
    }
  }

 private:
  Imf::OutputFile& file_;
  // The position in the list is also the sample's position within the pixel, so the order R, G, B,
  // A has to match the delivered data.
  const std::vector<std::string>& names_;
  bool integer_;
  // Must stay declared before halves_, whose initializer reads it.
  bool half_;
  WriteRegion rect_;
  int32_t offsetX_;
  std::vector<uint8_t> line_;
  std::vector<half> halves_;
};

Imf::Compression compressionOf(int32_t setting) {
  // Settings 1 to 10 are the library's values shifted by one: 1 is no compression, 4 is ZIP and 10
  // is DWAB. Anything else, 0 included, falls back to ZIP.
  return setting >= 1 && setting <= 10 ? static_cast<Imf::Compression>(setting - 1) : Imf::ZIP_COMPRESSION;
}

}  // namespace

// Settles the rectangle, completes the header, then lets the source push its rows through an
// EXRWriter. Exceptions from the stream or OpenEXR end up in out; source must not be null.
ErrorCode SaveEXRFile_pb(ErrorCode& out, const KUtils::CharString& fileName, KUtils::PixelBufferInterface* source,
                         int32_t colorChannel, int32_t alphaChannel, int32_t saveFlags, float pixelAspect,
                         const KUtils::CryptomatteChannelLookup* cryptomatteLookup, const char* channelName) {
  out = ErrorCode();
  const int32_t width = source->getWidth(), height = source->getHeight();
  const KUtils::ImageWriterOptions& options = KUtils::writerOptionsOf(*source);
  WriteRegion region{0, 0, width, height};
  if (!options.region.wholeImage)
    region = {options.region.x, options.region.y, options.region.x + options.region.width, options.region.y + options.region.height};
  WriteRegion rect{0, 0, width, height};
  // Clipping to alpha takes precedence over clipping to the region, but stays within it. With
  // neither flag the whole image is written and the region is ignored.
  if (saveFlags & KUtils::SaveFlag::ClipToAlpha) {
    const KUtils::DataWindow alpha = KUtils::findDataWindow(*source, width, height);
    rect = {std::max(alpha.left, region.x0), std::max(alpha.top, region.y0), std::min(alpha.right, region.x1),
            std::min(alpha.bottom, region.y1)};
    // Where nothing is left, one pixel at the region's corner is kept, because a data window can't
    // be empty.
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) rect = {region.x0, region.y0, region.x0 + 1, region.y0 + 1};
  } else if (saveFlags & KUtils::SaveFlag::ClipToRegion) {
    rect = {std::clamp(region.x0, 0, width), std::clamp(region.y0, 0, height), std::clamp(region.x1, 0, width),
            std::clamp(region.y1, 0, height)};
  }
  try {
    // Checked before the stream is created, so an empty rectangle fails without touching the
    // output file.
    if (width <= 0 || height <= 0 || rect.x1 <= rect.x0 || rect.y1 <= rect.y0)
      throw std::runtime_error("Empty image or region");
    Imf::Header header(width, height, pixelAspect, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, compressionOf(options.exrCompression));
    // The far corner is inclusive, hence the - 1: an offset of 10 and a rectangle from 0 to 100
    // give 10 to 109. The display window stays at the image's full size and isn't shifted.
    header.dataWindow() = Imath::Box2i(Imath::V2i(options.exrOffsetX + rect.x0, options.exrOffsetY + rect.y0),
                                       Imath::V2i(options.exrOffsetX + rect.x1 - 1, options.exrOffsetY + rect.y1 - 1));
    const char* extra = options.exrExtraAttributes.ptr();
    if (extra && *extra) {
      ErrorCode parse;
      KUtils::CryptomatteAttrFilter filter(cryptomatteLookup, header, channelName);
      // Attributes that fail to parse are reported on stderr and the image is still written. The
      // cryptomatte filter needs both the lookup and a channel name.
      if (cryptomatteLookup && channelName ? KUtils::writeCryptomatteAttributes(parse, filter, extra)
                                           : writeEXRHeaderAttributes(parse, header, extra)) {
        char text[511];
        parse.getErrorText(text, sizeof text);
        std::fprintf(stderr, "%s\n", text);
      }
    }
    if (options.cameraInfo.present) writeExrCameraInfo(header, options.cameraInfo.camera);
    writeExrKeloInfo(header, options.rendererInfo);
    if (const PluginBase* owner = source->getOwner())
      if (auto* layers = static_cast<KUtils::FrameBufferLayersInterface*>(
              owner->getInterface(KUtils::FrameBufferLayersInterface::kInterfaceID))) {
        ErrorCode failed;
        KUtils::CharString json;
        // The layer description is optional: an error or a null text just leaves the attribute
        // out.
        if (!layers->getLayersText(failed, json) && json.ptr())
          header.insert("kfb2_layers_json", Imf::StringAttribute(json.ptr()));
      }
    bool floats = options.exrBitsPerChannel == 32 || (saveFlags & KUtils::SaveFlag::ChannelFlag40);
    KUtils::ChannelInfo channel{};
    // channel is only relied on when this succeeded, which is why known guards its use below.
    const bool known = source->getChannelInfo(colorChannel, &channel) != 0;
    // A cryptomatte layer's image under a lossy DWA compression keeps full
    // floats, in channels named as the cryptomatte readers expect.
    const Imf::Compression compression = header.compression();
    const bool cryptomatte = cryptomatteLookup && known &&
                             (compression == Imf::DWAA_COMPRESSION || compression == Imf::DWAB_COMPRESSION) &&
                             cryptomatteLookup->namesLayerChannel(channel.name);
    if (cryptomatte) floats = true;
    const bool integer = (saveFlags & KUtils::SaveFlag::IntegerChannels) && known && channel.type == KUtils::ChannelType::Int;
    std::vector<std::string> names;
    if (integer) {
      // Integer output has a single channel, named after the source channel or "I" if that has no
      // name.
      names.push_back(channel.name ? channel.name : "I");
      header.channels().insert(names[0], Imf::Channel(Imf::UINT));
    } else {
      names = cryptomatte ? std::vector<std::string>{"red", "green", "blue"} : std::vector<std::string>{"R", "G", "B"};
      if (alphaChannel >= 0) names.push_back("A");
      // The type declared here must agree with the slices EXRWriter builds, as OpenEXR refuses a
      // mismatch; that is why !floats is passed to the writer below.
      for (const auto& name : names) header.channels().insert(name, Imf::Channel(floats ? Imf::FLOAT : Imf::HALF));
    }
    // The stream outlives the OpenEXR file, which completes the file (its
    // line offsets) when it goes; closing the stream then reports a full disk.
    CheckedEXROutputStream stream(fileName.ptr());
    {
      // The constructor writes the header to the stream, so attributes and channels have to be
      // complete by this point.
      Imf::OutputFile file(stream, header, initEXRThreadPool());
      EXRWriter writer(colorChannel, alphaChannel, rect, integer ? KUtils::PixelFormat::GreyInt32 : KUtils::PixelFormat::RgbaFloat,
                       (saveFlags & KUtils::SaveFlag::ColorCorrections) ? 1 : 3, integer ? 4 : 16, saveFlags, file, names,
                       integer, !floats, options.exrOffsetX);
      // Drives the whole transfer: writeRow runs from inside this call.
      out = source->getChannelPixels(&writer);
    }
    // An error from the transfer is kept; a failed close or stream is reported only if there was
    // none before it.
    if (ErrorCode closed = stream.close(); (closed || stream.failed) && !out)
      out = ErrorCode("SaveEXRFile_pb", KUtils::kImgErrWrite, "Error closing image file");
  } catch (const std::exception& e) {
    const char* text = e.what();
    out = ErrorCode("SaveEXRFile_pb", KUtils::kImgErrWrite, "EXR write error: %s", text ? text : "NULL");
  }
  return out;
}
