#include "kutils/imgfiles/default_image_writer.h"

#include <strings.h>

#include <cstdlib>
#include <new>

#include "kutils/image_error.h"
#include "kutils/imgfiles/multi_channel.h"
#include "kutils/imgfiles/render_elements.h"

namespace KUtils {

PluginInterface* DefaultImageWriter::getInterface(uint64_t id) const {
  auto* self = const_cast<DefaultImageWriter*>(this);
  if (id == ImageWriterInterface::kInterfaceID) return static_cast<ImageWriterInterface*>(self);
  if (id == ImageWriterOptionsInterface::kInterfaceID) return &self->options_;
  return PluginBase::getInterface(id);
}

ErrorCode DefaultImageWriter::writeImage(ErrorCode& out, const CharString& fileName, int fileType,
                                         PixelBufferInterface* source, int saveFlags, int frame) {
  int flags = saveFlags;
  if (options().writeColorCorrections) flags |= SaveFlag::ColorCorrections;
  if (const char* env = std::getenv("KELO_WRITE_COLOR_CORRECTIONS"); env && env[0] == '0') flags &= ~SaveFlag::ColorCorrections;
  // The format writers find the options through the source's owner.
  PluginBase* owner = source ? source->getOwner() : nullptr;
  const bool added = owner && owner->addInterface(&options_, 0);
  char extension[64] = {};
  const bool known = findImageFileType(fileName.ptr(), extension, sizeof extension) >= 0;
  if (known && (strcasecmp(extension, "klimg") == 0 ||
                (strcasecmp(extension, "exr") == 0 && (flags & SaveFlag::MultiLayerExr)))) {
    SaveMultiChannelFile(out, fileName, options(), frame, options().frameDigits, flags);
  } else {
    const ImageWriterOptions& o = options();
    saveRenderElements(out, fileName, source, fileType, frame, o.fileNameSeparator, o.frameDigits, o.elementFolders, flags,
                       o.colorAsRgba);
  }
  if (added) owner->removeInterface(&options_);
  return out;
}

bool DefaultImageWriter::getOutputFileName(const CharString& fileName, int, int saveFlags, int frame, char* buffer,
                                           int bufferSize) {
  const ChannelInfo colour{ChannelType::Color, "rgba", 1};
  const ImageWriterOptions& o = options();
  return buildElementFileName(fileName, colour, o.fileNameSeparator, (saveFlags & SaveFlag::FrameNumber) != 0, frame,
                              o.frameDigits, buffer, bufferSize, o.elementFolders, false);
}

bool DefaultImageWriter::getFileType(int index, ImageFileTypeRow* record) {
  if (index < 0 || index >= kImageFileTypeCount || !record) return false;
  *record = imageFileTypes()[index];
  return true;
}

ImageWriterInterface* newDefaultImageWriter() {
  auto* writer = new (std::nothrow) DefaultImageWriter();
  return writer ? static_cast<ImageWriterInterface*>(writer) : nullptr;
}

void deleteImageWriter(ImageWriterInterface* writer) {
  if (writer) delete static_cast<DefaultImageWriter*>(writer);
}

}  // namespace KUtils
