// Reading OpenEXR files through the raw image file interface: the file's
// channels grouped back into render channels, their metadata from
// "keloChannelInfo", the other attributes, and the pixels group by group.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTestFile.h>
#include <OpenEXR/ImfThreading.h>
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "kutils/klimg/exr_file.h"
#include "kutils/strings/text_helpers.h"
#include "kutils/threads/thread_manager.h"

using KUtils::ErrorCode;

namespace {

bool equalNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Maps a channel name to an alias number. getAlias compares without regard to case and takes the
// first matching row.
struct AliasRow {
  const char* name;
  int32_t alias;
};

constexpr AliasRow kAliases[] = {
    {"RGB", 126},
    {"RGB Color", 126},
    {"Alpha", 125},
    {"KeloAlpha", 125},
    {"atmosphere", 100},
    {"KeloAtmosphere", 100},
    {"background", 124},
    {"KeloBackground", 124},
    {"diffuseFilter", 101},
    {"KeloDiffuseFilter", 101},
    {"globalIllumination", 108},
    {"KeloGlobalIllumination", 108},
    {"lighting", 107},
    {"KeloLighting", 107},
    {"noiseLevel", 142},
    {"KeloNoiseLevel", 142},
    {"defocusAmount", 146},
    {"reflection", 102},
    {"KeloReflection", 102},
    {"reflectionFilter", 118},
    {"KeloReflectionFilter", 118},
    {"refraction", 103},
    {"KeloRefraction", 103},
    {"refractionFilter", 120},
    {"KeloRefractionFilter", 120},
    {"specular", 106},
    {"KeloSpecular", 106},
    {"worldNormals", 145},
    {"worldPositions", 143},
    {"WPP", 143},
    {"KeloDenoiser", 144},
    {"Z", 117},
};

// Runs parallel to the fields array in readExrCameraInfo: entry i here is stored through pointer i
// there, so both lists must change together.
constexpr const char* kCameraFloats[] = {"cameraAperture",  "cameraFov",      "cameraTargetDistance",
                                         "cameraNearRange", "cameraFarRange", "cameraNearClip",
                                         "cameraFarClip",   "cameraFocalLength", "cameraFNumber"};

// OpenEXR refuses headers above these sizes before allocating anything.
std::once_flag gLimitsOnce;
// Tells applyDefaultLimits that the caller has chosen limits, so that the first open does not
// replace them with 16384.
bool gLimitsSet = false;

void applyDefaultLimits() {
  std::call_once(gLimitsOnce, [] {
    if (!gLimitsSet) {
      Imf::Header::setMaxImageSize(16384, 16384);
      Imf::Header::setMaxTileSize(16384, 16384);
    }
  });
}

}  // namespace

void setExrReadLimits(int maxWidth, int maxHeight) {
  gLimitsSet = true;
  Imf::Header::setMaxImageSize(maxWidth, maxHeight);
  Imf::Header::setMaxTileSize(maxWidth, maxHeight);
}

// Exact, case-sensitive match. ParseFile skips these names when it collects free attributes, since
// they are standard header fields or are read separately, like the camera values and
// keloChannelInfo.
bool isReservedExrAttribute(const char* name) {
  static constexpr const char* kReserved[] = {
      "cameraTransform", "cameraProjection", "cameraAperture",     "cameraFov",          "cameraTargetDistance",
      "cameraNearRange", "cameraFarRange",   "cameraNearClip",     "cameraFarClip",      "cameraFocalLength",
      "cameraFNumber",   "keloChannelInfo",  "displayWindow",      "dataWindow",         "pixelAspectRatio",
      "screenWindowCenter", "screenWindowWidth", "lineOrder",      "compression",        "channels",
      "name",            "type",             "view",               "version",            "chunkCount",
      "tiles",           "preview"};
  for (const char* r : kReserved) {
    if (std::strcmp(r, name) == 0) return true;
  }
  return false;
}

