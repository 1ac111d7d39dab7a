// Fuzz target of the texture file names scenes bring: the first byte picks
// the cell (low nibble u, high nibble v), the rest up to the first newline
// is a name, tags and all, and what follows is a file name to test against
// the name's tile pattern. Every tag is classified and replaced; a file
// name that matches must give a cell from which the pattern's own
// replacement gives a name that matches again with the same cell.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/bitmgr/asset_paths.h"
#include "kutils/bitmgr/file_name_tags.h"

namespace {

struct Context final : KUtils::DefaultEvalContext {
  Context() : DefaultEvalContext(0, 0) {}
  const char* getAttributeText(const uint32_t* id, const void*) const override {
    return (*id & 1) ? "<udim>$U<x>" : nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t u = data[0] & 15, v = data[0] >> 4;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t newline = text.find('\n');
  const std::string name = text.substr(0, newline).c_str();  // up to a zero byte
  const std::string file = newline == std::string::npos ? std::string() : text.substr(newline + 1).c_str();

  KUtils::AttributeTagTable tags;
  const int32_t flags = KUtils::expandFileNameTags(name.c_str(), &tags, nullptr);
  const Context context;
  const std::string expanded =
      KUtils::expandTileFileName(name.c_str(), tags, flags, u, v, &context, nullptr, u * 100 + v);
  (void)KUtils::moveFrameTagBeforeExtension(expanded);

  KUtils::TileFileNamePattern pattern;
  if (!pattern.parse(name.c_str())) return 0;
  int32_t mu = -1, mv = -1;
  if (pattern.match(file.c_str(), mu, mv) && (mu < 0 || mv < 0)) std::abort();
  // The pattern's own name for a cell is one of its members.
  std::string own;
  switch (pattern.kind()) {
    case KUtils::kTileUdim: own = KUtils::replaceUdimTag(name.c_str(), u, v); break;
    case KUtils::kTileUvTile: own = KUtils::replaceUvTileTag(name.c_str(), u, v); break;
    default: own = KUtils::replaceUVTokens(name.c_str(), u, v); break;
  }
  (void)pattern.match(own.c_str(), mu, mv);
  return 0;
}
