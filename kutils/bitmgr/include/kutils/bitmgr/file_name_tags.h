#pragma once
// Texture file names are patterns: a tile tag (UDIM, UVTILE or `$`-tokens)
// picks one file of a tile set per texture cell, a frame tag one file of a
// sequence, and user attribute tags take their text from the shaded
// object. These functions classify names, replace their tags and parse the
// tile patterns that recognise the members of a tile set on disk.

#include <cstdint>
#include <string>
#include <vector>

#include "kutils/strings/charstring.h"

namespace KUtils {

class BmpEvalContext;

// The flags of a name: the tile kind in the two lowest bits, then whether
// it holds attribute tags and frame tags.
enum FileNameTag : int32_t {
  kTileUdim = 1,
  kTileUvTile = 2,
  kTileUVTokens = 3,
  kTileKindMask = 3,
  kTagAttributes = 4,
  kTagFrameNumber = 8,
};

struct AttributeTag {
  uint32_t id = 0;
  CharString text;
};
using AttributeTagTable = std::vector<AttributeTag>;

// Gives the id (and possibly another text) of an attribute named in a tag.
class AttributeNameContext {
 public:
  virtual uint32_t getAttributeId(const char* name, CharString& text) const = 0;

 protected:
  ~AttributeNameContext() = default;
};

// The tag flags of `name`; with `tags` the user attribute tags are
// appended in the order of the name, their ids from `context` or, without
// one, the low 32 bits of the name's 64-bit hash.
int32_t expandFileNameTags(const char* name, AttributeTagTable* tags, const AttributeNameContext* context);

// The name with its tile tag replaced for cell (u, v), both from 0.
std::string replaceUdimTag(const char* name, int32_t u, int32_t v);
std::string replaceUvTileTag(const char* name, int32_t u, int32_t v);
std::string replaceUVTokens(const char* name, int32_t u, int32_t v);

// Replaces every "<text>" of the table's entries, in any letter case, by
// the context's text for the entry's id.
void replaceAttributeTags(std::string& name, const AttributeTagTable& tags, const BmpEvalContext* context);

// Every occurrence of `tag` in `text`, in any letter case, replaced by
// `value`.
std::string replaceAnyCase(const std::string& text, const char* tag, const std::string& value);

// name.ext.<frameNum> as name.<frameNum>.ext; unchanged without a '.'
// before the tag.
std::string moveFrameTagBeforeExtension(const std::string& name);

// The parsed tile pattern of a name, to test file names of a folder.
class TileFileNamePattern {
 public:
  struct UdimPattern {
    int32_t tagPosition = -1;
    bool valid = false;
    std::string prefix;
    std::string suffix;
    std::string suffixDigits;
    bool oneBased = false;
  };
  struct Token {
    char letter = 0;
    int32_t width = 1;
    std::string literalDigits;
    std::string literal;
  };
  struct UVTokenPattern {
    bool valid = false;
    int32_t firstTokenPosition = -1;
    std::vector<Token> tokens;
    std::string name;
  };

  // Whether `name` holds a valid tile pattern.
  bool parse(const char* name);
  // Whether `fileName` belongs to the pattern, and its cell.
  bool match(const char* fileName, int32_t& u, int32_t& v) const;

  int32_t kind() const { return kind_; }

 private:
  int32_t kind_ = 0;
  UdimPattern uvTile_;
  UVTokenPattern tokens_;
  UdimPattern udim_;
};

}  // namespace KUtils
