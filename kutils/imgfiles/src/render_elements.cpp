/*
 * Saves the channels of a pixel buffer as separate image files and works out a file name for each.
 * The saving routine first finds the alpha channel and, for EXR, parses the cryptomatte
 * attributes; both go along with every save. If a channel is selected, only that one is written,
 * under the plain file name. Otherwise each channel that passes the flag filters gets a name from
 * the naming routine, which also tells whether its folder has to be created before the save.
 */
#include "kutils/imgfiles/render_elements.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "kutils/strings/cstring.h"
#include "kutils/files/file_utils.h"
#include "kutils/imgfiles/cryptomatte.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/image_writer.h"
#include "kutils/files/path_text.h"
#include "kutils/strings/text_helpers.h"

namespace KUtils {

namespace {

constexpr int32_t kColour = 1, kColourOther = 126, kAlpha = 2, kAlphaOther = 125;
constexpr uint32_t kHiddenFlags = 0x222;
constexpr uint32_t kFloatFlag = 0x40;

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, or the loop would not end.
void replaceAllIn(std::string& text, const std::string& pattern, const std::string& with) {
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + with.size()))
    text.replace(at, pattern.size(), with);
}

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string text(const CharString& s) { return s.ptr() ? s.ptr() : ""; }

}  // namespace

// Returns true when the caller should create the folder of the name in `out`. With separator '_',
// an element "depth" of "out/a.exr" becomes "out/a_depth.exr", or "out/depth/a_depth.exr" with
// element folders. Colour keeps the plain name unless a folder or the <reName> token applies.
bool buildElementFileName(const CharString& fileName, const ChannelInfo& channel, char separator, bool addFrame, int frame,
                          int frameDigits, char* out, int outSize, bool elementFolders, bool colorAsRgba) {
  const bool colour = channel.alias == kColour || channel.alias == kColourOther;
  const std::string safeName = text(sanitizeName(channel.name ? channel.name : ""));
  std::string name = text(substituteFrameNumber(fileName.ptr(), frame));
  // A changed name already holds the frame number, so it must not be added again below.
  if (name != text(fileName)) {
    addFrame = false;
    name = text(normalizePath(name.c_str()));
  }
  bool makeFolder = false;
  if (name.find("<reName>") != std::string::npos) {
    if (!colour) {
      replaceAllIn(name, "<reName>", safeName);
    } else if (colorAsRgba) {
      replaceAllIn(name, "<reName>", "rgba");
    } else {
      // The form with a leading dot goes first, so "a.<reName>.exr" becomes "a.exr" and not
      // "a..exr".
      replaceAllIn(name, ".<reName>", "");
      replaceAllIn(name, "<reName>", "");
      // Removing a token that was a whole folder leaves an empty path part, as in "x//a.exr".
      name = text(normalizePath(name.c_str()));
    }
    makeFolder = true;
  } else if (!colour || (elementFolders && colorAsRgba)) {
    const std::string suffix = std::string(1, separator) + (colour ? "rgba" : safeName);
    name = text(insertBeforeExtension(name.c_str(), suffix.c_str()));
    if (elementFolders) {
      const size_t slash = name.find_last_of("/\\");
      if (slash != std::string::npos && slash > 0) {
        // The sanitised name, never the raw one: it cannot climb out of the folder.
        name = name.substr(0, slash + 1) + (colour ? "rgba" : safeName) + name[slash] + name.substr(slash + 1);
      }
      makeFolder = true;
    }
  }
  strCopy(out, name.c_str(), outSize);
  if (addFrame) {
    // A second buffer is used because `out` is the input of the substitution and cannot also
    // receive its result.
    std::string withFrame(static_cast<size_t>(outSize), '\0');
    substituteHashFrameNumber(out, frameDigits, frame, withFrame.data(), outSize, true);
    strCopy(out, withFrame.c_str(), outSize);
  }
  return makeFolder;
}

ErrorCode saveRenderElements(ErrorCode& out, const CharString& fileName, PixelBufferInterface* source, int fileType,
                             int frame, char separator, int frameDigits, bool elementFolders, int saveFlags,
                             bool colorAsRgba, float pixelAspect) {
  out = ErrorCode();
  const int32_t count = source->getChannelCount();
  int32_t alpha = -1;
  if (!(saveFlags & SaveFlag::NoAlphaLookup)) {
    // The first channel with either alpha alias wins; -1 means none was found or the lookup was
    // switched off.
    for (int32_t i = 0; i < count && alpha < 0; ++i) {
      ChannelInfo info{};
      if (source->getChannelInfo(i, &info) && (info.alias == kAlpha || info.alias == kAlphaOther)) alpha = i;
    }
  }
  char extension[64];
  if (ErrorCode error = getImageFileExtension(fileType, fileName.ptr(), extension, sizeof extension)) return out = error;
  // EXR elements put each cryptomatte layer's manifest into that layer's file only.
  std::unique_ptr<CryptomatteChannelLookup> lookup;
  const char* extra = writerOptionsOf(*source).exrExtraAttributes.ptr();
  if (strcasecmp(extension, "exr") == 0 && extra && *extra) {
    lookup = std::make_unique<CryptomatteChannelLookup>();
    // Errors in parsing the attributes do not stop the save.
    ErrorCode ignored;
    parseCryptomatteLookup(ignored, *lookup, extra);
  }
  const bool addFrame = (saveFlags & SaveFlag::FrameNumber) && !(saveFlags & SaveFlag::NoFrameInElements);
  if (const int32_t selected = source->getSelectedChannel(); selected != -1) {
    char name[1024];
    if (addFrame)
      substituteHashFrameNumber(fileName.ptr(), frameDigits, frame, name, sizeof name, true);
    else
      strCopy(name, fileName.ptr() ? fileName.ptr() : "", sizeof name);
    ChannelInfo info{};
    const char* channelName = source->getChannelInfo(selected, &info) ? info.name : nullptr;
    return SaveImageFile(out, CharString(name), source, selected, alpha, fileType, saveFlags, pixelAspect, lookup.get(),
                         channelName);
  }
  ErrorCode first;
  for (int32_t i = 0; i < count; ++i) {
    ChannelInfo info{};
    if (!source->getChannelInfo(i, &info)) continue;
    const uint32_t flags = source->getChannelFlags(i);
    if (flags & kHiddenFlags) continue;
    if ((saveFlags & SaveFlag::SkipAlphaElements) && (info.alias == kAlpha || info.alias == kAlphaOther)) continue;
    if ((saveFlags & SaveFlag::SkipType126) && info.alias == kColourOther) continue;
    // The flag is added to a copy for this channel, so it does not carry over to the next one.
    const int32_t channelFlags = saveFlags | ((flags & kFloatFlag) ? SaveFlag::ChannelFlag40 : 0);
    char name[1024];
    if (buildElementFileName(fileName, info, separator, addFrame, frame, frameDigits, name, sizeof name, elementFolders,
                             colorAsRgba)) {
      const CharString folder = getPathDirectory(name);
      if (folder.ptr() && *folder.ptr()) (void)createPath(folder.ptr());
    }
    ErrorCode result;
    SaveImageFile(result, CharString(name), source, i, alpha, fileType, channelFlags, pixelAspect, lookup.get(), info.name);
    // Every channel is tried; the first failure is what the caller hears.
    if (result && !first) first = result;
  }
  return out = first;
}

}  // namespace KUtils
