#pragma once
// Cryptomatte layers named in the extra-attribute text: attributes
// "cryptomatte/<hex key>/name" = <layer> register a layer, so that each
// layer's manifest attributes go only into the file of that layer's first
// image, and every other attribute into every file.

#include <OpenEXR/ImfHeader.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/klimg/exr_header_wrapper.h"

namespace KUtils {

class CryptomatteChannelLookup {
 public:
  static constexpr const char* kParserWhere =
      "`anonymous-namespace'::AttrParser<class `anonymous namespace'::CryptomatteChannelLookup>::WriteEXRExtraAttributes";

  // Takes names of exactly three parts "cryptomatte", a hexadecimal key and
  // "name"; others are ignored, as are null texts.
  void add(const char* name, const char* value);
  // The layer of the first entry whose "cryptomatte/<key>/" starts `name`.
  const char* find(const char* name) const;
  int32_t count() const { return static_cast<int32_t>(entries_.size()); }
  // Whether `channelName` begins with a registered layer's name.
  bool namesLayerChannel(const char* channelName) const;

  // The attribute-text parser's sink: numbers and tuples are skipped.
  void addInt(const char*, int32_t) {}
  void addFloat(const char*, float) {}
  bool addTuple(const char* name, const char* value);
  void addString(const char* name, const char* value) { add(name, value); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;  // layer, key
};

// Fills a lookup from the attribute text with the "C" numeric locale; parse
// errors leave what was read before them.
ErrorCode parseCryptomatteLookup(ErrorCode& out, CryptomatteChannelLookup& lookup, const char* text);

// The single-layer EXR writer's sink: numbers and tuples go into the
// header; a text goes in unless it belongs to a cryptomatte layer other
// than this file's (the channel "<layer>00" names the file's layer).
class CryptomatteAttrFilter {
 public:
  static constexpr const char* kParserWhere =
      "`anonymous-namespace'::AttrParser<class `anonymous namespace'::CryptomatteAttrFilter>::WriteEXRExtraAttributes";

  CryptomatteAttrFilter(const CryptomatteChannelLookup* lookup, Imf::Header& header, const char* channelName);

  void addInt(const char* name, int32_t value) { header_.addInt(name, value); }
  void addFloat(const char* name, float value) { header_.addFloat(name, value); }
  bool addTuple(const char* name, const char* value) { return header_.addTuple(name, value); }
  void addString(const char* name, const char* value);

  const std::string& layerName() const { return layerName_; }

 private:
  const CryptomatteChannelLookup* lookup_;
  ExrHeaderWrapper header_;
  std::string layerName_;
};

// The attribute text into `header` through the filter, with the "C" numeric locale.
ErrorCode writeCryptomatteAttributes(ErrorCode& out, CryptomatteAttrFilter& filter, const char* text);

}  // namespace KUtils
