#pragma once
// The object through which renders are saved: it keeps the options of every
// format and picks, per file name and flags, the multi-channel file or one
// single-layer file per render element.

#include <cstdint>

#include "kutils/charstring.h"
#include "kutils/error_code.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/image_writer.h"
#include "kutils/plugin_base.h"
#include "kutils/region_data.h"

namespace KUtils {

class ImageWriterInterface : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2005120902;
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_IMAGE_WRITER_INTERFACE"; }

  virtual ErrorCode writeImage(ErrorCode& out, const CharString& fileName, int fileType, PixelBufferInterface* source,
                               int saveFlags, int frame) = 0;
  // The colour channel's file name under the current naming; true when its
  // folder must be made.
  virtual bool getOutputFileName(const CharString& fileName, int fileType, int saveFlags, int frame, char* buffer,
                                 int bufferSize) = 0;
  virtual int getFileTypeCount() = 0;
  // False for an index outside the table; the record is then untouched.
  virtual bool getFileType(int index, ImageFileTypeRow* record) = 0;
};

class DefaultImageWriter : public PluginBase, public ImageWriterInterface {
 public:
  DefaultImageWriter() : options_(this) {}

  PluginInterface* getInterface(uint64_t id) const override;
  PluginBase* getOwner() const override { return const_cast<DefaultImageWriter*>(this); }

  ErrorCode writeImage(ErrorCode& out, const CharString& fileName, int fileType, PixelBufferInterface* source,
                       int saveFlags, int frame) override;
  bool getOutputFileName(const CharString& fileName, int fileType, int saveFlags, int frame, char* buffer,
                         int bufferSize) override;
  int getFileTypeCount() override { return kImageFileTypeCount; }
  bool getFileType(int index, ImageFileTypeRow* record) override;

  ImageWriterOptions& options() { return options_.options; }

 private:
  ImageWriterOptionsInterface options_;
};

// A new writer's interface, or null when it cannot be made.
ImageWriterInterface* newDefaultImageWriter();
// Destroys the writer that owns `writer`; null does nothing.
void deleteImageWriter(ImageWriterInterface* writer);

}  // namespace KUtils