// Attributes that are absent or have another type leave their field at its default, because
// findTypedAttribute returns null for both.
bool readExrCameraInfo(const Imf::Header& header, CameraInfo& camera) {
  camera = CameraInfo{};
  if (const auto* m = header.findTypedAttribute<Imf::M44fAttribute>("cameraTransform")) {
    // The 16 floats are stored row by row: i = 6 reads row 1, column 2.
    for (int i = 0; i < 16; ++i) camera.cameraTransform[i] = m->value()[i / 4][i % 4];
  }
  if (const auto* p = header.findTypedAttribute<Imf::IntAttribute>("cameraProjection")) camera.cameraProjection = p->value();
  float* const fields[] = {&camera.cameraAperture,  &camera.cameraFov,      &camera.cameraTargetDistance,
                           &camera.cameraNearRange, &camera.cameraFarRange, &camera.cameraNearClip,
                           &camera.cameraFarClip,   &camera.cameraFocalLength, &camera.cameraFNumber};
  for (size_t i = 0; i < std::size(kCameraFloats); ++i) {
    if (const auto* f = header.findTypedAttribute<Imf::FloatAttribute>(kCameraFloats[i])) *fields[i] = f->value();
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(&camera);
  // True as soon as one byte of the struct is non-zero, so an attribute stored as 0 cannot by
  // itself make the camera count as present.
  return std::any_of(bytes, bytes + sizeof camera, [](uint8_t b) { return b != 0; });
}

// A stored type other than 7 is returned as it is. With 7 the type follows from the filled
// component slots: R, G and B give 2, while X, Y and Z, which set componentKind to 1, give 5. Two
// slots give 3 and four give 6, whatever the kind.
int32_t ExrChannelGroup::getType() const {
  if (type != 7) return type;
  const auto m = std::count_if(std::begin(componentNames), std::end(componentNames),
                               [](const std::string& n) { return !n.empty(); });
  switch (m) {
    case 2:
      return 3;
    case 3:
      return componentKind == 1 ? 5 : componentKind == 2 ? 4 : 2;
    case 4:
      return 6;
    default:
      return componentKind == 2 ? 4 : 1;
  }
}

// An alias already set, for example from keloChannelInfo, wins over the name. Otherwise only the
// part after the last dot counts: "beauty.Reflection" gives 102, and a name without a row gives
// 1000.
int32_t ExrChannelGroup::getAlias() const {
  if (alias != -1) return alias;
  const size_t dot = name.rfind('.');
  const std::string last = dot == std::string::npos ? name : name.substr(dot + 1);
  for (const AliasRow& row : kAliases) {
    if (equalNoCase(last, row.name)) return row.alias;
  }
  return 1000;
}

// Names match without regard to case, and the group keeps the spelling that created it.
ExrChannelGroup& ExrChannelGroupTable::findOrAdd(const std::string& name) {
  for (ExrChannelGroup& g : groups) {
    if (equalNoCase(g.name, name.c_str())) return g;
  }
  groups.emplace_back();
  groups.back().name = name;
  return groups.back();
}

// Rebuilds the groups from one header when parts is null, or from every part otherwise. The
// metadata is taken from first alone.
void ExrChannelGroupTable::build(const Imf::Header& first, const Imf::MultiPartInputFile* parts) {
  groups.clear();
  const int count = parts ? parts->parts() : 1;
  for (int j = 0; j < count; ++j) {
    const Imf::Header& header = parts ? parts->header(j) : first;
    // Channels of later parts are prefixed with the part name, so "R" in a part called "diffuse"
    // becomes "diffuse.R" and does not fall into the group of part 0.
    const std::string prefix = (j >= 1 && parts && header.hasName() && !header.name().empty()) ? header.name() + "." : "";
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
      const std::string full = prefix + it.name();
      const size_t firstDot = full.find('.');
      const std::string component = (j >= 1 && firstDot != std::string::npos) ? full.substr(firstDot + 1) : full;
      const Imf::PixelType pixel = it.channel().type;
      // The component name kept here is what ParseFile later inserts into the frame buffer, so it
      // has to be the name the channel has inside its part.
      auto set = [&](ExrChannelGroup& g, int32_t index, int32_t kind) {
        g.componentNames[index] = component;
        g.componentKind = kind;
        g.part = j;
        g.isHalf = pixel == Imf::HALF;
      };
      // Integer channels are never combined: each goes to the group of its full name with kind 2,
      // which makes getType return 4 and ParseFile read it as UINT.
      if (pixel == Imf::UINT) {
        set(findOrAdd(full), 0, 2);
        continue;
      }
      // Must run before the suffix tests, which would put a plain "A" into slot 3 of the colour
      // group. Only the full name counts: "diffuse.A" still becomes the fourth component of
      // "diffuse".
      if (equalNoCase(full, "A")) {
        ExrChannelGroup& g = findOrAdd("Alpha");
        g.componentNames[0] = component;
        g.part = j;
        g.isHalf = pixel == Imf::HALF;
        continue;
      }
      const size_t lastDot = full.rfind('.');
      const std::string suffix = lastDot == std::string::npos ? full : full.substr(lastDot + 1);
      // OpenEXR lists channels sorted by name, so B comes before G and R; the fixed slot index
      // restores the component order. An index still at -1 after the tests means a channel with a
      // group of its own.
      int32_t index = -1, kind = 0;
      if (equalNoCase(suffix, "R") || equalNoCase(suffix, "red")) {
        index = 0;
      } else if (equalNoCase(suffix, "G") || equalNoCase(suffix, "green")) {
        index = 1;
      } else if (equalNoCase(suffix, "B") || equalNoCase(suffix, "blue")) {
        index = 2;
      } else if (equalNoCase(suffix, "A") || equalNoCase(suffix, "alpha")) {
        index = 3;
      } else if (equalNoCase(suffix, "X")) {
        index = 0, kind = 1;
      } else if (equalNoCase(suffix, "Y")) {
        index = 1, kind = 1;
      } else if (equalNoCase(suffix, "Z") && lastDot != std::string::npos && !equalNoCase(full, "depth.Z")) {
        // A plain "Z" and "depth.Z" are left out, so each stays a single-component group whose
        // last name part gives alias 117. "normals.Z" fills slot 2 of "normals".
        index = 2, kind = 1;
      }
      if (index < 0) {
        set(findOrAdd(full), 0, 0);
        continue;
      }
      // Channels without a layer share this group, whose name matches the "RGB Color" row and so
      // gets alias 126.
      const std::string group = (lastDot == std::string::npos || lastDot == 0) ? "RGB color" : full.substr(0, lastDot);
      set(findOrAdd(group), index, kind);
    }
  }
  if (const auto* text = first.findTypedAttribute<Imf::StringAttribute>("keloChannelInfo")) {
    const ChannelInfoMap info = ChannelInfoMap::fromJson(text->value());
    for (ExrChannelGroup& g : groups) {
      const ChannelInfoMap::Record* r = info.find(g.name);
      const size_t dot = g.name.find('.');
      // A group from a later part may be recorded without its part name, so "diffuse.lighting" is
      // also looked up as "lighting".
      if (!r && g.part >= 1 && dot != std::string::npos) r = info.find(g.name.substr(dot + 1));
      if (r) {
        g.alias = r->alias;
        g.index = r->index;
        g.flags = r->flags;
      }
    }
    // Records with flag 0x2 or 0x200 become groups of their own without component names. They take
    // their type from the record, as there are no components to derive it from, and ParseFile
    // announces them but reads no pixels for them.
    for (const auto& [key, r] : info.entries()) {
      if (!(r.flags & (0x2 | 0x200))) continue;
      ExrChannelGroup g;
      g.name = key;
      g.alias = r.alias;
      g.index = r.index;
      g.flags = r.flags;
      g.type = r.type;
      groups.push_back(std::move(g));
    }
    // Being stable, the sort keeps groups with equal indexes in the order in which they were
    // added.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ExrChannelGroup& a, const ExrChannelGroup& b) { return a.index < b.index; });
  } else {
    // Without metadata the colour group is swapped to the front: Alpha, RGB color, depth.Z becomes
    // RGB color, Alpha, depth.Z.
    const auto rgb = std::find_if(groups.begin(), groups.end(), [](const ExrChannelGroup& g) { return g.getAlias() == 126; });
    if (rgb != groups.end()) std::iter_swap(groups.begin(), rgb);
  }
  if (const auto* up = first.findTypedAttribute<Imf::IntAttribute>("keloChannelsHasUpscaling")) upscaled = up->value();
}

