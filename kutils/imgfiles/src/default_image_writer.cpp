/*
 * Saves images either as one multi-channel file or through the render-element writer, judged by
 * the file name's extension and the save flags. The settings interfaces given out by getInterface
 * and the options object belong to the same writer, which reads those options when it saves. For
 * the length of a save the options are attached to the source's owner, where the format code looks
 * them up. Two free functions at the end create and destroy the writer.
 */
#include "kutils/imgfiles/default_image_writer.h"

#include <strings.h>

#include <cstdlib>
#include <new>

#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/multi_channel.h"
#include "kutils/imgfiles/render_elements.h"

namespace KUtils {

PluginInterface* DefaultImageWriter::getInterface(uint64_t id) const {
  auto* self = const_cast<DefaultImageWriter*>(this);
  switch (id) {
    case ImageWriterInterface::kInterfaceID: return static_cast<ImageWriterInterface*>(self);
    case ExrSettingsInterface::kInterfaceID:
    case ExrSettingsInterface2::kInterfaceID: return static_cast<ExrSettingsInterface2*>(self);
    case FileNameFormatInterface::kInterfaceID: return static_cast<FileNameFormatInterface*>(self);
    case PngSettingsInterface::kInterfaceID: return static_cast<PngSettingsInterface*>(self);
    case JpegSettingsInterface::kInterfaceID: return static_cast<JpegSettingsInterface*>(self);
    case TiffSettingsInterface::kInterfaceID: return static_cast<TiffSettingsInterface*>(self);
    case SgiSettingsInterface::kInterfaceID: return static_cast<SgiSettingsInterface*>(self);
    case RawImageSettingsInterface::kInterfaceID: return static_cast<RawImageSettingsInterface*>(self);
    case TgaSettingsInterface::kInterfaceID: return static_cast<TgaSettingsInterface*>(self);
    case ColorCorrectionSettingsInterface::kInterfaceID: return static_cast<ColorCorrectionSettingsInterface*>(self);
    case KeloInfoInterface::kInterfaceID: return static_cast<KeloInfoInterface*>(self);
    // options_ is a member, not a base class, so its address is returned instead of a cast of
    // self; writeImage attaches this same object to the source's owner.
    case ImageWriterOptionsInterface::kInterfaceID: return &self->options_;
    default: return PluginBase::getInterface(id);
  }
}

void DefaultImageWriter::setExrRIAttributes(const RIAttributeList& attributes) {
  o().exrRIAttributes.copyFrom(attributes);
}

// The caller owns the returned list, a fresh one filled from the stored attributes.
std::unique_ptr<RIAttributeList> DefaultImageWriter::getExrRIAttributes() const {
  auto copy = std::make_unique<RIAttributeList>();
  copy->copyFrom(o().exrRIAttributes);
  return copy;
}

ErrorCode DefaultImageWriter::writeImage(ErrorCode& out, const CharString& fileName, int fileType,
                                         PixelBufferInterface* source, int saveFlags, int frame) {
  int flags = saveFlags;
  if (options().writeColorCorrections) flags |= SaveFlag::ColorCorrections;
  // The variable can only take the bit away, even when the caller passed it in saveFlags. Just the
  // first character counts: 0 clears the bit, while 1, an empty value or an unset variable leaves
  // flags alone.
  if (const char* env = std::getenv("KELO_WRITE_COLOR_CORRECTIONS"); env && env[0] == '0') flags &= ~SaveFlag::ColorCorrections;
  // The format writers find the options, and a host's EXIF block, through
  // the source's owner.
  PluginBase* owner = source ? source->getOwner() : nullptr;
  // The result is kept so that the end of the method detaches only what this call attached.
  const bool added = owner && owner->addInterface(&options_, 0);
  PluginInterface* exif = getInterface(ExifDataInterface::kInterfaceID);
  const bool exifAdded = owner && exif && owner->addInterface(exif, 0);
  char extension[64] = {};
  const bool known = findImageFileType(fileName.ptr(), extension, sizeof extension) >= 0;
  // A klimg name takes the multi-channel path whatever the flags. An exr name takes it only with
  // MultiLayerExr set and otherwise goes to saveRenderElements, as does a name of unknown type.
  if (known && (strcasecmp(extension, "klimg") == 0 ||
                (strcasecmp(extension, "exr") == 0 && (flags & SaveFlag::MultiLayerExr)))) {
    auto* layers = static_cast<FrameBufferLayersInterface*>(getInterface(FrameBufferLayersInterface::kInterfaceID));
    SaveMultiChannelFile(out, fileName, options(), frame, options().frameDigits, {&options().rendererInfo, layers}, flags);
  } else {
    const ImageWriterOptions& o = options();
    // A writer whose pixel aspect was never set saves square pixels.
    saveRenderElements(out, fileName, source, fileType, frame, o.fileNameSeparator, o.frameDigits, o.elementFolders, flags,
                       o.colorAsRgba, o.pixelAspect > 0.0f ? o.pixelAspect : 1.0f);
  }
  if (exifAdded) owner->removeInterface(exif);
  if (added) owner->removeInterface(&options_);
  return out;
}

// Uses the same separator, digit count and folder setting that writeImage hands to
// saveRenderElements, so a change to one call needs the same change in the other.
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

// The cast back to the full class is valid only for writers made by newDefaultImageWriter; null is
// ignored.
void deleteImageWriter(ImageWriterInterface* writer) {
  if (writer) delete static_cast<DefaultImageWriter*>(writer);
}

}  // namespace KUtils
