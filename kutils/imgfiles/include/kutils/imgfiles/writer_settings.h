/*
 * The classes here hold no data: apart from the identity methods their members are pure virtual,
 * so storing a value, checking its range and supplying a default fall to the class that implements
 * them. A host asks for an interface by id and then calls setters on the pointer it gets. The
 * identity exists twice, as the static kInterfaceID for code that knows the type and as the
 * virtual getInterfaceID for code that holds a base pointer, and both must give the same number.
 * An id, a name or the order of the virtual methods is a contract between host and writer, so both
 * have to be built from the same declarations.
 */
#pragma once
// The typed settings interfaces through which a host sets the options of an
// image writer, one interface per format or concern, each found by its id.

#include <cstdint>
#include <memory>

#include "kutils/strings/charstring.h"
#include "kutils/imgfiles/image_writer.h"
#include "kutils/klimg/kelo_info_map.h"
#include "kutils/klimg/ri_attribute.h"
#include "kutils/plugin_api/plugin_base.h"

namespace KUtils {

// An interface that is a sub-object of its owner, known by id and name.
template <uint64_t Id>
class SettingsInterface : public PluginInterface {
 public:
  // Because the id is a template argument, each id makes a base class of its own. A writer that
  // derives from several of these interfaces therefore contains several PluginInterface
  // sub-objects, and a cast to PluginInterface has to go through one named interface to be
  // unambiguous.
  static constexpr uint64_t kInterfaceID = Id;
};

// The text and camera getters return objects by value, while the offset comes back through two
// references, so a caller must supply both variables.
class ExrSettingsInterface : public SettingsInterface<2007020801> {
 public:
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_EXRSETTINGS"; }
  virtual void setExrCompression(int32_t compression) = 0;
  virtual void setExrBitsPerChannel(int32_t bits) = 0;
  virtual void setExrExtraAttributes(const CharString& text) = 0;
  virtual void setCameraInfo(const WriterCameraInfo& camera) = 0;
  virtual int32_t getExrCompression() const = 0;
  virtual int32_t getExrBitsPerChannel() const = 0;
  virtual CharString getExrExtraAttributes() const = 0;
  virtual WriterCameraInfo getCameraInfo() const = 0;
  virtual void setExrOffset(int32_t x, int32_t y) = 0;
  virtual void getExrOffset(int32_t& x, int32_t& y) const = 0;
};

// Answers both its own id and that of ExrSettingsInterface.
class ExrSettingsInterface2 : public ExrSettingsInterface {
 public:
  // Hides the constant inherited from ExrSettingsInterface, which stays 2007020801 under its own
  // name. The two identity methods are overridden again for the same reason: the base versions are
  // bound to the base constant and name, so without these an object would report itself as the
  // older interface.
  static constexpr uint64_t kInterfaceID = 2021102177;
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_EXRSETTINGS2"; }
  virtual void setExrFileKind(int32_t kind) = 0;
  virtual int32_t getExrFileKind() const = 0;
  // Stores clones of the list's attributes in place of the old ones.
  virtual void setExrRIAttributes(const RIAttributeList& attributes) = 0;
  // A new list of clones.
  virtual std::unique_ptr<RIAttributeList> getExrRIAttributes() const = 0;
};

// Has setters only, so a host cannot read these values back through it. They correspond to the
// separator, frameDigits, elementFolders and colorAsRgba parameters of buildElementFileName.
class FileNameFormatInterface : public SettingsInterface<2007101701> {
 public:
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_IMAGE_WRITER_FILENAME_FORMAT"; }
  virtual void setFileNameSeparator(char separator) = 0;
  virtual void setFrameDigits(int32_t digits) = 0;
  virtual void setElementFolders(bool enabled) = 0;
  virtual void setColorAsRgba(bool enabled) = 0;
};

class PngSettingsInterface : public SettingsInterface<2007111501> {
 public:
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_PNGSETTINGS"; }
  virtual void setPngCompressionLevel(int32_t level) = 0;
  virtual void setPngBitsPerChannel(int32_t bits) = 0;
  virtual int32_t getPngCompressionLevel() const = 0;
  virtual int32_t getPngBitsPerChannel() const = 0;
};

class JpegSettingsInterface : public SettingsInterface<2007111505> {
 public:
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_JPEGSETTINGS"; }
  virtual void setJpegQuality(int32_t quality) = 0;
  virtual int32_t getJpegQuality() const = 0;
};

class TiffSettingsInterface : public SettingsInterface<2008012306> {
 public:
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_TIFFSETTINGS"; }
  // The format stays part of the method name here and in the other interfaces: in a class that
  // implements several of them, equal signatures would be overridden by one function and the
  // formats would share one setting.
  virtual void setTiffBitsPerChannel(int32_t bits) = 0;
  virtual int32_t getTiffBitsPerChannel() const = 0;
  virtual void setTiffInterleaved(int32_t interleaved) = 0;
  virtual int32_t getTiffInterleaved() const = 0;
};

class SgiSettingsInterface : public SettingsInterface<2010050702> {
 public:
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_SGISETTINGS"; }
  virtual void setSgiBitsPerChannel(int32_t bits) = 0;
  virtual int32_t getSgiBitsPerChannel() const = 0;
};

// The getters for region, channel list, camera, region data and scene hand out pointers to const
// rather than copies, so the caller neither owns nor frees the result.
class RawImageSettingsInterface : public SettingsInterface<2010081801> {
 public:
  using Region = ImageWriterOptions::Region;
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_RAW_IMAGE_SETTINGS"; }
  virtual void setRawBitsPerChannel(int32_t bits) = 0;
  virtual void setImageWidth(int32_t width) = 0;
  virtual void setImageHeight(int32_t height) = 0;
  virtual void setPixelAspect(float aspect) = 0;
  virtual void setRegion(const Region& region) = 0;
  virtual void setTileWidth(int32_t width) = 0;
  virtual void setTileHeight(int32_t height) = 0;
  virtual void setTileParam(int32_t value) = 0;
  // Copies the pointers; null only empties the list.
  virtual void setChannelList(const RegionChannelList* channels) = 0;
  // The camera methods need names different from those in ExrSettingsInterface: getCameraInfo
  // returns a value there and a pointer here, and one class could not override both under one
  // name.
  virtual void setRawCameraInfo(const WriterCameraInfo& camera) = 0;
  virtual void setRegionData(const KLRegionData* region) = 0;
  virtual int32_t getRawBitsPerChannel() const = 0;
  virtual int32_t getImageWidth() const = 0;
  virtual int32_t getImageHeight() const = 0;
  virtual float getPixelAspect() const = 0;
  virtual const Region* getRegion() const = 0;
  virtual int32_t getTileWidth() const = 0;
  virtual int32_t getTileHeight() const = 0;
  virtual int32_t getTileParam() const = 0;
  virtual const RegionChannelList* getChannelList() const = 0;
  virtual const WriterCameraInfo* getRawCameraInfo() const = 0;
  virtual const KLRegionData* getRegionData() const = 0;
  virtual void setSceneInfo(const SceneInfo& scene) = 0;
  virtual const SceneInfo* getSceneInfo() const = 0;
  // The array carries no length of its own, so count must match it; a reader pairs
  // getColorCorrections with getColorCorrectionCount in the same way.
  virtual void setColorCorrections(int32_t count, ColCor* const* corrections) = 0;
  virtual int32_t getColorCorrectionCount() const = 0;
  virtual ColCor* const* getColorCorrections() const = 0;
};

class TgaSettingsInterface : public SettingsInterface<2010110901> {
 public:
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_TGASETTINGS"; }
  // When saving TGA, type 2 gives raw rows and type 10 run-length packets.
  virtual void setTgaImageType(int32_t type) = 0;
};

class ColorCorrectionSettingsInterface : public SettingsInterface<2014100901> {
 public:
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_COLOR_CORRECTION_SETTINGS"; }
  virtual void setWriteColorCorrections(int32_t enabled) = 0;
};

class KeloInfoInterface : public SettingsInterface<2015111116> {
 public:
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_KELO_INFO"; }
  // Replaces the stored map with a copy of `info`.
  virtual void setRendererInfo(const KeloInfoMap& info) = 0;
  // Returns a map by value, so a change meant for the writer has to be passed back through
  // setRendererInfo.
  virtual KeloInfoMap getRendererInfo() const = 0;
};

}  // namespace KUtils