ErrorCode ExrFileDataBase::open() {
  // OpenEXR checks the limits while it reads the header, so they must be in place before the file
  // object is constructed.
  applyDefaultLimits();
  try {
    // The constructor throws on failure before the assignment takes place, so inputFile then keeps
    // its previous value.
    inputFile = std::make_unique<EXRInputFile>(fileName.c_str(), 0x80000, KUtils::getDefaultNumThreads());
  } catch (const std::exception& e) {
    return ErrorCode("ExrFileDataBase::open", -1, "Error opening OpenExr file: %s", e.what());
  }
  return {};
}

ErrorCode ExrFile::Open(const char* fileName, PStream*) {
  if (!fileName || !*fileName) return ErrorCode("ExrFile::Open", 1, "Empty filepath");
  bool tiled = false, deep = false, multiPart = false;
  // The probe only supplies the flags. Its result is ignored because a file that is not OpenEXR
  // makes data_->open() fail with a proper message.
  try {
    (void)Imf::isOpenExrFile(fileName, tiled, deep, multiPart);
  } catch (const std::exception&) {
    tiled = deep = multiPart = false;
  }
  deep_ = deep;
  const int32_t kind = tiled ? 1 : multiPart ? 2 : 0;
  // The data object is reused while the kind stays the same and is replaced when it changes;
  // Create and open then run in both cases.
  if (kind != kind_ || !data_) {
    kind_ = kind;
    data_ = makeExrFileData(kind);
  }
  if (ErrorCode e = Create(fileName, nullptr)) return e;
  return data_->open();
}

namespace {

// The components of a group packed in order: a lone "Y" or a "G,B" pair
// fills the first slots of a smaller element, never beyond it.
std::vector<std::string> presentComponents(const ExrChannelGroup& g) {
  std::vector<std::string> names;
  for (const std::string& n : g.componentNames) {
    if (!n.empty()) names.push_back(n);
  }
  return names;
}

}  // namespace

// Needs a successful Open. The callback first gets the geometry, then the channel list, camera and
// attributes, and last the pixels of one group after another.
ErrorCode ExrFile::ParseFile(RIFileCallback& callback, int32_t) {
  static constexpr const char* kWhere = "ExrFile::ParseFile";
  if (!data_ || !data_->inputFile) return ErrorCode(kWhere, -1, "File not opened");
  try {
    EXRInputFile& input = *data_->inputFile;
    const Imf::Header& h = input.header();
    const char* name = data_->fileName.c_str();
    callback.setFileKind(kind_);
    if (kind_ == 1) {
      // Opened a second time through the tiled interface just to ask for the tile size; it closes
      // again at the end of the block.
      EXRTiledInputFile tiled(name, Imf::globalThreadCount());
      callback.setTileSize(static_cast<int32_t>(tiled.tileXSize()), static_cast<int32_t>(tiled.tileYSize()));
    }
    callback.setDeep(deep_);
    const Imath::Box2i display = h.displayWindow(), window = h.dataWindow();
    // OpenEXR windows include both ends, so 0 to 1919 gives 1920. The 64-bit arithmetic keeps a
    // wide range from overflowing, and an inverted range counts as 1.
    auto extent = [](int32_t lo, int32_t hi) { return hi < lo ? int64_t{1} : int64_t{hi} - lo + 1; };
    const int64_t ww = extent(window.min.x, window.max.x), wh = extent(window.min.y, window.max.y);
    callback.setResolution(static_cast<int32_t>(extent(display.min.x, display.max.x)),
                           static_cast<int32_t>(extent(display.min.y, display.max.y)), h.pixelAspectRatio());
    const int32_t offsetX = window.min.x - display.min.x, offsetY = window.min.y - display.min.y;
    // The first value is -1 when the data window equals the display window. Otherwise the offsets
    // place the data inside the display: a data window starting at (100, 50) in a display at (0,
    // 0) gives 100 and 50.
    callback.setRenderRegion({window == display ? -1 : 0, offsetX, offsetY, static_cast<int32_t>(ww),
                              static_cast<int32_t>(wh)});
    std::unique_ptr<EXRMultiPartInputFile> parts;
    if (kind_ == 2) parts = std::make_unique<EXRMultiPartInputFile>(name, Imf::globalThreadCount());
    ExrChannelGroupTable table;
    table.build(h, parts.get());
    data_->upscaled = table.upscaled;

    // The first group that decides ends the search: a half group leaves 16, a non-half group
    // without flag 0x40 gives 32. Integer groups and non-half groups with 0x40 are passed over.
    int32_t bits = 16;
    for (const ExrChannelGroup& g : table.groups) {
      if (g.componentKind == 2) continue;
      if (g.isHalf) break;
      if (!(g.flags & 0x40)) {
        bits = 32;
        break;
      }
    }
    // Shifted by one, so OpenEXR's NO_COMPRESSION, which is 0, is reported as 1.
    callback.setCompressionInfo(static_cast<int32_t>(h.compression()) + 1, bits);
    callback.setNumChannels(static_cast<int32_t>(table.groups.size()));
    for (size_t i = 0; i < table.groups.size(); ++i) {
      ExrChannelGroup& g = table.groups[i];
      const int32_t alias = g.getAlias();
      // Alpha is announced as type 2 because its pixels are delivered below as three equal floats.
      const int32_t type = alias == 125 ? 2 : g.getType();
      // Replaces the index from the metadata with the position in the table. setImageData uses the
      // same number later, which ties the pixels to the announced channel.
      g.index = static_cast<int32_t>(i);
      callback.setChannel(g.index, type, alias, g.name.c_str(), g.flags);
    }
    CameraInfo camera;
    if (readExrCameraInfo(h, camera)) callback.setCameraInfo(camera);

    KeloInfoMap info;
    RIAttributeList attributes;
    for (auto it = h.begin(); it != h.end(); ++it) {
      if (isReservedExrAttribute(it.name())) continue;
      if (KUtils::wildcardMatch("keloInfo/?*", it.name(), true)) {
        if (const auto* s = dynamic_cast<const Imf::StringAttribute*>(&it.attribute())) {
          // Skips the nine characters of "keloInfo/", so "keloInfo/scene" is stored under "scene".
          // A matching attribute that is not a string is dropped and does not reach the other
          // list.
          info.insert(it.name() + 9, KUtils::CharString(s->value().c_str()));
        }
      } else if (RIAttribute* a = createRIAttribute(it.name(), it.attribute())) {
        attributes.add(a);
      }
    }
    if (info.count() > 0) callback.setKeloInfo(info);
    if (attributes.getCount() > 0) callback.setAttributeList(attributes);

    // Tables count elements in 32 bits.
    if (ww * wh > INT32_MAX / 4) {
      // The callback already has the channels and attributes at this point; after this error no
      // pixels follow.
      return ErrorCode(kWhere, -1, "OpenEXR error: %s", "data window too large");
    }
    const int32_t pixels = static_cast<int32_t>(ww * wh);
    for (const ExrChannelGroup& g : table.groups) {
      if (g.flags & (0x2 | 0x200)) continue;
      const std::vector<std::string> names = presentComponents(g);
      if (names.empty()) continue;
      const int32_t c = static_cast<int32_t>(names.size());
      const int32_t type = g.getType();
      KUtils::MBVTable data;
      // One element holds all components of a pixel, four bytes each, so an RGB group uses 12
      // bytes per element.
      data.setup(pixels, 4 * c, 0x2000000, static_cast<int32_t>(ww));
      const int32_t rowsPerPage = std::max<int32_t>(1, data.elementsPerPage() / static_cast<int32_t>(ww));
      // Reads one page at a time. With 500 rows per page, 1080 rows are read as 500, 500 and 80
      // into pages 0, 1 and 2; only the last step is shorter, so r / rowsPerPage is always the
      // right page.
      for (int32_t r = 0; r < wh;) {
        const int32_t n = std::min<int32_t>(rowsPerPage, static_cast<int32_t>(wh) - r);
        uint8_t* page = data.page(r / rowsPerPage);
        Imf::FrameBuffer frame;
        for (int32_t k = 0; k < c; ++k) {
          // Components are interleaved: for three of them k gives byte offsets 0, 4 and 8, with a
          // pixel stride of 12. The origin moves down by r so that the first row of this step
          // lands at the start of the page. OpenEXR converts half values to the FLOAT slice while
          // reading.
          frame.insert(names[static_cast<size_t>(k)],
                       Imf::Slice::Make(type == 4 ? Imf::UINT : Imf::FLOAT, page + 4 * k,
                                        Imath::V2i(window.min.x, window.min.y + r), ww, n, static_cast<size_t>(4 * c),
                                        static_cast<size_t>(4 * c) * static_cast<size_t>(ww), 1, 1, 0.0));
        }
        if (parts) {
          // The group's component names exist only in its own part, so the pixels must be read
          // through that part.
          Imf::InputPart part(*parts, g.part);
          part.setFrameBuffer(frame);
          part.readPixels(window.min.y + r, window.min.y + r + n - 1);
        } else {
          input.setFrameBuffer(frame);
          input.readPixels(window.min.y + r, window.min.y + r + n - 1);
        }
        r += n;
      }
      // Copies the single alpha value into three floats to match the type announced in setChannel.
      // memcpy moves the bytes without assuming that the element is aligned for float.
      if (g.getAlias() == 125) {
        KUtils::MBVTable alpha;
        alpha.setup(pixels, 12, 0x2000000, static_cast<int32_t>(ww));
        for (int32_t i = 0; i < pixels; ++i) {
          float a;
          std::memcpy(&a, data.element(i), sizeof a);
          const float triple[3] = {a, a, a};
          std::memcpy(alpha.element(i), triple, sizeof triple);
        }
        callback.setImageData(alpha, pixels, g.index, offsetX, offsetY, static_cast<int32_t>(ww),
                              static_cast<int32_t>(wh), 0, 0);
      } else {
        callback.setImageData(data, pixels, g.index, offsetX, offsetY, static_cast<int32_t>(ww),
                              static_cast<int32_t>(wh), 0, 0);
      }
    }
  } catch (const std::exception& e) {
    // Groups handed to the callback before the exception stay with it, so an error can follow a
    // partly delivered image.
    return ErrorCode(kWhere, -1, "OpenEXR error: %s", e.what() ? e.what() : "NULL");
  }
  return {};
}
